// The headless dialogs' state: what the contract's calls change, its read-backs, and the
// observers and answerers that watch it.
#include "platform/headless/headless_dialog_window.h"

#include <algorithm>

using namespace headless_internal;

// ---- Reporting changes

namespace headless_internal {

// Runs on the tail of a state change: callers write the state first, then call this, so observers
// and predicates see the new value. The dialog's own observer goes first, then the process-wide
// one, then the waiters. A change made without a report would leave a satisfied waiter asleep
// until the next one.
void Report(HeadlessDialog& dialog, HeadlessOperation operation, int id, int row, int subItem) {
    HeadlessChange change{operation, id, row, subItem};
    // Copies, so that an observer may replace itself.
    if (HeadlessObserver own = dialog.observer) {
        own(&dialog, change);
    }
    HeadlessObserver global;
    {
        // The lock covers only the copy. The observer runs after it is released, so it can call
        // SetHeadlessObserver, which takes the same non-recursive mutex, without deadlock.
        std::lock_guard<std::mutex> lock(TheGlobals().mutex);
        global = TheGlobals().observer;
    }
    if (global) {
        global(&dialog, change);
    }

    // The loop walks a copy because a satisfied waiter is erased from dialog.waiters on the way.
    // The shared pointers also keep that waiter alive until FinishWaiter is done with it.
    std::vector<std::shared_ptr<StateWaiter>> waiters = dialog.waiters;
    for (const std::shared_ptr<StateWaiter>& waiter : waiters) {
        if (waiter->predicate(dialog.state)) {
            // Removed before it is finished, so that a later report does not test or finish the
            // same waiter again.
            std::erase(dialog.waiters, waiter);
            FinishWaiter(dialog, *waiter, true);
        }
    }
}

// ---- Controls

HeadlessControl* FindControl(HeadlessDialog& dialog, int id) {
    // Tested before the scan, so even a control stored with id -1 cannot be matched by it.
    if (id == -1) {
        return nullptr;
    }
    // If two controls share an id, the first in the list wins. The result points into
    // state.controls and must not be kept across a change to that list.
    for (HeadlessControl& control : dialog.state.controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

// The class is checked on the first control with the id; a later one with the same id and the
// right class is not looked for. Operations on lists, combos and bars use this to fail on a
// control of another class instead of writing fields that mean nothing to it.
HeadlessControl* FindControl(HeadlessDialog& dialog, int id, ControlClass controlClass) {
    HeadlessControl* control = FindControl(dialog, id);
    return control != nullptr && control->controlClass == controlClass ? control : nullptr;
}

// A null list is accepted, so the result of FindControl can be passed straight in. The returned
// pointer is good only until rows are inserted or cleared.
HeadlessRow* FindRow(HeadlessControl* list, int row) {
    if (list == nullptr || row < 0 || row >= static_cast<int>(list->rows.size())) {
        return nullptr;
    }
    return &list->rows[static_cast<size_t>(row)];
}

void SetDialogEnabled(HeadlessDialog& dialog, bool enabled) {
    dialog.state.enabled = enabled;
    Report(dialog, HeadlessOperation::DialogEnabled);
}

}  // namespace headless_internal

namespace {

// Sub-item 0 is the row's own text; the others exist once a column shows them.
bool HasSubItem(const HeadlessControl& list, int subItem) {
    // The match is on the column's subItem, not its position: with columns showing sub-items 0 and
    // 2, sub-item 2 is accepted and 1 refused. InsertColumn turns away negative sub-items, so a
    // negative one matches nothing here either.
    return subItem == 0 ||
           std::any_of(list.columns.begin(), list.columns.end(),
                       [&](const HeadlessColumn& column) { return column.subItem == subItem; });
}

// Needs a subItem of 0 or more, which HasSubItem ensures for SetCellText; a negative one would
// become a huge size in the casts.
void SetCell(HeadlessRow& row, int subItem, const std::string& text) {
    // Rows grow only when a cell is written. A row with one cell that gets sub-item 3 is resized
    // to four cells, leaving 1 and 2 empty.
    if (row.cells.size() <= static_cast<size_t>(subItem)) {
        row.cells.resize(static_cast<size_t>(subItem) + 1);
    }
    row.cells[static_cast<size_t>(subItem)] = text;
}

// ---- The backend's operations, each on the dialog's thread

bool SetText(DialogWindow* dialog, int id, const std::string& text) {
    HeadlessControl* control = FindControl(Of(dialog), id);
    if (control == nullptr) {
        return false;
    }
    // Works for a control of whatever class and reports even when the text is unchanged.
    control->text = text;
    Report(Of(dialog), HeadlessOperation::ControlText, id);
    return true;
}

bool GetText(DialogWindow* dialog, int id, std::string& text) {
    HeadlessControl* control = FindControl(Of(dialog), id);
    // On failure the caller's text keeps its old value.
    if (control == nullptr) {
        return false;
    }
    text = control->text;
    return true;
}

bool Enable(DialogWindow* dialog, int id, bool enable) {
    HeadlessControl* control = FindControl(Of(dialog), id);
    if (control == nullptr) {
        return false;
    }
    control->enabled = enable;
    Report(Of(dialog), HeadlessOperation::ControlEnabled, id);
    return true;
}

bool IsEnabled(DialogWindow* dialog, int id) {
    HeadlessControl* control = FindControl(Of(dialog), id);
    // An unknown control counts as disabled. Only the control's own flag is read, not the dialog's
    // enabled state.
    return control != nullptr && control->enabled;
}

void AcceptDrops(DialogWindow* dialog, bool accept) {
    Of(dialog).state.dropsAccepted = accept;
    Report(Of(dialog), HeadlessOperation::DropsAccepted);
}

void SetTitle(DialogWindow* dialog, const std::string& title) {
    Of(dialog).state.title = title;
    Report(Of(dialog), HeadlessOperation::Title);
}

void SetSmallIcon(DialogWindow* dialog, const IconImage& icon) {
    // An icon without a size, pixels or palette is ignored with no report, and a flag set by an
    // earlier icon stays set. Of a valid icon only the fact that it was set is kept, not the
    // image.
    if (icon.width <= 0 || icon.height <= 0 || icon.pixels == nullptr || icon.palette == nullptr) {
        return;
    }
    Of(dialog).state.smallIconSet = true;
    Report(Of(dialog), HeadlessOperation::SmallIcon);
}

int SetTimer(DialogWindow* dialog, int timerId, int periodMs) {
    if (timerId < 0 || periodMs < 0) {
        return -1;
    }
    HeadlessDialog& headless = Of(dialog);
    std::vector<HeadlessTimer>& timers = headless.state.timers;
    // The timers are kept sorted by id, so the first id not below timerId is either the timer
    // itself or the place to insert it. With timers 2 and 5, setting 5 changes its period, setting
    // 3 inserts before 5, and setting 9 reaches the end and appends.
    auto timer = std::find_if(timers.begin(), timers.end(),
                              [&](const HeadlessTimer& t) { return t.id >= timerId; });
    if (timer != timers.end() && timer->id == timerId) {
        timer->periodMs = periodMs;
    } else {
        timers.insert(timer, HeadlessTimer{timerId, periodMs});
    }
    // Setting a running timer again restarts its wait, since the due time is counted from now and
    // not from the previous due time.
    if (headless.realTimeTimers) {
        headless.timerDue[timerId] = Clock::now() + std::chrono::milliseconds(periodMs);
    }
    Report(headless, HeadlessOperation::TimerSet, timerId);
    return timerId;
}

bool KillTimer(DialogWindow* dialog, int timerId) {
    HeadlessDialog& headless = Of(dialog);
    // The count of erased timers tells whether the id was known; an unknown one returns false and
    // reports nothing.
    if (std::erase_if(headless.state.timers,
                      [&](const HeadlessTimer& t) { return t.id == timerId; }) == 0) {
        return false;
    }
    // Needs no check of realTimeTimers, because erasing a missing key from the map does nothing.
    headless.timerDue.erase(timerId);
    Report(headless, HeadlessOperation::TimerKilled, timerId);
    return true;
}

void SetCursor(DialogWindow* dialog, CursorShape shape) {
    Of(dialog).state.cursor = shape;
    Report(Of(dialog), HeadlessOperation::Cursor);
}

// Decides whether an answer could have come from a box with these buttons. Whatever is not an Ok
// box is treated as having Yes, No and Cancel.
bool BoxHasButton(MessageButtons buttons, DialogAnswer answer) {
    if (answer == DialogAnswer::None) {
        return true;  // the box could not be shown
    }
    if (buttons == MessageButtons::Ok) {
        return answer == DialogAnswer::Ok;
    }
    return answer == DialogAnswer::Yes || answer == DialogAnswer::No ||
           answer == DialogAnswer::Cancel;
}

DialogAnswer ShowBox(DialogWindow* owner, const std::string& text, const std::string& caption,
                     MessageButtons buttons, MessageIcon icon) {
    HeadlessDialog& dialog = Of(owner);
    // The dialog's own answerer takes precedence over the process-wide one, and with neither the
    // default answer is used. It is called through a copy, so replacing it during the call does
    // not destroy the function that is running.
    HeadlessAnswerer answerer = dialog.answerer;
    if (!answerer) {
        std::lock_guard<std::mutex> lock(TheGlobals().mutex);
        answerer = TheGlobals().answerer;
    }
    DialogAnswer answer =
        answerer ? answerer(text, caption, buttons, icon) : DefaultHeadlessAnswer(buttons);
    // An answer the box has no button for falls back to the default: Yes to an Ok box becomes Ok,
    // and Ok to a box with Yes, No and Cancel becomes Cancel.
    if (!BoxHasButton(buttons, answer)) {
        answer = DefaultHeadlessAnswer(buttons);
    }
    // The record holds the final answer, after the fallback, so it matches what the caller gets.
    dialog.state.messageBoxes.push_back(HeadlessMessageBox{text, caption, buttons, icon, answer});
    Report(dialog, HeadlessOperation::MessageBoxShown);
    return answer;
}

uint32_t GetListStyle(DialogWindow* dialog, int id) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    // A missing list gives 0, the same as a list with no extended styles.
    return list != nullptr ? list->listExtendedStyle : 0;
}

bool SetListStyle(DialogWindow* dialog, int id, uint32_t styles) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    if (list == nullptr) {
        return false;
    }
    // Replaces the whole set of styles. To add one, the caller has to read the current set and
    // pass it back with the new bit.
    list->listExtendedStyle = styles;
    Report(Of(dialog), HeadlessOperation::ListExtendedStyle, id);
    return true;
}

bool InsertColumn(DialogWindow* dialog, int id, int index, ColumnAlign align, int width,
                  const std::string& title, int subItem) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    // The negative index has to be refused here, because the cast to size_t below would turn it
    // into a huge number and append the column.
    if (list == nullptr || index < 0 || subItem < 0) {
        return false;
    }
    // As a list view does, an index past the end appends.
    size_t at = std::min(static_cast<size_t>(index), list->columns.size());
    list->columns.insert(list->columns.begin() + static_cast<ptrdiff_t>(at),
                         HeadlessColumn{title, width, align, subItem});
    Report(Of(dialog), HeadlessOperation::ListColumnInserted, id, -1, subItem);
    return true;
}

