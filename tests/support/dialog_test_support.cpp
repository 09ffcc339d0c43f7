/*
 * Holds two test dialog templates, the headless backend's table of test operations, and the
 * scripts that answer message boxes, menus and save boxes in place of a user. Each script is a
 * queue of answers beside a record of what was shown, both under one mutex: a test fills the
 * queue, a callback installed in the backend records each request and takes the front answer, and
 * the test collects the record afterwards. RunDialogWithBody runs a modal dialog on the calling
 * thread while the test's body drives it from a second one; a map from dialog to run lets
 * BodyRunProc find the run.
 */
#include "tests/support/dialog_test_support.h"

#include "platform/headless/headless_dialog.h"

#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr uint64_t ChildVisible = StyleChild | StyleVisible;
constexpr uint64_t DialogStyle =
    StylePopup | StyleCaption | StyleSysMenu | DialogModalFrame | DialogCenter | DialogSetFont;

const ControlTemplate testControls[] = {
    {TestLabelId, ControlClass::Static, "-", ChildVisible | StaticLeft | StaticCenterImage,
     ExStaticEdge, 10, 10, 120, 12},
    {TestButtonId, ControlClass::Button, "Press", ChildVisible | ButtonPush | StyleTabStop, 0, 10,
     28, 50, 14},
    {TestDisabledButtonId, ControlClass::Button, "Greyed",
     ChildVisible | ButtonPush | StyleTabStop | StyleDisabled, 0, 66, 28, 50, 14},
    {TestListId, ControlClass::ListView, nullptr,
     ChildVisible | ListReport | ListShowSelectionAlways | ListAlignLeft | StyleBorder |
         StyleTabStop,
     0, 10, 48, 180, 60},
    {TestComboId, ControlClass::ComboBox, nullptr,
     ChildVisible | ComboDropDownList | StyleVScroll | StyleTabStop, 0, 10, 114, 80, 100},
    {TestProgressId, ControlClass::Progress, nullptr, ChildVisible | ProgressSmooth, 0, 100, 116,
     90, 10},
    {-1, ControlClass::Static, "Label", ChildVisible | StaticLeft | StyleGroup, 0, 10, 132, 40, 12},
    {TestTrackBarId, ControlClass::TrackBar, nullptr, ChildVisible | StyleTabStop, 0, 56, 132, 134,
     12},
};

// The count is computed from the same array that controls points to, so a control added to
// testControls needs no change here.
const DialogTemplate testDialog = {
    .name = "TEST_DIALOG",
    .caption = "Test",
    .style = DialogStyle,
    .exStyle = 0,
    .fontName = "Sans Serif",
    .fontPoints = 9,
    .fontWeight = 400,
    .fontItalic = false,
    .fontCharset = 0,
    .width = 200,
    .height = 150,
    .language = 1033,
    .controls = testControls,
    .controlCount = static_cast<int>(std::size(testControls)),
};

const ControlTemplate childControls[] = {
    {CommandOk, ControlClass::Button, "OK", ChildVisible | ButtonDefault | StyleTabStop, 0, 10, 30,
     40, 14},
    {CommandCancel, ControlClass::Button, "Cancel", ChildVisible | ButtonPush | StyleTabStop, 0, 56,
     30, 40, 14},
};

const DialogTemplate childDialog = {
    .name = "TEST_CHILD",
    .caption = "Child",
    .style = DialogStyle,
    .exStyle = 0,
    .fontName = "Sans Serif",
    .fontPoints = 9,
    .fontWeight = 400,
    .fontItalic = false,
    .fontCharset = 0,
    .width = 110,
    .height = 52,
    .language = 1033,
    .controls = childControls,
    .controlCount = static_cast<int>(std::size(childControls)),
};

// ---- The headless backend's case

struct ScriptedBoxes {
    // Guards both members below, because the thread that shows a box need not be the one that
    // scripts the answers.
    std::mutex mutex;
    std::deque<DialogAnswer> answers;
    std::vector<ShownMessageBox> shown;
};

