/*
 * Runs modal dialogs with no window behind them: a dialog is a state record, a procedure and a
 * loop, and other threads drive it by injecting messages, answering message boxes and watching its
 * state. RunModal builds the record from a template, sends Init and stays in RunLoop, which
 * carries out queued calls, injected messages and due timers until the dialog is asked to end. The
 * state is written on the dialog's own thread, so outside callers go through CallOnDialogThread
 * and then sleep on callFinished if they need an outcome. Changes to the state are passed to
 * Report, which calls the observers and releases threads waiting for a state.
 */
#include "platform/headless/headless_dialog.h"

#include "platform/dialog_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

struct HeadlessDialog;

// The outcome of one injected message, which the injecting thread waits for.
struct Delivery {
    DialogWindow* dialog = nullptr;  // its callMutex guards the fields, its callFinished tells
    bool done = false;
    int result = 0;
};

struct InjectedMessage {
    std::function<int()> handle;  // on the dialog's thread; its value becomes the result
    // Shared with the injecting thread, as either side may finish first: after an early release
    // that thread has gone on while the handler still runs and later reaches CompleteDelivery.
    std::shared_ptr<Delivery> delivery;
};

// One thread's wait for a state. The waiting thread and the dialog's waiters list share it; the
// predicate itself runs on the dialog's thread.
struct StateWaiter {
    std::function<bool(const HeadlessDialogState&)> predicate;
    bool done = false;  // guarded by the dialog's callMutex
    // Stays false with done set when the dialog ended before the predicate held.
    bool satisfied = false;
};

// One thread's modal loop. Every headless dialog running on the thread shares it, so that the
// loop of a nested dialog also serves the dialogs below it and any of them can wake it.
struct ThreadLoop {
    std::mutex mutex;
    std::condition_variable wakeup;
    // Remembers a wake that arrives while the loop is busy, since a notification alone is lost
    // when nobody waits.
    bool woken = false;  // guarded by mutex

    // Only on the loop's own thread.
    std::vector<HeadlessDialog*> running;               // outermost first
    // A stack: a handler may start a nested dialog whose loop delivers further messages before the
    // outer handler returns.
    std::vector<std::shared_ptr<Delivery>> delivering;  // messages whose procedure call runs
};

struct HeadlessDialog : DialogWindow {
    // Written only on the dialog's thread and only until the dialog has ended.
    HeadlessDialogState state;
    DialogProc proc = nullptr;
    std::shared_ptr<ThreadLoop> loop;  // set before the dialog is seen, then never changed
    // Taken from the global switch at opening, so a later change of the switch leaves this dialog
    // alone.
    bool realTimeTimers = false;

    // Only on the dialog's thread. (The loop ends once the shared endRequested is set.)
    int result = 0;
    // Each id here also has an entry in state.timers; SetTimer and KillTimer keep the two in step,
    // and FireDueTimers relies on it to look up the period.
    std::map<int, Clock::time_point> timerDue;  // real-time timers only
    std::deque<InjectedMessage> injected;
    std::vector<std::shared_ptr<StateWaiter>> waiters;
    HeadlessAnswerer answerer;
    HeadlessObserver observer;
};

// Never destroyed: a worker may still report to a dialog while the process runs its exit
// handlers.
struct Globals {
    std::mutex mutex;
    HeadlessAnswerer answerer;  // guarded by mutex
    HeadlessObserver observer;  // guarded by mutex
    std::atomic<bool> realTimeTimers{false};

    std::mutex registryMutex;
    std::condition_variable registryChanged;
    std::vector<HeadlessDialog*> openDialogs;  // guarded by registryMutex, in opening order
};

Globals& TheGlobals() {
    static auto* globals = new Globals();
    return *globals;
}

// Returns null for a null dialog and for one of another backend. The address of the backend table,
// which RunModal stores in the dialog, is what makes the downcast valid.
HeadlessDialog* AsHeadless(DialogWindow* dialog) {
    if (dialog == nullptr || dialog->backend != &HeadlessDialogBackend()) {
        return nullptr;
    }
    return static_cast<HeadlessDialog*>(dialog);
}

// Casts without checking the backend. It serves the operations in the backend table, which must be
// given a dialog that RunModal made.
HeadlessDialog& Of(DialogWindow* dialog) { return static_cast<HeadlessDialog&>(*dialog); }

bool OnOwnThread(const DialogWindow& dialog) { return std::this_thread::get_id() == dialog.thread; }

// ---- Reporting changes

void FinishWaiter(HeadlessDialog& dialog, StateWaiter& waiter, bool satisfied) {
    {
        // The waiting thread tests done under this same mutex, so it cannot miss the change
        // between its test and its sleep.
        std::lock_guard<std::mutex> lock(dialog.callMutex);
        waiter.done = true;
        waiter.satisfied = satisfied;
    }
    // Threads with different conditions share callFinished, so all are woken and each tests its
    // own; waking just one could pick a thread that goes back to sleep.
    dialog.callFinished.notify_all();
}