bool SetEmptyText(DialogWindow* dialog, int id, const std::string& text) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    if (list == nullptr) {
        return false;
    }
    list->listEmptyText = text;
    Report(Of(dialog), HeadlessOperation::ListEmptyText, id);
    return true;
}

int RowCount(DialogWindow* dialog, int id) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    // A missing list and an empty one both give 0.
    return list != nullptr ? static_cast<int>(list->rows.size()) : 0;
}

int InsertRow(DialogWindow* dialog, int id, int index, const std::string& text) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    if (list == nullptr || index < 0) {
        return -1;
    }
    // An index past the end appends: with 3 rows, index 10 gives row 3. The result can thus differ
    // from the index asked for, and later calls for this row must use the result.
    int row = std::min(index, static_cast<int>(list->rows.size()));
    HeadlessRow inserted;
    inserted.cells.push_back(text);
    list->rows.insert(list->rows.begin() + row, std::move(inserted));
    // Two reports follow one insertion, first the row and then its text in sub-item 0. The text is
    // already stored at the first of them.
    Report(Of(dialog), HeadlessOperation::ListRowInserted, id, row);
    Report(Of(dialog), HeadlessOperation::ListCellText, id, row, 0);
    return row;
}

bool SetCellText(DialogWindow* dialog, int id, int row, int subItem, const std::string& text) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    HeadlessRow* target = FindRow(list, row);
    // A missing list makes target null, so the test stops before list is dereferenced.
    if (target == nullptr || !HasSubItem(*list, subItem)) {
        return false;
    }
    SetCell(*target, subItem, text);
    Report(Of(dialog), HeadlessOperation::ListCellText, id, row, subItem);
    return true;
}

