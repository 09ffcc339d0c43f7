// The headless dialog backend: the whole dialog contract in memory, for the program's tests.
// Every control keeps its state; a test or tool injects what a user or the system would do
// (commands, drops, list and combo selections, timer ticks), answers message boxes with a
// function of its own, reads every state back and watches every change.
//
// RunModalDialog with this backend runs a loop on the calling thread, which becomes the
// dialog's thread. The loop sleeps until it is woken, then carries out, in order, the calls
// that other threads queued for it and the messages injected into it; a modal child run from
// inside serves its owners' calls too, as a nested message loop would. Timers fire only when a
// tick is injected, unless real-time timers are switched on.
//
// Every function below may be called from any thread; like the contract's own calls it is
// carried out on the dialog's thread, and it returns at once without effect once the dialog has
// ended. The read-backs are the exception: an ended dialog keeps its final state, so
// GetHeadlessDialogState still answers after RunModalDialog returned.
#pragma once

#include "platform/dialog.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

const DialogBackend& HeadlessDialogBackend();

// ---- State, as read back

struct HeadlessColumn {
    std::string title;
    int width = 0;
    ColumnAlign align = ColumnAlign::Left;
    int subItem = 0;
};

struct HeadlessRow {
    std::vector<std::string> cells;  // by sub-item; a missing entry is an empty cell
    bool selected = false;
};

struct HeadlessControl {
    int id = -1;
    ControlClass controlClass = ControlClass::Static;
    std::string text;
    bool enabled = true;
    // List view.
    uint32_t listExtendedStyle = 0;
    std::vector<HeadlessColumn> columns;  // in column order
    std::vector<HeadlessRow> rows;
    std::string listEmptyText;  // shown only while rows is empty
    // Combo box.
    std::vector<std::string> comboItems;
    int comboSelection = -1;
    // Progress bar, 0 to 100.
    int progressPosition = 0;
    // Track bar.
    int trackMinimum = 0;
    int trackMaximum = 100;
    int trackPosition = 0;
};

struct HeadlessTimer {
    int id = -1;
    int periodMs = 0;
};

struct HeadlessMessageBox {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::Information;
    DialogAnswer answer = DialogAnswer::None;
};

struct HeadlessPopupMenu {
    int id = -1;  // the control it was shown for
    std::vector<PopupMenuItem> items;
    int chosen = -1;  // the command chosen, -1 when dismissed
};

struct HeadlessSaveFileBox {
    std::string caption;
    std::string folder;
    std::string name;
    std::string chosen;  // empty when cancelled
};

struct HeadlessDialogState {
    std::string name;     // the template's name
    bool enabled = true;  // false while a modal child of this dialog runs
    std::string title;
    bool smallIconSet = false;
    bool dropsAccepted = false;
    CursorShape cursor = CursorShape::Arrow;
    std::vector<HeadlessTimer> timers;             // by identifier
    std::vector<HeadlessControl> controls;         // in template order
    std::vector<HeadlessMessageBox> messageBoxes;  // the boxes this dialog owned, in order
    std::vector<HeadlessPopupMenu> popupMenus;     // the context menus it showed, in order
    std::vector<HeadlessSaveFileBox> saveFileBoxes;  // the save boxes it owned, in order
    // The control with the keyboard focus, -1 for none: set by what the user does to a control
    // (a click on a button, a gesture on a list), and by nothing else.
    int focusedControl = -1;
    std::vector<DialogShortcut> shortcuts;  // letters in lower case
};

// A copy of the dialog's state; an empty state for a handle that is not a headless dialog.
HeadlessDialogState GetHeadlessDialogState(DialogWindow* dialog);
// The first control with that identifier, or nullptr; -1 finds nothing.
const HeadlessControl* FindHeadlessControl(const HeadlessDialogState& state, int id);