// Call it after the change is in place, because the observers and predicates look at the current
// state. An observer may act on the dialog in turn, so callers must not use a row pointer taken
// before the call. The dialog's own observer runs first, then the global one, then the waiting
// predicates.
void Report(HeadlessDialog& dialog, HeadlessOperation operation, int id = -1, int row = -1,
            int subItem = -1) {
    HeadlessChange change{operation, id, row, subItem};
    // Copies, so that an observer may replace itself.
    if (HeadlessObserver own = dialog.observer) {
        own(&dialog, change);
    }
    HeadlessObserver global;
    {
        // Held just for the copy, so the global observer runs unlocked and can itself call
        // SetHeadlessObserver.
        std::lock_guard<std::mutex> lock(TheGlobals().mutex);
        global = TheGlobals().observer;
    }
    if (global) {
        global(&dialog, change);
    }

    // The loop walks a copy because satisfied waiters are erased from the dialog's list; the copy
    // also keeps each waiter alive until FinishWaiter is through with it.
    std::vector<std::shared_ptr<StateWaiter>> waiters = dialog.waiters;
    for (const std::shared_ptr<StateWaiter>& waiter : waiters) {
        if (waiter->predicate(dialog.state)) {
            std::erase(dialog.waiters, waiter);
            FinishWaiter(dialog, *waiter, true);
        }
    }
}

// ---- Controls