bool GetCellText(DialogWindow* dialog, int id, int row, int subItem, std::string& text) {
    HeadlessRow* target = FindRow(FindControl(Of(dialog), id, ControlClass::ListView), row);
    if (target == nullptr || subItem < 0) {
        return false;
    }
    // Reading is more lenient than writing: a sub-item that has no column or was not yet written
    // succeeds with an empty text. For a row with one cell, sub-item 2 reads as empty.
    text = static_cast<size_t>(subItem) < target->cells.size()
               ? target->cells[static_cast<size_t>(subItem)]
               : std::string();
    return true;
}

bool DeleteAllRows(DialogWindow* dialog, int id) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    if (list == nullptr) {
        return false;
    }
    // Only the rows go; the columns, styles and empty text stay. An already empty list is still
    // reported.
    list->rows.clear();
    Report(Of(dialog), HeadlessOperation::ListRowsDeleted, id);
    return true;
}

int NextSelectedRow(DialogWindow* dialog, int id, int start) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    if (list == nullptr) {
        return -1;
    }
    // The search begins after start, so -1 begins at row 0 and each result can be passed back in.
    // With rows 1 and 4 selected, -1 gives 1, 1 gives 4, and 4 gives -1.
    for (int row = std::max(start + 1, 0); row < static_cast<int>(list->rows.size()); ++row) {
        if (list->rows[static_cast<size_t>(row)].selected) {
            return row;
        }
    }
    return -1;
}