// Built on first use, so it does not depend on the order in which files initialise their globals.
// The one instance lasts for the whole test program, so boxes a test does not take are still there
// for the next one.
ScriptedBoxes& Boxes() {
    static ScriptedBoxes boxes;
    return boxes;
}

// Replaces the pending answers, then installs the callback that serves them. Boxes already
// recorded stay until HeadlessTakeShown.
void HeadlessAnswerNext(const std::vector<DialogAnswer>& answers) {
    {
        // The inner scope releases the lock before the callback is installed, so the backend's
        // setter is not called with it held.
        std::lock_guard<std::mutex> lock(Boxes().mutex);
        Boxes().answers.assign(answers.begin(), answers.end());
    }
    SetHeadlessAnswerer([](const std::string& text, const std::string& caption,
                           MessageButtons buttons, MessageIcon icon) {
        std::lock_guard<std::mutex> lock(Boxes().mutex);
        Boxes().shown.push_back(ShownMessageBox{text, caption, buttons, icon});
        // The box is recorded before this check, so it counts as shown even without an answer.
        // With one answer queued and two boxes shown, the first gets the answer and the second its
        // default.
        if (Boxes().answers.empty()) {
            return DefaultHeadlessAnswer(buttons);
        }
        DialogAnswer answer = Boxes().answers.front();
        Boxes().answers.pop_front();
        return answer;
    });
}

std::vector<ShownMessageBox> HeadlessTakeShown() {
    std::lock_guard<std::mutex> lock(Boxes().mutex);
    std::vector<ShownMessageBox> shown;
    // The swap empties the shared record under the lock, so a box is handed out once.
    shown.swap(Boxes().shown);
    return shown;
}

int HeadlessProgress(DialogWindow* dialog, int id) {
    // The state stays in a named local for as long as the control found in it is read.
    HeadlessDialogState state = GetHeadlessDialogState(dialog);
    const HeadlessControl* control = FindHeadlessControl(state, id);
    // -1 stands for both a missing control and one of another class, which keeps them apart from a
    // bar at position 0.
    return control != nullptr && control->controlClass == ControlClass::Progress
               ? control->progressPosition
               : -1;
}

std::string HeadlessShownText(DialogWindow* dialog, int id) {
    HeadlessDialogState state = GetHeadlessDialogState(dialog);
    const HeadlessControl* control = FindHeadlessControl(state, id);
    // A missing control and one with no text both give an empty string here.
    return control != nullptr ? control->text : std::string();
}

std::vector<std::string> HeadlessComboItems(DialogWindow* dialog, int id) {
    HeadlessDialogState state = GetHeadlessDialogState(dialog);
    const HeadlessControl* control = FindHeadlessControl(state, id);
    return control != nullptr ? control->comboItems : std::vector<std::string>();
}

// Copies the columns into the backend-neutral record, so a test can compare them without knowing
// the headless types. A missing control gives no columns.
std::vector<ListColumnReadBack> HeadlessColumns(DialogWindow* dialog, int id) {
    HeadlessDialogState state = GetHeadlessDialogState(dialog);
    const HeadlessControl* control = FindHeadlessControl(state, id);
    std::vector<ListColumnReadBack> columns;
    if (control != nullptr) {
        for (const HeadlessColumn& column : control->columns) {
            columns.push_back({column.title, column.width, column.align, column.subItem});
        }
    }
    return columns;
}

void HeadlessChooseNext(const std::vector<int>& commands) {
    // The script is filled before the chooser is installed, so a menu that opens right after finds
    // its answers.
    ScriptMenuCommands(commands);
    SetHeadlessMenuChooser([](int, const std::vector<PopupMenuItem>& items) {
        return NextScriptedMenuCommand(items);
    });
}

void HeadlessChooseSavePaths(const std::vector<std::string>& paths) {
    ScriptSavePaths(paths);
    SetHeadlessSaveFileChooser(
        [](const std::string& caption, const std::string& folder, const std::string& name) {
            // The braces build a ShownSaveBox, so the order must stay that of its fields: caption,
            // folder, name.
            return NextScriptedSavePath({caption, folder, name});
        });
}