HeadlessControl* FindControl(HeadlessDialog& dialog, int id) {
    // A control may carry the id -1, but it cannot be looked up by it: Report uses -1 to say that
    // a change concerns no control.
    if (id == -1) {
        return nullptr;
    }
    // With duplicate ids the first control in template order wins. The controls are filled in by
    // RunModal and not added to or removed later, so the returned pointer stays valid for the
    // dialog's life, unlike a pointer to a row.
    for (HeadlessControl& control : dialog.state.controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

// A control of another class counts as missing, so a list operation on a button's id fails just as
// one on an unknown id does.
HeadlessControl* FindControl(HeadlessDialog& dialog, int id, ControlClass controlClass) {
    HeadlessControl* control = FindControl(dialog, id);
    return control != nullptr && control->controlClass == controlClass ? control : nullptr;
}

// Accepts a null list, which lets callers pass the result of FindControl straight in. The pointer
// holds until rows are inserted or deleted.
HeadlessRow* FindRow(HeadlessControl* list, int row) {
    if (list == nullptr || row < 0 || row >= static_cast<int>(list->rows.size())) {
        return nullptr;
    }
    return &list->rows[static_cast<size_t>(row)];
}

// Sub-item 0 is the row's own text; the others exist once a column shows them.
bool HasSubItem(const HeadlessControl& list, int subItem) {
    return subItem == 0 ||
           std::any_of(list.columns.begin(), list.columns.end(),
                       [&](const HeadlessColumn& column) { return column.subItem == subItem; });
}

// Grows the row as needed and leaves skipped cells empty: setting sub-item 2 in a row with one
// cell resizes it to three, with cell 1 blank. subItem must not be negative, as the cast would
// turn it into a huge size.
void SetCell(HeadlessRow& row, int subItem, const std::string& text) {
    if (row.cells.size() <= static_cast<size_t>(subItem)) {
        row.cells.resize(static_cast<size_t>(subItem) + 1);
    }
    row.cells[static_cast<size_t>(subItem)] = text;
}

// Changes the dialog's own flag and leaves the flags of its controls alone. RunModal clears it on
// the owner for as long as a nested dialog runs, which makes injected commands, drops and list
// selections fail there.
void SetDialogEnabled(HeadlessDialog& dialog, bool enabled) {
    dialog.state.enabled = enabled;
    Report(dialog, HeadlessOperation::DialogEnabled);
}

// ---- Delivering messages to the procedure

void CompleteDelivery(Delivery& delivery, int result) {
    {
        // The dialog's mutex guards the delivery, because the injecting thread sleeps on that
        // dialog's callFinished.
        std::lock_guard<std::mutex> lock(delivery.dialog->callMutex);
        if (delivery.done) {
            return;  // released early, when the procedure started a modal dialog
        }
        delivery.done = true;
        delivery.result = result;
    }
    delivery.dialog->callFinished.notify_all();
}

void DeliverInjected(ThreadLoop& loop, InjectedMessage& message) {
    // Listed just while the handler runs, so that a RunModal started inside it finds the delivery
    // and can release the injecting thread.
    loop.delivering.push_back(message.delivery);
    int result = message.handle();
    loop.delivering.pop_back();
    CompleteDelivery(*message.delivery, result);
}

DialogEvent Event(DialogMessage message) {
    DialogEvent event;
    event.message = message;
    return event;
}

bool Dispatch(HeadlessDialog& dialog, const DialogEvent& event) {
    return dialog.proc(&dialog, event);
}

void DeliverTimer(HeadlessDialog& dialog, int timerId) {
    DialogEvent event = Event(DialogMessage::Timer);
    event.id = timerId;
    Dispatch(dialog, event);
}

// ---- The modal loop

std::optional<Clock::time_point> EarliestTimerDue(const ThreadLoop& loop) {
    std::optional<Clock::time_point> earliest;
    for (const HeadlessDialog* dialog : loop.running) {
        for (const auto& [id, due] : dialog->timerDue) {
            if (!earliest || due < *earliest) {
                earliest = due;
            }
        }
    }
    return earliest;
}

// Ticks each due timer at most once per pass, so a timer with period 0 cannot keep the loop from
// serving queued calls. It stops once the innermost dialog is to end, which lets RunModal return
// promptly.
void FireDueTimers(ThreadLoop& loop, const HeadlessDialog& innermost) {
    for (size_t i = 0; i < loop.running.size() && !innermost.endRequested; ++i) {
        HeadlessDialog& dialog = *loop.running[i];
        std::vector<int> due;
        Clock::time_point now = Clock::now();
        // The due ids are collected before the first tick, because the procedure may set or kill
        // timers and so change the map during the loop below.
        for (const auto& [id, when] : dialog.timerDue) {
            if (when <= now) {
                due.push_back(id);
            }
        }
        for (int id : due) {
            auto timer = dialog.timerDue.find(id);
            if (dialog.endRequested || timer == dialog.timerDue.end()) {
                continue;  // killed by an earlier tick
            }
            auto period = std::find_if(dialog.state.timers.begin(), dialog.state.timers.end(),
                                       [&](const HeadlessTimer& t) { return t.id == id; });
            // Rearmed before the tick, as the procedure may kill the timer and leave the iterator
            // invalid. The next tick counts from now, so missed ones are not made up: with a
            // period of 100 ms, a timer due at 1000 and served at 1350 ticks once and is next due
            // at 1450.
            timer->second = Clock::now() + std::chrono::milliseconds(period->periodMs);
            DeliverTimer(dialog, id);
        }
    }
}

// Carries out what is queued for the dialogs of this thread, in order: the calls of other
// threads, then the messages injected meanwhile. Stops as soon as the innermost dialog is to end.
void Serve(ThreadLoop& loop, const HeadlessDialog& innermost) {
    // Indexes, not iterators: a call may run a nested dialog, which grows and shrinks the list.
    for (size_t i = 0; i < loop.running.size() && !innermost.endRequested; ++i) {
        HeadlessDialog& dialog = *loop.running[i];
        DrainDialogCalls(&dialog);
        // A dialog that is to end takes no more messages, even while a nested dialog keeps this
        // loop going. What remains in its queue is released with result 0 when its own RunModal
        // finishes.
        while (!innermost.endRequested && !dialog.endRequested && !dialog.injected.empty()) {
            InjectedMessage message = std::move(dialog.injected.front());
            // Taken off the queue before it is handled; otherwise the loop of a nested dialog
            // started by the handler would deliver the same message again.
            dialog.injected.pop_front();
            DeliverInjected(loop, message);
        }
    }
}

// Serves every dialog on the thread but returns for this one alone. If Init already asked for the
// end, it returns without serving anything.
void RunLoop(HeadlessDialog& dialog) {
    ThreadLoop& loop = *dialog.loop;
    for (;;) {
        Serve(loop, dialog);
        // Tested again after serving, because a call or message just handled may have ended the
        // dialog.
        if (!dialog.endRequested) {
            FireDueTimers(loop, dialog);
        }
        if (dialog.endRequested) {
            return;
        }
        std::unique_lock<std::mutex> lock(loop.mutex);
        std::optional<Clock::time_point> due = EarliestTimerDue(loop);
        if (due) {
            // Waits for the flag and not just a notification: a wake sent after Serve looked at
            // the queues leaves woken set, and the wait returns at once. Reaching the due time
            // also ends the wait, and the next pass fires the timer.
            loop.wakeup.wait_until(lock, *due, [&] { return loop.woken; });
        } else {
            loop.wakeup.wait(lock, [&] { return loop.woken; });
        }
        loop.woken = false;
    }
}

std::shared_ptr<ThreadLoop> LoopOfThisThread() {
    // The dialogs hold references of their own, so Wake still finds a valid loop for a dialog
    // whose thread has exited.
    thread_local std::shared_ptr<ThreadLoop> loop = std::make_shared<ThreadLoop>();
    return loop;
}

void Register(HeadlessDialog& dialog) {
    Globals& globals = TheGlobals();
    {
        std::lock_guard<std::mutex> lock(globals.registryMutex);
        globals.openDialogs.push_back(&dialog);
    }
    // Wakes every thread in WaitForHeadlessDialog, as each may be waiting for a different name.
    globals.registryChanged.notify_all();
}

void Unregister(HeadlessDialog& dialog) {
    Globals& globals = TheGlobals();
    std::lock_guard<std::mutex> lock(globals.registryMutex);
    std::erase(globals.openDialogs, &dialog);
}

// Blocks until the dialog has ended and returns the result given to EndDialog. An unusable
// template or a null procedure gives -1 before anything is created or the owner is disabled; a
// template with no controls is fine, even with a null array.
int RunModal(const DialogTemplate& dialogTemplate, DialogWindow* owner, DialogProc proc,
             intptr_t initParam) {
    if (proc == nullptr || dialogTemplate.controlCount < 0 ||
        (dialogTemplate.controlCount > 0 && dialogTemplate.controls == nullptr)) {
        return -1;
    }

    auto made = std::make_unique<HeadlessDialog>();
    made->backend = &HeadlessDialogBackend();
    made->thread = std::this_thread::get_id();
    made->proc = proc;
    made->loop = LoopOfThisThread();
    // Relaxed order is enough, as no other data is handed over through this flag.
    made->realTimeTimers = TheGlobals().realTimeTimers.load(std::memory_order_relaxed);
    made->state.name = dialogTemplate.name != nullptr ? dialogTemplate.name : "";
    made->state.title = dialogTemplate.caption != nullptr ? dialogTemplate.caption : "";
    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& source = dialogTemplate.controls[i];
        HeadlessControl control;
        control.id = source.id;
        control.controlClass = source.controlClass;
        control.text = source.text != nullptr ? source.text : "";
        control.enabled = (source.style & StyleDisabled) == 0;
        made->state.controls.push_back(std::move(control));
    }
    // Ownership passes to AdoptDialogWindow here, so made is empty from now on and the dialog is
    // reached by reference.
    HeadlessDialog& dialog = static_cast<HeadlessDialog&>(*AdoptDialogWindow(std::move(made)));
    ThreadLoop& loop = *dialog.loop;

    HeadlessDialog* headlessOwner = AsHeadless(owner);
    if (headlessOwner != nullptr) {
        // The owner may live on another thread, and its state is written on that thread only,
        // hence the call.
        CallOnDialogThread(headlessOwner, [&] { SetDialogEnabled(*headlessOwner, false); });
    }
    // Whoever injected the message that brought us here goes on now, to drive this dialog.
    for (const std::shared_ptr<Delivery>& delivery : loop.delivering) {
        // For example, a thread injects a command into dialog A, and A's procedure opens B. That
        // thread gets 1 here, although A's handler is still running, and can then wait for B. When
        // the handler returns at last, CompleteDelivery finds done set and keeps the 1. The owner
        // is disabled by now, so the released thread sees it that way.
        CompleteDelivery(*delivery, 1);
    }

    // Entered before Init is sent, so that a nested dialog started during Init also serves this
    // one.
    loop.running.push_back(&dialog);
    Report(dialog, HeadlessOperation::DialogOpened);
    DialogEvent init = Event(DialogMessage::Init);
    init.initParam = initParam;
    Dispatch(dialog, init);
    // Registered after Init, so WaitForHeadlessDialog hands out a dialog whose procedure has
    // already set it up. A dialog that ends itself during Init is never listed.
    if (!dialog.endRequested) {
        Register(dialog);
    }

    RunLoop(dialog);

    // Nested dialogs have all returned by now, so the last entry is this dialog.
    loop.running.pop_back();
    Unregister(dialog);
    // Nothing queued for the dialog reaches it any more; release whoever waits for it.
    for (InjectedMessage& message : dialog.injected) {
        // These messages were never handled, so their injecting threads get 0, the same result as
        // for a message that was refused.
        CompleteDelivery(*message.delivery, 0);
    }
    dialog.injected.clear();
    for (const std::shared_ptr<StateWaiter>& waiter : dialog.waiters) {
        FinishWaiter(dialog, *waiter, false);
    }
    dialog.waiters.clear();
    CloseDialogCalls(&dialog);
    Report(dialog, HeadlessOperation::DialogEnded);

    if (headlessOwner != nullptr) {
        // Done after the end has been reported, so the owner accepts commands again only when the
        // nested dialog is over.
        CallOnDialogThread(headlessOwner, [&] { SetDialogEnabled(*headlessOwner, true); });
    }
    return dialog.result;
}

// ---- The backend's operations, each on the dialog's thread

void Wake(DialogWindow* dialog) {
    ThreadLoop& loop = *Of(dialog).loop;
    {
        std::lock_guard<std::mutex> lock(loop.mutex);
        loop.woken = true;
    }
    // One is enough, because the loop's own thread is the only one that waits on wakeup.
    loop.wakeup.notify_one();
}

// Only notes the request and the result. RunLoop sees endRequested once the running handler has
// returned, and RunModal then cleans up.
void EndDialog(DialogWindow* dialog, int result) {
    HeadlessDialog& headless = Of(dialog);
    headless.endRequested = true;  // set already when the call came through EndModalDialog
    headless.result = result;
}

bool SetText(DialogWindow* dialog, int id, const std::string& text) {
    HeadlessControl* control = FindControl(Of(dialog), id);
    if (control == nullptr) {
        return false;
    }
    control->text = text;
    // Reported even if the text is the same as before; observers must not take a report as proof
    // of a difference.
    Report(Of(dialog), HeadlessOperation::ControlText, id);
    return true;
}

bool GetText(DialogWindow* dialog, int id, std::string& text) {
    HeadlessControl* control = FindControl(Of(dialog), id);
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

// Tells the control's own flag; a dialog disabled by a nested one does not make its controls read
// as disabled.
bool IsEnabled(DialogWindow* dialog, int id) {
    HeadlessControl* control = FindControl(Of(dialog), id);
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

// Records that a usable icon was given, not its pixels. An incomplete icon is ignored without a
// report.
void SetSmallIcon(DialogWindow* dialog, const IconImage& icon) {
    if (icon.width <= 0 || icon.height <= 0 || icon.pixels == nullptr || icon.palette == nullptr) {
        return;
    }
    Of(dialog).state.smallIconSet = true;
    Report(Of(dialog), HeadlessOperation::SmallIcon);
}

// Returns the timer's id, which may be 0, or -1 for a negative id or period. Setting an existing
// timer again changes its period and restarts its real-time wait from now.
int SetTimer(DialogWindow* dialog, int timerId, int periodMs) {
    if (timerId < 0 || periodMs < 0) {
        return -1;
    }
    HeadlessDialog& headless = Of(dialog);
    std::vector<HeadlessTimer>& timers = headless.state.timers;
    // Finds the first id not below the new one, which keeps the list sorted and free of
    // duplicates: with timers 1 and 5, setting 3 stops at 5 and inserts before it, while setting 5
    // stops at the same entry and updates it.
    auto timer = std::find_if(timers.begin(), timers.end(),
                              [&](const HeadlessTimer& t) { return t.id >= timerId; });
    if (timer != timers.end() && timer->id == timerId) {
        timer->periodMs = periodMs;
    } else {
        timers.insert(timer, HeadlessTimer{timerId, periodMs});
    }
    // Without real-time timers nothing gets a due time, and the timer ticks only when a test
    // thread or other caller injects it.
    if (headless.realTimeTimers) {
        headless.timerDue[timerId] = Clock::now() + std::chrono::milliseconds(periodMs);
    }
    Report(headless, HeadlessOperation::TimerSet, timerId);
    return timerId;
}

bool KillTimer(DialogWindow* dialog, int timerId) {
    HeadlessDialog& headless = Of(dialog);
    // The state lists a timer whether or not it runs in real time, so the number erased here tells
    // if it was set.
    if (std::erase_if(headless.state.timers,
                      [&](const HeadlessTimer& t) { return t.id == timerId; }) == 0) {
        return false;
    }
    headless.timerDue.erase(timerId);
    Report(headless, HeadlessOperation::TimerKilled, timerId);
    return true;
}

void SetCursor(DialogWindow* dialog, CursorShape shape) {
    Of(dialog).state.cursor = shape;
    Report(Of(dialog), HeadlessOperation::Cursor);
}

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

// Asks for an answer in place of showing a box. The dialog's own answerer takes precedence over
// the global one, and DefaultHeadlessAnswer steps in when there is neither. The answerer runs on
// the dialog's thread, so the loop serves nothing until it returns.
DialogAnswer ShowBox(DialogWindow* owner, const std::string& text, const std::string& caption,
                     MessageButtons buttons, MessageIcon icon) {
    HeadlessDialog& dialog = Of(owner);
    HeadlessAnswerer answerer = dialog.answerer;
    if (!answerer) {
        // The lock ends with this block, before the answerer is called, so the answerer may call
        // SetHeadlessAnswerer.
        std::lock_guard<std::mutex> lock(TheGlobals().mutex);
        answerer = TheGlobals().answerer;
    }
    DialogAnswer answer =
        answerer ? answerer(text, caption, buttons, icon) : DefaultHeadlessAnswer(buttons);
    // An answer the box has no button for is replaced: Yes to a box with just an Ok button becomes
    // Ok, and the record below shows Ok too.
    if (!BoxHasButton(buttons, answer)) {
        answer = DefaultHeadlessAnswer(buttons);
    }
    dialog.state.messageBoxes.push_back(HeadlessMessageBox{text, caption, buttons, icon, answer});
    Report(dialog, HeadlessOperation::MessageBoxShown);
    return answer;
}

uint32_t GetListStyle(DialogWindow* dialog, int id) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    return list != nullptr ? list->listExtendedStyle : 0;
}

bool SetListStyle(DialogWindow* dialog, int id, uint32_t styles) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    if (list == nullptr) {
        return false;
    }
    list->listExtendedStyle = styles;
    Report(Of(dialog), HeadlessOperation::ListExtendedStyle, id);
    return true;
}

bool InsertColumn(DialogWindow* dialog, int id, int index, ColumnAlign align, int width,
                  const std::string& title, int subItem) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    if (list == nullptr || index < 0 || subItem < 0) {
        return false;
    }
    // As a list view does, an index past the end appends.
    size_t at = std::min(static_cast<size_t>(index), list->columns.size());
    // Cells are stored by sub-item and not by column position, so the rows need no change when a
    // column is put in front of others.
    list->columns.insert(list->columns.begin() + static_cast<ptrdiff_t>(at),
                         HeadlessColumn{title, width, align, subItem});
    Report(Of(dialog), HeadlessOperation::ListColumnInserted, id, -1, subItem);
    return true;
}