int AddComboItem(DialogWindow* dialog, int id, const std::string& text) {
    HeadlessControl* combo = FindControl(Of(dialog), id, ControlClass::ComboBox);
    if (combo == nullptr) {
        return -1;
    }
    combo->comboItems.push_back(text);
    // Taken before the report, so that the result stays the position of this item even if an
    // observer changes the combo.
    int position = static_cast<int>(combo->comboItems.size()) - 1;
    Report(Of(dialog), HeadlessOperation::ComboItemAdded, id, position);
    return position;
}

bool SelectComboItem(DialogWindow* dialog, int id, int index) {
    HeadlessControl* combo = FindControl(Of(dialog), id, ControlClass::ComboBox);
    // An index of -1 is valid and clears the selection. An index out of range leaves the current
    // selection alone.
    if (combo == nullptr || index < -1 || index >= static_cast<int>(combo->comboItems.size())) {
        return false;
    }
    combo->comboSelection = index;
    Report(Of(dialog), HeadlessOperation::ComboSelection, id, index);
    return true;
}

int ComboSelection(DialogWindow* dialog, int id) {
    HeadlessControl* combo = FindControl(Of(dialog), id, ControlClass::ComboBox);
    // The result is -1 both for a combo with nothing selected and for a missing one.
    return combo != nullptr ? combo->comboSelection : -1;
}

bool SetProgress(DialogWindow* dialog, int id, int position) {
    HeadlessControl* progress = FindControl(Of(dialog), id, ControlClass::Progress);
    if (progress == nullptr) {
        return false;
    }
    // The bar's range is 0 to 100; a position outside it is clamped, as a progress bar does.
    progress->progressPosition = std::clamp(position, 0, 100);
    Report(Of(dialog), HeadlessOperation::ProgressPosition, id);
    return true;
}

bool SetTrackRange(DialogWindow* dialog, int id, int minimum, int maximum) {
    HeadlessControl* track = FindControl(Of(dialog), id, ControlClass::TrackBar);
    if (track == nullptr) {
        return false;
    }
    track->trackMinimum = minimum;
    track->trackMaximum = maximum;
    // The position is pulled into the new range: at 80, a range of 0 to 50 moves it to 50. Only
    // the range change is reported, so an observer that follows the position must read it again
    // then.
    track->trackPosition = std::clamp(track->trackPosition, minimum, maximum);
    Report(Of(dialog), HeadlessOperation::TrackBarRange, id);
    return true;
}

