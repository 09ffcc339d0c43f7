// The dialog manager: modal dialogs built from templates, their controls, message boxes,
// timers and dropped files. Program code uses only this header; the backends (Qt for the
// real window, headless for tests) live in folders of their own.
//
// Threading rule: every operation on a dialog may be called from any thread and is carried
// out on the dialog's thread: at once when called there, otherwise in the order in which the
// calls were made. From another thread:
// - The four operations whose answer no caller needs are posted: SetControlNumber,
//   SetListCellText, EnableControl and SetProgressPosition. The caller goes on at once, and the
//   answer is true once the call is queued (false only for a missing or ended dialog); on the
//   dialog's own thread they give the real answer.
// - Every other operation waits, like a synchronous window message, until it has been carried
//   out, and so until every call queued before it has been too. A value read back (a cell, a
//   row count, a text, a selection), an answered box, a caption set with SetControlText: each
//   comes after all of the caller's earlier changes are in place. SetControlText waits on
//   purpose: a job sets "Close" and then clears a flag that the window reads, and the window
//   must never see the flag clear while the old caption still shows.
// A thread that stores something the window reads without the dialog manager (a shared flag)
// calls WaitForDialogCalls first when the window must see its earlier changes before that store.
// The dialog's thread never waits for another thread. Once a dialog has ended, calls aimed at
// it return at once without effect (false, -1, an empty text or DialogAnswer::None), and posted
// calls not carried out yet are dropped, so a worker can never hang on a closed window. A
// handle stays valid (as an ended dialog) for the rest of the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Style bits of our own, one bit per meaning, so that a mask never means two things.
enum : uint64_t {
    StyleChild = 1ull << 0,
    StyleVisible = 1ull << 1,
    StyleDisabled = 1ull << 2,
    StyleTabStop = 1ull << 3,
    StyleGroup = 1ull << 4,
    StyleBorder = 1ull << 5,
    StyleVScroll = 1ull << 6,
    StylePopup = 1ull << 7,
    StyleCaption = 1ull << 8,
    StyleSysMenu = 1ull << 9,
    StyleMinimizeBox = 1ull << 10,
    DialogModalFrame = 1ull << 11,
    DialogCenter = 1ull << 12,
    DialogSetFont = 1ull << 13,
    ButtonPush = 1ull << 14,
    ButtonDefault = 1ull << 15,  // the one button that Enter presses
    StaticLeft = 1ull << 16,
    StaticRight = 1ull << 17,
    StaticCenter = 1ull << 18,
    StaticCenterImage = 1ull << 19,  // text centred vertically
    StaticEtchedFrame = 1ull << 20,
    ListReport = 1ull << 21,
    ListShowSelectionAlways = 1ull << 22,
    ListAlignLeft = 1ull << 23,
    ProgressSmooth = 1ull << 24,
    ComboDropDownList = 1ull << 25,  // not editable; the height is that of the opened list
};

// Extended style bits.
enum : uint32_t {
    ExStaticEdge = 1u << 0,  // sunken frame
    ExClientEdge = 1u << 1,
};

// Extended styles of a list view.
enum : uint32_t {
    ListFullRowSelect = 1u << 0,
};

enum class ControlClass { Button, Static, ListView, Progress, ComboBox, TrackBar };

// Rectangles are in dialog units, converted with the base units of the dialog's font.
struct ControlTemplate {
    int id;  // -1 for controls the program never addresses
    ControlClass controlClass;
    const char* text;  // nullptr for none
    uint64_t style;
    uint32_t exStyle;
    int x, y, width, height;
    // What a screen reader calls a control that shows no text and has no label before it (a
    // list, a bar); nullptr for the others, which are named by their text or their label.
    const char* accessibleName = nullptr;
};

// The character set of a template's font that asks for a Japanese face.
inline constexpr int CharsetShiftJis = 128;

struct DialogTemplate {
    const char* name;     // "DLG_DROP", "DLG_CONFIG_MAIN"
    const char* caption;  // nullptr: no caption text (the title is set at run time)
    uint64_t style;
    uint32_t exStyle;
    const char* fontName;
    int fontPoints;
    int fontWeight;
    bool fontItalic;
    int fontCharset;
    int width, height;  // dialog units
    int language;
    const ControlTemplate* controls;  // in template order, which is also the tab order
    int controlCount;
};