int RowCount(DialogWindow* dialog, int id) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    return list != nullptr ? static_cast<int>(list->rows.size()) : 0;
}

// Returns the row's actual position: with three rows, index 10 appends and gives 3. The text is
// stored before the first of the two reports, so a predicate run by either already sees it.
int InsertRow(DialogWindow* dialog, int id, int index, const std::string& text) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    if (list == nullptr || index < 0) {
        return -1;
    }
    int row = std::min(index, static_cast<int>(list->rows.size()));
    HeadlessRow inserted;
    inserted.cells.push_back(text);
    list->rows.insert(list->rows.begin() + row, std::move(inserted));
    Report(Of(dialog), HeadlessOperation::ListRowInserted, id, row);
    Report(Of(dialog), HeadlessOperation::ListCellText, id, row, 0);
    return row;
}

bool SetCellText(DialogWindow* dialog, int id, int row, int subItem, const std::string& text) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    HeadlessRow* target = FindRow(list, row);
    // A row can only come from an existing list, so list is not null in the second test. That test
    // also turns away negative sub-items, as InsertColumn lets none in.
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
    // A cell that was never set reads as empty and still counts as success; only a missing list or
    // row or a negative sub-item fails, and then text is left as it was.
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
    list->rows.clear();
    Report(Of(dialog), HeadlessOperation::ListRowsDeleted, id);
    return true;
}