std::string HeadlessEmptyText(DialogWindow* dialog, int id) {
    HeadlessDialogState state = GetHeadlessDialogState(dialog);
    const HeadlessControl* control = FindHeadlessControl(state, id);
    return control != nullptr ? control->listEmptyText : std::string();
}

// The initialisers must keep the order in which DialogBackendCase declares its members. One left
// out would compile as a null function pointer and fail only when a test calls it.
const DialogBackendCase headlessCase = {
    .name = "headless",
    .backend = HeadlessDialogBackend,
    .answerNextMessageBoxes = HeadlessAnswerNext,
    .takeShownMessageBoxes = HeadlessTakeShown,
    .pressButton = InjectHeadlessCommand,
    .dropFiles = InjectHeadlessDrop,
    .selectListRows = SelectHeadlessListRows,
    .selectComboItem = SelectHeadlessComboItem,
    .fireTimer = InjectHeadlessTimer,
    .moveTrackBar = MoveHeadlessTrackBar,
    .doubleClickListRow = DoubleClickHeadlessListRow,
    .pressEnterInList = PressHeadlessListEnter,
    .openListContextMenu = OpenHeadlessListContextMenu,
    .pressKey = PressHeadlessKey,
    .chooseNextMenuItems = HeadlessChooseNext,
    .takeShownMenus = TakeScriptedMenus,
    .chooseNextSavePaths = HeadlessChooseSavePaths,
    .takeShownSaveBoxes = TakeScriptedSaveBoxes,
    .title = [](DialogWindow* dialog) { return GetHeadlessDialogState(dialog).title; },
    .shownText = HeadlessShownText,
    .dropsAccepted =
        [](DialogWindow* dialog) { return GetHeadlessDialogState(dialog).dropsAccepted; },
    .cursor = [](DialogWindow* dialog) { return GetHeadlessDialogState(dialog).cursor; },
    .progressPosition = HeadlessProgress,
    .comboItems = HeadlessComboItems,
    .listColumns = HeadlessColumns,
    .listEmptyText = HeadlessEmptyText,
    .isDialogEnabled = [](DialogWindow* dialog) { return GetHeadlessDialogState(dialog).enabled; },
};

// Unlike the message boxes, this script is not tied to the headless backend: any backend's case
// can feed it through the functions declared in the header.
struct ScriptedMenus {
    std::mutex mutex;
    std::deque<int> commands;
    std::vector<std::vector<PopupMenuItem>> shown;
};

ScriptedMenus& Menus() {
    static ScriptedMenus menus;
    return menus;
}

struct ScriptedSaveBoxes {
    std::mutex mutex;
    std::deque<std::string> paths;
    std::vector<ShownSaveBox> shown;
};

ScriptedSaveBoxes& SaveBoxes() {
    static ScriptedSaveBoxes boxes;
    return boxes;
}

// ---- RunDialogWithBody

struct BodyRun {
    DialogHandler handler;
    DialogBody body;
    // Started by BodyRunProc on Init and joined by RunDialogWithBody, so it stays not joinable if
    // Init never arrives.
    std::thread thread;
};

// The runs under way, by dialog: only Init carries the run, the later messages find it here.
std::mutex runsMutex;
// The pointers are to locals of RunDialogWithBody, which removes its own entries before it
// returns.
std::map<DialogWindow*, BodyRun*> runs;