// A small icon: one palette index per pixel, rows from the top; palette entries are
// 0xAARRGGBB, alpha 0 for transparent pixels.
struct IconImage {
    int width;
    int height;
    const uint32_t* palette;
    int paletteSize;
    const uint8_t* pixels;
};

enum class DialogMessage { Init, Timer, Command, Notify, DropFiles };

// The notification a list view sends when a row's state (its selection among others) changed.
inline constexpr int ListItemChanged = -101;
// The notification a combo box sends, as Notify with its identifier, when the user changed its
// selection: from the opened list, with the keys or the wheel. Never for what the program does
// (SetComboSelection, AddComboString), and not when the user picks the item that was selected
// already, since nothing changed then. GetComboSelection gives the new row by then.
inline constexpr int ComboSelectionChanged = 1;

// Command identifiers that the dialog manager itself issues.
inline constexpr int CommandOk = 1;      // Enter, when the dialog has no default button
inline constexpr int CommandCancel = 2;  // Esc and the close box

struct DialogEvent {
    DialogMessage message;
    int id = -1;             // Command, Notify: the control; Timer: the timer
    int code = 0;            // Notify: the notification code
    intptr_t initParam = 0;  // Init: the parameter given to RunModalDialog
    std::vector<std::string> droppedPaths;  // DropFiles: local paths, in the order given
};

struct DialogWindow;  // opaque; defined by the backends
struct DialogBackend;

// Answers true when it handled the message. For Init, true lets the dialog manager put the
// focus on the first tab stop.
using DialogProc = bool (*)(DialogWindow* dialog, const DialogEvent& event);

enum class MessageButtons { Ok, YesNoCancel };  // YesNoCancel has Yes as the default
enum class MessageIcon { Information, Question, Warning };
enum class DialogAnswer { None = 0, Ok = 1, Cancel = 2, Yes = 6, No = 7 };

enum class CursorShape { Arrow, Wait };
enum class ColumnAlign { Left, Right };

// Runs the dialog modally on the calling thread, which becomes the dialog's thread, and
// returns the result given to EndModalDialog, or -1 when the dialog could not be made. With an
// owner, the owner is disabled while the dialog runs.
int RunModalDialog(const DialogBackend& backend, const DialogTemplate& dialogTemplate,
                   DialogWindow* owner, DialogProc proc, intptr_t initParam);
const DialogBackend& BackendOf(const DialogWindow* dialog);
void EndModalDialog(DialogWindow* dialog, int result);
bool IsDialogEnded(DialogWindow* dialog);
// Returns once every call this thread made on the dialog has been carried out (at once on the
// dialog's own thread or for an ended dialog): for a store that the window reads after them.
void WaitForDialogCalls(DialogWindow* dialog);
// Runs work with the dialog on the dialog's thread, the caller waiting as for any other call:
// for a step that reads the window and changes it by what it read, with no user input between.
// False, without running it, once the dialog has ended.
bool RunOnDialogThread(DialogWindow* dialog, void (*work)(DialogWindow* dialog));

bool SetControlText(DialogWindow* dialog, int id, std::string_view text);
std::string GetControlText(DialogWindow* dialog, int id);
bool SetControlNumber(DialogWindow* dialog, int id, unsigned value);  // unsigned decimal
bool EnableControl(DialogWindow* dialog, int id, bool enable);
bool IsControlEnabled(DialogWindow* dialog, int id);

void AcceptDroppedFiles(DialogWindow* dialog, bool accept);
void SetDialogTitle(DialogWindow* dialog, std::string_view title);
void SetDialogSmallIcon(DialogWindow* dialog, const IconImage& icon);
// Returns the identifier of the timer, or -1. Setting an existing identifier restarts it.
int SetDialogTimer(DialogWindow* dialog, int timerId, int periodMs);
bool KillDialogTimer(DialogWindow* dialog, int timerId);
void SetDialogCursor(DialogWindow* dialog, CursorShape shape);

// A box modal to its owner; returns the button pressed, or None when it could not be shown.
DialogAnswer ShowMessageBox(DialogWindow* owner, std::string_view text, std::string_view caption,
                            MessageButtons buttons, MessageIcon icon);

// A box asking where to save a file, modal to its owner, opened in folder with name filled
// in; true with the path chosen (exact bytes), false when the user cancelled or no box could be
// shown. An existing file chosen is for the caller to append to or replace: the box asks nothing.
bool ShowSaveFileBox(DialogWindow* owner, std::string_view caption, const std::string& folder,
                     const std::string& name, std::string& path);