int NextSelectedRow(DialogWindow* dialog, int id, int start) {
    HeadlessControl* list = FindControl(Of(dialog), id, ControlClass::ListView);
    if (list == nullptr) {
        return -1;
    }
    // The search starts after the given row, so -1 starts at the top and each result can be passed
    // back in. With rows 1 and 3 selected, the calls give 1, then 3, then -1.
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
    int position = static_cast<int>(combo->comboItems.size()) - 1;
    Report(Of(dialog), HeadlessOperation::ComboItemAdded, id, position);
    return position;
}

bool SelectComboItem(DialogWindow* dialog, int id, int index) {
    HeadlessControl* combo = FindControl(Of(dialog), id, ControlClass::ComboBox);
    // An index of -1 is valid and clears the selection; with three items the range is -1 to 2.
    if (combo == nullptr || index < -1 || index >= static_cast<int>(combo->comboItems.size())) {
        return false;
    }
    combo->comboSelection = index;
    Report(Of(dialog), HeadlessOperation::ComboSelection, id, index);
    return true;
}

int ComboSelection(DialogWindow* dialog, int id) {
    HeadlessControl* combo = FindControl(Of(dialog), id, ControlClass::ComboBox);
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

// ---- Injected messages

// Carries handle over to the dialog's thread as a message and waits until it was handled, or
// until the procedure started a modal dialog while handling it. On the dialog's own thread the
// message is handled at once. Returns what handle returned, 0 once the dialog has ended.
int Inject(DialogWindow* dialog, std::function<int(HeadlessDialog&)> handle) {
    HeadlessDialog* headless = AsHeadless(dialog);
    if (headless == nullptr) {
        return 0;
    }
    // Waiting here would block the very loop that has to deliver the message, so it is not queued.
    if (OnOwnThread(*headless)) {
        int result = 0;
        CallOnDialogThread(headless, [&] {
            if (!headless->endRequested) {
                result = handle(*headless);
            }
        });
        return result;
    }

    auto delivery = std::make_shared<Delivery>();
    delivery->dialog = headless;
    // The call only puts the message in the queue. Running handle inside the call would hold the
    // injecting thread until handle returned, with no early release when the procedure opens a
    // dialog. The message keeps a copy of handle, since this frame may be gone while it still
    // runs.
    bool queued = CallOnDialogThread(headless, [&] {
        headless->injected.push_back(
            InjectedMessage{[headless, handle] { return handle(*headless); }, delivery});
    });
    if (!queued) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(headless->callMutex);
    headless->callFinished.wait(lock, [&] { return delivery->done; });
    return delivery->result;
}

}  // namespace

