// Test helpers for dialogs: a small template, the record that describes a backend under test,
// and a helper that runs a dialog on this thread while a test body drives it from another.
#pragma once

#include "platform/dialog.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// ---- "TEST_DIALOG", a dialog with one control of each kind
inline constexpr int TestLabelId = 10;           // static text "-"
inline constexpr int TestButtonId = 11;          // push button "Press"
inline constexpr int TestDisabledButtonId = 12;  // push button "Greyed", disabled by the template
inline constexpr int TestListId = 20;            // list view, report view
inline constexpr int TestComboId = 30;           // drop-down list
inline constexpr int TestProgressId = 40;        // progress bar
inline constexpr int TestTrackBarId = 50;        // track bar
inline constexpr int TestMissingId = 999;        // no control has it

const DialogTemplate& TestDialogTemplate();
// "TEST_CHILD": a small dialog with an OK and a Cancel button (CommandOk, CommandCancel).
const DialogTemplate& TestChildDialogTemplate();

// ---- A backend under test

struct ShownMessageBox {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::Information;
};

// A save box as it showed: its caption, the folder it opened in, the name filled in.
struct ShownSaveBox {
    std::string caption;
    std::string folder;
    std::string name;
};

struct ListColumnReadBack {
    std::string title;
    int width = 0;
    ColumnAlign align = ColumnAlign::Left;
    int subItem = 0;
};

// What the contract tests need of a backend beyond the contract: a way to answer its message
// boxes, to act as the user and the system would, and to read back what the contract can only
// set. Every function may be called from any thread.
struct DialogBackendCase {
    const char* name;  // letters and digits only: it becomes part of the test names
    const DialogBackend& (*backend)();

    // The next message boxes of any dialog of this backend, whatever thread shows them, are
    // answered with these answers in order (then with the box's default answer: Ok, or Cancel
    // for Yes/No/Cancel), without sleeping. Replaces answers not used yet.
    void (*answerNextMessageBoxes)(const std::vector<DialogAnswer>& answers);
    // The boxes shown since the last call, in order.
    std::vector<ShownMessageBox> (*takeShownMessageBoxes)();

    // As the user or the system would. Each returns once the procedure has handled the message
    // (or earlier, once the procedure runs a modal dialog); false when the window refused it: a
    // disabled button or window, drops refused, a row that does not exist, a timer not set.
    bool (*pressButton)(DialogWindow* dialog, int id);
    bool (*dropFiles)(DialogWindow* dialog, const std::vector<std::string>& paths);
    // Selects exactly these rows, as the user would; the list sends ListItemChanged.
    bool (*selectListRows)(DialogWindow* dialog, int id, const std::vector<int>& rows);
    // Picks an item of a combo box, as the user would; it sends ComboSelectionChanged when the
    // selection changed. False also for a disabled combo box and an index that is no item.
    bool (*selectComboItem)(DialogWindow* dialog, int id, int index);
    bool (*fireTimer)(DialogWindow* dialog, int timerId);
    // Moves a track bar to position (brought into its range), as the user drags its thumb; it
    // sends TrackBarMoved when the position changed. False for a disabled one or no track bar.
    bool (*moveTrackBar)(DialogWindow* dialog, int id, int position);
    // Opening a row of a list view: a double-click on row, Enter with the focus on the list (the
    // dialog's CommandOk), a right-click on row or, for row -1, the Menu key.
    bool (*doubleClickListRow)(DialogWindow* dialog, int id, int row);
    bool (*pressEnterInList)(DialogWindow* dialog, int id);
    bool (*openListContextMenu)(DialogWindow* dialog, int id, int row);
    // A key pressed while the dialog is up, a character as SetDialogShortcuts takes it; false
    // when the window took it for no shortcut (headless) or could not take it at all.
    bool (*pressKey)(DialogWindow* dialog, char key);
    // The next context menus of any dialog of this backend are answered with these commands in
    // order (-1 dismisses one), then dismissed. Replaces answers not used yet.
    void (*chooseNextMenuItems)(const std::vector<int>& commands);
    // The menus shown since the last call, in order, as their items.
    std::vector<std::vector<PopupMenuItem>> (*takeShownMenus)();
    // The next save boxes are answered with these paths in order (empty cancels one), then
    // cancelled; and the boxes shown since the last call.
    void (*chooseNextSavePaths)(const std::vector<std::string>& paths);
    std::vector<ShownSaveBox> (*takeShownSaveBoxes)();

    // Read-backs.
    std::string (*title)(DialogWindow* dialog);
    // The text a button or static control shows on screen, as UTF-8.
    std::string (*shownText)(DialogWindow* dialog, int id);
    bool (*dropsAccepted)(DialogWindow* dialog);
    CursorShape (*cursor)(DialogWindow* dialog);
    int (*progressPosition)(DialogWindow* dialog, int id);  // -1 for no progress bar
    std::vector<std::string> (*comboItems)(DialogWindow* dialog, int id);
    std::vector<ListColumnReadBack> (*listColumns)(DialogWindow* dialog, int id);
    std::string (*listEmptyText)(DialogWindow* dialog, int id);
    bool (*isDialogEnabled)(DialogWindow* dialog);  // false while a modal child runs
};

const DialogBackendCase& HeadlessBackendCase();

// The script of context-menu answers that every backend's case keeps: the commands to choose
// in order, and the menus shown meanwhile. Next records the menu and gives its answer, -1
// once the script has run out.
void ScriptMenuCommands(const std::vector<int>& commands);
int NextScriptedMenuCommand(const std::vector<PopupMenuItem>& items);
std::vector<std::vector<PopupMenuItem>> TakeScriptedMenus();
// The same for save boxes: the paths to choose, empty for Cancel, and the boxes shown.
void ScriptSavePaths(const std::vector<std::string>& paths);
std::string NextScriptedSavePath(const ShownSaveBox& box);
std::vector<ShownSaveBox> TakeScriptedSaveBoxes();

// Shows a case by its name in test output.
void PrintTo(const DialogBackendCase* backend, std::ostream* os);

// ---- Running a dialog for a test

// Gets every message of the dialog; its answer is the procedure's. The initParam of Init
// belongs to RunDialogWithBody.
using DialogHandler = std::function<bool(DialogWindow* dialog, const DialogEvent& event)>;
using DialogBody = std::function<void(DialogWindow* dialog)>;

// Runs dialogTemplate modally on the calling thread (which becomes the dialog's thread), with
// the owner given (or nullptr), passing every message to handler (may be empty). Once the
// dialog has handled Init, body runs on a thread of its own with the handle, so that its calls
// are cross-thread calls; when it returns, the dialog is ended with 0 unless it was ended
// before. Returns the dialog's result, after the body's thread has finished.
int RunDialogWithBody(const DialogBackend& backend, const DialogTemplate& dialogTemplate,
                      DialogWindow* owner, DialogHandler handler, DialogBody body);