// List view (report view).
uint32_t GetListExtendedStyle(DialogWindow* dialog, int id);
bool SetListExtendedStyle(DialogWindow* dialog, int id, uint32_t styles);
bool InsertListColumn(DialogWindow* dialog, int id, int index, ColumnAlign align, int width,
                      std::string_view title, int subItem);
int GetListRowCount(DialogWindow* dialog, int id);
int InsertListRow(DialogWindow* dialog, int id, int index, std::string_view text);  // row or -1
bool SetListCellText(DialogWindow* dialog, int id, int row, int subItem, std::string_view text);
std::string GetListCellText(DialogWindow* dialog, int id, int row, int subItem);
// Copies at most size - 1 characters and a terminating zero; returns the characters copied.
int CopyListCellText(DialogWindow* dialog, int id, int row, int subItem, char* buffer, int size);
bool DeleteAllListRows(DialogWindow* dialog, int id);
// The first selected row after start (-1 searches from the top), or -1 when there is none.
int GetNextSelectedListRow(DialogWindow* dialog, int id, int start);
// A line the list shows in grey in its empty area while it holds no row, to say what to do;
// gone with the first row, back once the rows are deleted. It is never a row: counts, cells
// and selection know nothing of it. An empty text shows none.
bool SetListEmptyText(DialogWindow* dialog, int id, std::string_view text);

// Combo box (drop-down list).
int AddComboString(DialogWindow* dialog, int id, std::string_view text);  // position or -1
bool SetComboSelection(DialogWindow* dialog, int id, int index);          // -1 clears it
int GetComboSelection(DialogWindow* dialog, int id);                      // -1 for none

bool SetProgressPosition(DialogWindow* dialog, int id, int position);

// Track bar (horizontal, without tick marks). It starts with the range 0 to 100 and the
// position 0; the keys move it by 1 and Page Up and Page Down by a fifth of the range.
// The notification a track bar sends, as Notify with its identifier, when the user moved it
// (dragging, the keys, a click beside the thumb, the wheel); never for what the program does,
// and not when the position stays where it was. GetTrackBarPosition gives the new one by then.
inline constexpr int TrackBarMoved = 2;
// False for a range that starts below 0 or ends before it starts; the position is brought
// into the new range.
bool SetTrackBarRange(DialogWindow* dialog, int id, int minimum, int maximum);
bool SetTrackBarPosition(DialogWindow* dialog, int id, int position);  // clamped to the range
int GetTrackBarPosition(DialogWindow* dialog, int id);                 // -1 for no track bar

// What a user does to open a list's row, each sent as Notify with the list's identifier; the
// row is the selected one by then (GetNextSelectedListRow). A double-click on a row selects it
// first; on empty space it tells nothing. Enter in a list is the dialog's, as ever: CommandOk
// (or the default button's command), with the list as the focused control.
inline constexpr int ListDoubleClicked = -3;
// A right-click (which selects the row under the pointer first, or clears the selection on
// empty space) or the Menu key (Shift+F10), which keeps the selection.
inline constexpr int ListContextMenu = -5;

// The control that has the keyboard focus, or -1 for none or one without an identifier.
int GetFocusedControl(DialogWindow* dialog);

struct PopupMenuItem {
    int command;  // what ShowPopupMenu answers when the item is chosen
    std::string text;
    bool enabled = true;
};

// A context menu for the control id, modal like a message box: where the user asked for it
// (at the pointer after a right-click, at the selected row after the Menu key). Returns the
// command of the item chosen, or -1 when the menu was dismissed or could not be shown.
int ShowPopupMenu(DialogWindow* dialog, int id, const std::vector<PopupMenuItem>& items);

// Keys that issue a command wherever the focus is in the dialog, before the focused control
// sees them, as an accelerator table does: a character of the keyboard, a letter in either
// case ('a' for a and A), or the space bar (' '). A dialog has no shortcuts until they are set;
// setting them replaces the earlier ones.
struct DialogShortcut {
    char key;
    int command;
};
// False for a key that is neither a letter, a digit, a space nor punctuation.
bool SetDialogShortcuts(DialogWindow* dialog, const std::vector<DialogShortcut>& shortcuts);