// There is one table for the whole process, and its address is what AsHeadless compares to
// recognise a headless dialog.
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
        .addComboString = AddComboItem,
        .setComboSelection = SelectComboItem,
        .getComboSelection = ComboSelection,
        .setProgressPosition = SetProgress,
    };
    return backend;
}

// Returns a copy made on the dialog's thread, so it never mixes the state before and after a
// change. A null dialog or one of another backend gives a default state.
HeadlessDialogState GetHeadlessDialogState(DialogWindow* dialog) {
    HeadlessDialog* headless = AsHeadless(dialog);
    if (headless == nullptr) {
        return {};
    }
    HeadlessDialogState copy;
    if (!CallOnDialogThread(headless, [&] { copy = headless->state; })) {
        // Ended: nothing writes the state any more, and the lock makes its last writes visible.
        std::lock_guard<std::mutex> lock(headless->callMutex);
        copy = headless->state;
    }
    return copy;
}

// The result points into the given state, so the caller has to keep that state alive while using
// it.
const HeadlessControl* FindHeadlessControl(const HeadlessDialogState& state, int id) {
    if (id == -1) {
        return nullptr;
    }
    auto control = std::find_if(state.controls.begin(), state.controls.end(),
                                [&](const HeadlessControl& c) { return c.id == id; });
    return control != state.controls.end() ? &*control : nullptr;
}