bool SetTrackPosition(DialogWindow* dialog, int id, int position) {
    HeadlessControl* track = FindControl(Of(dialog), id, ControlClass::TrackBar);
    if (track == nullptr) {
        return false;
    }
    // The range in force now decides, so the range has to be set first. With a range of 0 to 10,
    // position 40 is stored as 10, and widening the range later does not bring 40 back.
    track->trackPosition = std::clamp(position, track->trackMinimum, track->trackMaximum);
    Report(Of(dialog), HeadlessOperation::TrackBarPosition, id);
    return true;
}

int TrackPosition(DialogWindow* dialog, int id) {
    HeadlessControl* track = FindControl(Of(dialog), id, ControlClass::TrackBar);
    return track != nullptr ? track->trackPosition : -1;
}

int ShowMenu(DialogWindow* dialog, int id, const std::vector<PopupMenuItem>& items) {
    HeadlessDialog& headless = Of(dialog);
    HeadlessMenuChooser chooser;
    {
        std::lock_guard<std::mutex> lock(TheGlobals().mutex);
        chooser = TheGlobals().menuChooser;
    }
    int chosen = chooser ? chooser(id, items) : -1;
    // The choice counts only if it is the command of an enabled item. If the chooser returns 7 and
    // item 7 is disabled or absent, the menu ends with -1, the same result as with no chooser.
    if (std::none_of(items.begin(), items.end(), [&](const PopupMenuItem& item) {
            return item.enabled && item.command == chosen;
        })) {
        chosen = -1;
    }
    headless.state.popupMenus.push_back(HeadlessPopupMenu{id, items, chosen});
    Report(headless, HeadlessOperation::PopupMenuShown, id);
    return chosen;
}

bool SaveFileBox(DialogWindow* owner, const std::string& caption, const std::string& folder,
                 const std::string& name, std::string& path) {
    HeadlessDialog& headless = Of(owner);
    HeadlessSaveFileChooser chooser;
    {
        std::lock_guard<std::mutex> lock(TheGlobals().mutex);
        chooser = TheGlobals().saveFileChooser;
    }
    // An empty path means the box was cancelled, which is also what happens when no chooser is
    // set.
    const std::string chosen = chooser ? chooser(caption, folder, name) : std::string();
    // Cancelled boxes are recorded and reported too, with an empty path. The caller's path is
    // written only when something was chosen.
    headless.state.saveFileBoxes.push_back(HeadlessSaveFileBox{caption, folder, name, chosen});
    Report(headless, HeadlessOperation::SaveFileBoxShown, -1);
    if (chosen.empty()) {
        return false;
    }
    path = chosen;
    return true;
}

}  // namespace

// The table is a single static object because its address identifies the backend: AsHeadless
// compares a dialog's backend pointer with it before casting.
const DialogBackend& HeadlessDialogBackend() {
    static const DialogBackend backend = {
        .name = "headless",
        .runModal = RunModal,
        .wake = Wake,
        .endDialog = EndDialog,
        .setControlText = SetText,
        .getControlText = GetText,
        .enableControl = Enable,
        .isControlEnabled = IsEnabled,
        .acceptDrops = AcceptDrops,
        .setTitle = SetTitle,
        .setSmallIcon = SetSmallIcon,
        .setTimer = SetTimer,
        .killTimer = KillTimer,
        .setCursor = SetCursor,
        .messageBox = ShowBox,
        .getListExtendedStyle = GetListStyle,
        .setListExtendedStyle = SetListStyle,
        .insertListColumn = InsertColumn,
        .getListRowCount = RowCount,
        .insertListRow = InsertRow,
        .setListCellText = SetCellText,
        .getListCellText = GetCellText,
        .deleteAllListRows = DeleteAllRows,
        .getNextSelectedListRow = NextSelectedRow,
        .setListEmptyText = SetEmptyText,
        .addComboString = AddComboItem,
        .setComboSelection = SelectComboItem,
        .getComboSelection = ComboSelection,
        .setProgressPosition = SetProgress,
        .setTrackBarRange = SetTrackRange,
        .setTrackBarPosition = SetTrackPosition,
        .getTrackBarPosition = TrackPosition,
        .popupMenu = ShowMenu,
        .saveFileBox = SaveFileBox,
        .getFocusedControl = [](DialogWindow* dialog) { return Of(dialog).state.focusedControl; },
        .setShortcuts =
            [](DialogWindow* dialog, const std::vector<DialogShortcut>& shortcuts) {
                // Replaces the earlier shortcuts as a whole; nothing is merged.
                Of(dialog).state.shortcuts = shortcuts;
                Report(Of(dialog), HeadlessOperation::ShortcutsSet);
            },
    };
    return backend;
}