// ---- What a user or the system does. Each returns once the dialog's procedure has handled
// the message (at once, when called on the dialog's thread), or as soon as the procedure starts
// a modal dialog while handling it, so that the caller can go on to drive that dialog. The
// answer is false when the dialog refused the message or has ended.

// A click on the button id, or for CommandOk and CommandCancel without such a button, the
// Enter and Esc keys (Esc also stands for the close box). Refused for a disabled button, a
// control that is not a button, and while a modal child of the dialog runs.
bool InjectHeadlessCommand(DialogWindow* dialog, int id);
// A notification from the control id; the control must exist.
bool InjectHeadlessNotify(DialogWindow* dialog, int id, int code);
// Files dropped from a file manager. Refused while the dialog refuses drops and while a modal
// child runs, as the shell would refuse them.
bool InjectHeadlessDrop(DialogWindow* dialog, const std::vector<std::string>& paths);
// The user selects exactly these rows of the list view id. As a list view does, the procedure
// gets one ListItemChanged notification for every row whose selection changed, in row order.
// Refused for a row that does not exist, a disabled list, and while a modal child runs.
bool SelectHeadlessListRows(DialogWindow* dialog, int id, const std::vector<int>& rows);
// The user picks item index of the combo box id. When that changes the selection, the
// procedure gets one ComboSelectionChanged notification, with the new selection in place; the
// item that was selected already changes nothing and tells nothing. Refused for an index that is
// no item, a control that is no combo box, a disabled one, and while a modal child runs.
bool SelectHeadlessComboItem(DialogWindow* dialog, int id, int index);
// The user moves the track bar id to position, brought into its range. When that changes the
// position, the procedure gets one TrackBarMoved notification with the new position in place;
// a move to where it is tells nothing. Refused for a control that is no track bar, a disabled
// one, and while a modal child runs.
bool MoveHeadlessTrackBar(DialogWindow* dialog, int id, int position);
// Opening a row of the list view id; each puts the focus on the list first. A double-click on
// row selects exactly that row (with the notifications SelectHeadlessListRows sends) and then
// sends ListDoubleClicked; Enter issues CommandOk, as the dialog's Enter key does; a
// right-click on row selects it the same way and sends ListContextMenu, and row -1 stands for
// the Menu key, which keeps the selection. Refused for a row that does not exist, a control
// that is no list, a disabled one, and while a modal child runs.
bool DoubleClickHeadlessListRow(DialogWindow* dialog, int id, int row);
bool PressHeadlessListEnter(DialogWindow* dialog, int id);
bool OpenHeadlessListContextMenu(DialogWindow* dialog, int id, int row);
// A key pressed while the dialog is up: the command of its shortcut (a letter in either case),
// as SetDialogShortcuts set it. False for a key without a shortcut and while a modal child runs.
bool PressHeadlessKey(DialogWindow* dialog, char key);
// One tick of the timer; false when no such timer is set. Ticks reach a dialog also while its
// modal child runs, as they would through a nested message loop.
bool InjectHeadlessTimer(DialogWindow* dialog, int timerId);
// One tick of every timer set, in identifier order; returns how many ticked.
int FireHeadlessTimers(DialogWindow* dialog);

// Off by default. When on, dialogs opened afterwards also tick their timers by the clock, each
// period after the timer was set or last ticked; for a test of what a timer paces.
void SetHeadlessRealTimeTimers(bool on);

// Off by default. When on, dialogs opened afterwards carry out every call from another thread
// while the caller waits, also the ones the contract posts (SetControlNumber, SetListCellText,
// EnableControl, SetProgressPosition); for a test whose observer acts on a change, a stop say,
// before the caller takes its next step.
void SetHeadlessCallsWait(bool on);

// ---- Message boxes. A box is answered by the dialog's own answerer, else by the process-wide
// one, else by DefaultHeadlessAnswer. The answerer is called on the dialog's thread while the
// box is up; the dialog serves nothing else meanwhile. An answer the box has no button for
// counts as the default answer; None stands for a box that could not be shown.
using HeadlessAnswerer = std::function<DialogAnswer(
    const std::string& text, const std::string& caption, MessageButtons buttons, MessageIcon icon)>;