// True means that the command reached the procedure, whatever the procedure returned. The dialog
// must be enabled, and so must the control, which has to be a button.
bool InjectHeadlessCommand(DialogWindow* dialog, int id) {
    return Inject(dialog, [id](HeadlessDialog& headless) {
               if (!headless.state.enabled) {
                   return 0;
               }
               if (HeadlessControl* control = FindControl(headless, id)) {
                   if (control->controlClass != ControlClass::Button || !control->enabled) {
                       return 0;
                   }
               } else if (id != CommandOk && id != CommandCancel) {
                   // The Ok and Cancel commands need no control of their own, but if one has that
                   // id, the checks above apply to it.
                   return 0;
               }
               DialogEvent event = Event(DialogMessage::Command);
               event.id = id;
               Dispatch(headless, event);
               return 1;
           }) != 0;
}

// Needs an existing control but ignores whether it or the dialog is enabled.
bool InjectHeadlessNotify(DialogWindow* dialog, int id, int code) {
    return Inject(dialog, [id, code](HeadlessDialog& headless) {
               if (FindControl(headless, id) == nullptr) {
                   return 0;
               }
               DialogEvent event = Event(DialogMessage::Notify);
               event.id = id;
               event.code = code;
               Dispatch(headless, event);
               return 1;
           }) != 0;
}

bool InjectHeadlessDrop(DialogWindow* dialog, const std::vector<std::string>& paths) {
    // The paths are captured by value, because the caller may be released while the procedure is
    // still handling the drop.
    return Inject(dialog, [paths](HeadlessDialog& headless) {
               if (!headless.state.enabled || !headless.state.dropsAccepted) {
                   return 0;
               }
               DialogEvent event = Event(DialogMessage::DropFiles);
               event.droppedPaths = paths;
               Dispatch(headless, event);
               return 1;
           }) != 0;
}

// Makes rows the complete selection: rows not named are deselected, duplicates do no harm and an
// empty list clears everything. With rows 0 and 1 selected, asking for 1 and 3 notifies the
// procedure twice, for row 0 and for row 3.
bool SelectHeadlessListRows(DialogWindow* dialog, int id, const std::vector<int>& rows) {
    return Inject(dialog, [id, rows](HeadlessDialog& headless) {
               HeadlessControl* list = FindControl(headless, id, ControlClass::ListView);
               if (!headless.state.enabled || list == nullptr || !list->enabled) {
                   return 0;
               }
               std::vector<bool> wanted(list->rows.size(), false);
               for (int row : rows) {
                   if (FindRow(list, row) == nullptr) {
                       // All indexes are checked before any row changes, so one bad index leaves
                       // the selection untouched.
                       return 0;
                   }
                   wanted[static_cast<size_t>(row)] = true;
               }
               for (size_t row = 0; row < wanted.size(); ++row) {
                   // The procedure may change the list while it handles a notification.
                   HeadlessRow* target = FindRow(list, static_cast<int>(row));
                   if (target == nullptr) {
                       break;
                   }
                   if (target->selected == wanted[row]) {
                       continue;
                   }
                   target->selected = wanted[row];
                   Report(headless, HeadlessOperation::ListSelection, id, static_cast<int>(row));
                   DialogEvent event = Event(DialogMessage::Notify);
                   event.id = id;
                   event.code = ListItemChanged;
                   Dispatch(headless, event);
               }
               return 1;
           }) != 0;
}

// Ticks the timer regardless of its period and leaves a real-time due time unchanged. Timers also
// tick in a dialog that is disabled by a nested one.
bool InjectHeadlessTimer(DialogWindow* dialog, int timerId) {
    return Inject(dialog, [timerId](HeadlessDialog& headless) {
               const std::vector<HeadlessTimer>& timers = headless.state.timers;
               if (std::none_of(timers.begin(), timers.end(),
                                [&](const HeadlessTimer& t) { return t.id == timerId; })) {
                   return 0;
               }
               DeliverTimer(headless, timerId);
               return 1;
           }) != 0;
}