// The procedure behind every RunDialogWithBody dialog: it finds the run, passes the message to the
// handler and, on Init, starts the body. A message that comes before Init has no run yet and is
// reported as not handled.
bool BodyRunProc(DialogWindow* dialog, const DialogEvent& event) {
    BodyRun* run = nullptr;
    {
        std::lock_guard<std::mutex> lock(runsMutex);
        if (event.message == DialogMessage::Init) {
            // initParam carries the address of the BodyRun. Assigning through the index also
            // replaces an entry left under the same handle.
            runs[dialog] = reinterpret_cast<BodyRun*>(event.initParam);
        }
        auto found = runs.find(dialog);
        if (found == runs.end()) {
            return false;
        }
        run = found->second;
    }
    // Called without runsMutex: a handler that opens another dialog through RunDialogWithBody
    // comes back into this function, and locking the mutex again on the same thread would
    // deadlock.
    bool handled = run->handler ? run->handler(dialog, event) : false;
    if (event.message == DialogMessage::Init) {
        // Started after the handler has dealt with Init, so the body meets a dialog that is
        // already set up. The captured run stays valid because RunDialogWithBody joins this thread
        // before its local goes away.
        run->thread = std::thread([run, dialog] {
            if (run->body) {
                run->body(dialog);
            }
            // Outside the check for a body, so a run with an empty body ends its dialog too
            // instead of leaving it open.
            EndModalDialog(dialog, 0);
        });
    }
    return handled;
}

}  // namespace

const DialogTemplate& TestDialogTemplate() { return testDialog; }
const DialogTemplate& TestChildDialogTemplate() { return childDialog; }
const DialogBackendCase& HeadlessBackendCase() { return headlessCase; }

void PrintTo(const DialogBackendCase* backend, std::ostream* os) {
    *os << (backend != nullptr ? backend->name : "no backend");
}

int RunDialogWithBody(const DialogBackend& backend, const DialogTemplate& dialogTemplate,
                      DialogWindow* owner, DialogHandler handler, DialogBody body) {
    BodyRun run{std::move(handler), std::move(body), {}};
    int result = RunModalDialog(backend, dialogTemplate, owner, BodyRunProc,
                                reinterpret_cast<intptr_t>(&run));
    // Joining a thread that was never started would throw, hence the check. The join has to come
    // before the clean-up and the return, because the body still uses run.
    if (run.thread.joinable()) {
        run.thread.join();
    }
    std::lock_guard<std::mutex> lock(runsMutex);
    // Searches by run, not by key, since the dialog's handle is not known here; entries of other
    // runs under way are kept.
    for (auto entry = runs.begin(); entry != runs.end();) {
        entry = entry->second == &run ? runs.erase(entry) : std::next(entry);
    }
    return result;
}

void ScriptMenuCommands(const std::vector<int>& commands) {
    std::lock_guard<std::mutex> lock(Menus().mutex);
    Menus().commands.assign(commands.begin(), commands.end());
}

// Records the menu even when no command is left. With the script {5} and two menus, the answers
// are 5 and then -1, and both menus are in the record.
int NextScriptedMenuCommand(const std::vector<PopupMenuItem>& items) {
    std::lock_guard<std::mutex> lock(Menus().mutex);
    Menus().shown.push_back(items);
    if (Menus().commands.empty()) {
        return -1;
    }
    const int command = Menus().commands.front();
    Menus().commands.pop_front();
    return command;
}

std::vector<std::vector<PopupMenuItem>> TakeScriptedMenus() {
    std::lock_guard<std::mutex> lock(Menus().mutex);
    // Moves the record out and leaves an empty one in a single step under the lock.
    return std::exchange(Menus().shown, {});
}

void ScriptSavePaths(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(SaveBoxes().mutex);
    SaveBoxes().paths.assign(paths.begin(), paths.end());
}

// An empty path means Cancel, so a scripted empty entry and a script that has run out have the
// same effect; only the first uses up an entry.
std::string NextScriptedSavePath(const ShownSaveBox& box) {
    std::lock_guard<std::mutex> lock(SaveBoxes().mutex);
    SaveBoxes().shown.push_back(box);
    if (SaveBoxes().paths.empty()) {
        return {};
    }
    std::string path = SaveBoxes().paths.front();
    SaveBoxes().paths.pop_front();
    return path;
}

std::vector<ShownSaveBox> TakeScriptedSaveBoxes() {
    std::lock_guard<std::mutex> lock(SaveBoxes().mutex);
    return std::exchange(SaveBoxes().shown, {});
}