// Returns a snapshot by value, which the caller can examine while the dialog goes on changing. A
// null dialog or one of another backend gives a default state.
HeadlessDialogState GetHeadlessDialogState(DialogWindow* dialog) {
    HeadlessDialog* headless = AsHeadless(dialog);
    if (headless == nullptr) {
        return {};
    }
    HeadlessDialogState copy;
    // The dialog's thread is the only writer of the state, so having it make the copy keeps the
    // copy from mixing values from before and after a change.
    if (!CallOnDialogThread(headless, [&] { copy = headless->state; })) {
        // Ended: nothing writes the state any more, and the lock makes its last writes visible.
        std::lock_guard<std::mutex> lock(headless->callMutex);
        copy = headless->state;
    }
    return copy;
}

// The result points into the state passed in, so that snapshot must be kept in a variable for as
// long as the control is used. As in FindControl, -1 finds nothing and the first of duplicate ids
// wins.
const HeadlessControl* FindHeadlessControl(const HeadlessDialogState& state, int id) {
    if (id == -1) {
        return nullptr;
    }
    auto control = std::find_if(state.controls.begin(), state.controls.end(),
                                [&](const HeadlessControl& c) { return c.id == id; });
    return control != state.controls.end() ? &*control : nullptr;
}

// An empty function removes the process-wide answerer, and boxes then get the default answer
// unless their dialog has its own.
void SetHeadlessAnswerer(HeadlessAnswerer answerer) {
    std::lock_guard<std::mutex> lock(TheGlobals().mutex);
    TheGlobals().answerer = std::move(answerer);
}

// The answerer is replaced on the dialog's thread, where ShowBox reads it, so the field needs no
// lock. A null dialog or one of another backend returns false.
bool SetHeadlessDialogAnswerer(DialogWindow* dialog, HeadlessAnswerer answerer) {
    HeadlessDialog* headless = AsHeadless(dialog);
    return headless != nullptr &&
           CallOnDialogThread(headless, [&] { headless->answerer = std::move(answerer); });
}

// The result is one that BoxHasButton accepts for the same buttons, so ShowBox need not check its
// fallback again.
DialogAnswer DefaultHeadlessAnswer(MessageButtons buttons) {
    return buttons == MessageButtons::Ok ? DialogAnswer::Ok : DialogAnswer::Cancel;
}

// A report on another thread may have copied the old observer already and can still call it after
// this returns, so whatever the old one refers to must outlive that call.
void SetHeadlessObserver(HeadlessObserver observer) {
    std::lock_guard<std::mutex> lock(TheGlobals().mutex);
    TheGlobals().observer = std::move(observer);
}

// The dialog's observer is added to the process-wide one and does not replace it; Report calls
// both.
bool SetHeadlessDialogObserver(DialogWindow* dialog, HeadlessObserver observer) {
    HeadlessDialog* headless = AsHeadless(dialog);
    return headless != nullptr &&
           CallOnDialogThread(headless, [&] { headless->observer = std::move(observer); });
}

// An empty function removes the chooser, after which menus return -1.
void SetHeadlessMenuChooser(HeadlessMenuChooser chooser) {
    std::lock_guard<std::mutex> lock(TheGlobals().mutex);
    TheGlobals().menuChooser = std::move(chooser);
}

// An empty function removes the chooser, after which SaveFileBox acts as if each box were
// cancelled.
void SetHeadlessSaveFileChooser(HeadlessSaveFileChooser chooser) {
    std::lock_guard<std::mutex> lock(TheGlobals().mutex);
    TheGlobals().saveFileChooser = std::move(chooser);
}