// Ticks each timer set at the start once, in order of id, and counts the ticks. If the tick of
// timer 1 kills timer 2 out of three, the result is 2; a timer first set during the ticks has to
// wait for the next call.
int FireHeadlessTimers(DialogWindow* dialog) {
    return Inject(dialog, [](HeadlessDialog& headless) {
        std::vector<int> ids;
        for (const HeadlessTimer& timer : headless.state.timers) {
            ids.push_back(timer.id);
        }
        int ticks = 0;
        for (int id : ids) {
            const std::vector<HeadlessTimer>& timers = headless.state.timers;
            bool stillSet = std::any_of(timers.begin(), timers.end(),
                                        [&](const HeadlessTimer& t) { return t.id == id; });
            if (stillSet && !headless.endRequested) {
                DeliverTimer(headless, id);
                ++ticks;
            }
        }
        return ticks;
    });
}

void SetHeadlessRealTimeTimers(bool on) {
    TheGlobals().realTimeTimers.store(on, std::memory_order_relaxed);
}

// An empty answerer removes the global one, and boxes then get the default answer unless their
// dialog has an answerer of its own.
void SetHeadlessAnswerer(HeadlessAnswerer answerer) {
    std::lock_guard<std::mutex> lock(TheGlobals().mutex);
    TheGlobals().answerer = std::move(answerer);
}

// Set on the dialog's thread, which is where ShowBox reads it. Returns false if the dialog is not
// headless or has ended.
bool SetHeadlessDialogAnswerer(DialogWindow* dialog, HeadlessAnswerer answerer) {
    HeadlessDialog* headless = AsHeadless(dialog);
    return headless != nullptr &&
           CallOnDialogThread(headless, [&] { headless->answerer = std::move(answerer); });
}

// BoxHasButton accepts each of these answers for its buttons, so ShowBox can fall back on them
// without a further check.
DialogAnswer DefaultHeadlessAnswer(MessageButtons buttons) {
    return buttons == MessageButtons::Ok ? DialogAnswer::Ok : DialogAnswer::Cancel;
}

void SetHeadlessObserver(HeadlessObserver observer) {
    std::lock_guard<std::mutex> lock(TheGlobals().mutex);
    TheGlobals().observer = std::move(observer);
}

// Adds to the global observer and does not replace it: Report calls both.
bool SetHeadlessDialogObserver(DialogWindow* dialog, HeadlessObserver observer) {
    HeadlessDialog* headless = AsHeadless(dialog);
    return headless != nullptr &&
           CallOnDialogThread(headless, [&] { headless->observer = std::move(observer); });
}

DialogWindow* WaitForHeadlessDialog(std::string_view name, int timeoutMs) {
    Globals& globals = TheGlobals();
    std::unique_lock<std::mutex> lock(globals.registryMutex);
    HeadlessDialog* found = nullptr;
    globals.registryChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Searches from the newest, so a nested dialog wins over an outer one of the same name.
        // The name is set before registration and never changes, so it can be read here without a
        // call to the dialog's thread.
        auto open = std::find_if(globals.openDialogs.rbegin(), globals.openDialogs.rend(),
                                 [&](const HeadlessDialog* d) { return d->state.name == name; });
        found = open != globals.openDialogs.rend() ? *open : nullptr;
        return found != nullptr;
    });
    // Null after the timeout. The lock is released on return, so the dialog may end at any moment
    // after that.
    return found;
}

bool WaitForHeadlessDialogEnd(DialogWindow* dialog, int timeoutMs) {
    if (dialog == nullptr) {
        return true;
    }
    std::unique_lock<std::mutex> lock(dialog->callMutex);
    if (OnOwnThread(*dialog)) {
        return dialog->ended;  // it cannot end while its own thread waits
    }
    return dialog->callFinished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&] { return dialog->ended; });
}

bool WaitForHeadlessState(DialogWindow* dialog,
                          std::function<bool(const HeadlessDialogState& state)> predicate,
                          int timeoutMs) {
    HeadlessDialog* headless = AsHeadless(dialog);
    if (headless == nullptr || !predicate) {
        return false;
    }
    // Only the present state is tested, because blocking this thread would stop the loop that
    // brings about changes.
    if (OnOwnThread(*headless)) {
        bool holds = false;
        CallOnDialogThread(headless, [&] { holds = predicate(headless->state); });
        return holds;
    }

    auto waiter = std::make_shared<StateWaiter>();
    waiter->predicate = std::move(predicate);
    bool holds = false;
    // Testing and joining the waiters happen in one call on the dialog's thread, so no change can
    // slip in between and go unnoticed. If the dialog has ended, the call does not run and holds
    // stays false.
    bool open = CallOnDialogThread(headless, [&] {
        holds = waiter->predicate(headless->state);
        if (!holds) {
            headless->waiters.push_back(waiter);
        }
    });
    if (!open || holds) {
        return holds;
    }

    std::unique_lock<std::mutex> lock(headless->callMutex);
    if (headless->callFinished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [&] { return waiter->done; })) {
        return waiter->satisfied;
    }
    lock.unlock();
    // The predicate may refer to the caller's frame: make sure it is never called again.
    CallOnDialogThread(headless, [&] { std::erase(headless->waiters, waiter); });
    lock.lock();
    // The predicate may have come true between the timeout and the removal, and that still counts
    // as success.
    return waiter->done && waiter->satisfied;
}