void SetHeadlessAnswerer(HeadlessAnswerer answerer);  // an empty function removes it
bool SetHeadlessDialogAnswerer(DialogWindow* dialog, HeadlessAnswerer answerer);
// Ok for an Ok box; Cancel for Yes/No/Cancel, so that nothing is overwritten unasked.
DialogAnswer DefaultHeadlessAnswer(MessageButtons buttons);

// ---- Context menus, chosen from as message boxes are answered: by the process-wide chooser on
// the dialog's thread while the menu is up, else dismissed. A command that is no enabled item
// of the menu counts as dismissed (-1).
using HeadlessMenuChooser =
    std::function<int(int id, const std::vector<PopupMenuItem>& items)>;
void SetHeadlessMenuChooser(HeadlessMenuChooser chooser);  // an empty function removes it

// ---- Save boxes, answered as message boxes are: by the process-wide chooser on the dialog's
// thread while the box is up (a path, or empty for Cancel), else cancelled.
using HeadlessSaveFileChooser = std::function<std::string(
    const std::string& caption, const std::string& folder, const std::string& name)>;
void SetHeadlessSaveFileChooser(HeadlessSaveFileChooser chooser);  // empty removes it

// ---- Watching changes. An observer is called on the dialog's thread after every operation
// that changed (or set again) a part of the state, and may call the contract for that dialog.
enum class HeadlessOperation {
    DialogOpened,   // the dialog exists and gets its Init message next
    DialogEnded,    // the dialog has ended; its final state stays readable
    DialogEnabled,  // disabled for a modal child, or enabled again after it
    ControlText,
    ControlEnabled,
    DropsAccepted,
    Title,
    SmallIcon,
    Cursor,
    TimerSet,
    TimerKilled,
    ListExtendedStyle,
    ListColumnInserted,
    ListRowInserted,
    ListCellText,  // also for a row's text, sub-item 0, at its insertion
    ListRowsDeleted,
    ListSelection,
    ListEmptyText,
    ComboItemAdded,
    ComboSelection,
    ProgressPosition,
    MessageBoxShown,  // answered; the last entry of messageBoxes
    TrackBarRange,
    TrackBarPosition,  // by the program or the user
    PopupMenuShown,    // answered; the last entry of popupMenus
    SaveFileBoxShown,  // answered; the last entry of saveFileBoxes
    ShortcutsSet,
};

struct HeadlessChange {
    HeadlessOperation operation;
    int id = -1;  // the control, or the timer
    int row = -1;
    int subItem = -1;
};

using HeadlessObserver = std::function<void(DialogWindow* dialog, const HeadlessChange& change)>;
// Sees every headless dialog of the process, on each one's thread; an empty function removes it.
void SetHeadlessObserver(HeadlessObserver observer);
bool SetHeadlessDialogObserver(DialogWindow* dialog, HeadlessObserver observer);

// ---- Waiting, without sleeping. Each gives up after timeoutMs, which only guards a test
// against hanging.
inline constexpr int HeadlessWaitLimitMs = 30000;

// The most recently opened headless dialog of that name that has handled its Init message and
// not ended; waits until there is one. nullptr when none came in time.
DialogWindow* WaitForHeadlessDialog(std::string_view name, int timeoutMs = HeadlessWaitLimitMs);
// True once the dialog has ended.
bool WaitForHeadlessDialogEnd(DialogWindow* dialog, int timeoutMs = HeadlessWaitLimitMs);
// Waits until predicate, evaluated on the dialog's thread now and after every change, holds.
// False when the dialog ended first or the time ran out. On the dialog's thread it only
// evaluates the predicate once.
bool WaitForHeadlessState(DialogWindow* dialog,
                          std::function<bool(const HeadlessDialogState& state)> predicate,
                          int timeoutMs = HeadlessWaitLimitMs);
