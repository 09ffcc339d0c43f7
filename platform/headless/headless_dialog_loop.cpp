// The headless dialogs' modal loop: a dialog's life from RunModalDialog to its end, the
// delivery of queued calls, injected messages and real-time ticks, and waiting for a state.
#include "platform/headless/headless_dialog_window.h"

#include <algorithm>
#include <optional>

using namespace headless_internal;

// ---- Delivering messages to the procedure

namespace headless_internal {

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

}  // namespace headless_internal

namespace {

void CompleteDelivery(Delivery& delivery, int result) {
    {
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
    loop.delivering.push_back(message.delivery);
    int result = message.handle();
    loop.delivering.pop_back();
    CompleteDelivery(*message.delivery, result);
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

void FireDueTimers(ThreadLoop& loop, const HeadlessDialog& innermost) {
    for (size_t i = 0; i < loop.running.size() && !innermost.endRequested; ++i) {
        HeadlessDialog& dialog = *loop.running[i];
        std::vector<int> due;
        Clock::time_point now = Clock::now();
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
        while (!innermost.endRequested && !dialog.endRequested && !dialog.injected.empty()) {
            InjectedMessage message = std::move(dialog.injected.front());
            dialog.injected.pop_front();
            DeliverInjected(loop, message);
        }
    }
}

// A worker streaming a job into the dialog makes its calls a few microseconds apart: looking
// for the next one for a while costs less than falling asleep and being woken for each. Not on
// a single core, where looking would only keep the caller from running.
void LookForWakeBriefly(ThreadLoop& loop) {
    static const bool worthIt = std::thread::hardware_concurrency() > 1;
    if (!worthIt) {
        return;
    }
    const auto until = Clock::now() + std::chrono::microseconds(100);
    while (!loop.wokenSoon.load(std::memory_order_relaxed) && Clock::now() < until) {
    }
}

void SleepUntilWoken(ThreadLoop& loop, std::optional<Clock::time_point> due) {
    std::unique_lock<std::mutex> lock(loop.mutex);
    if (due) {
        loop.wakeup.wait_until(lock, *due, [&] { return loop.woken; });
    } else {
        loop.wakeup.wait(lock, [&] { return loop.woken; });
    }
    loop.woken = false;
    loop.wokenSoon.store(false, std::memory_order_relaxed);
}

void RunLoop(HeadlessDialog& dialog) {
    ThreadLoop& loop = *dialog.loop;
    for (;;) {
        Serve(loop, dialog);
        if (!dialog.endRequested) {
            FireDueTimers(loop, dialog);
        }
        if (dialog.endRequested) {
            return;
        }
        LookForWakeBriefly(loop);
        SleepUntilWoken(loop, EarliestTimerDue(loop));
    }
}

std::shared_ptr<ThreadLoop> LoopOfThisThread() {
    thread_local std::shared_ptr<ThreadLoop> loop = std::make_shared<ThreadLoop>();
    return loop;
}

void Register(HeadlessDialog& dialog) {
    Globals& globals = TheGlobals();
    {
        std::lock_guard<std::mutex> lock(globals.registryMutex);
        globals.openDialogs.push_back(&dialog);
    }
    globals.registryChanged.notify_all();
}

void Unregister(HeadlessDialog& dialog) {
    Globals& globals = TheGlobals();
    std::lock_guard<std::mutex> lock(globals.registryMutex);
    std::erase(globals.openDialogs, &dialog);
}

}  // namespace

namespace headless_internal {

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
    made->realTimeTimers = TheGlobals().realTimeTimers.load(std::memory_order_relaxed);
    made->callsWait = TheGlobals().callsWait.load(std::memory_order_relaxed);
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
    HeadlessDialog& dialog = static_cast<HeadlessDialog&>(*AdoptDialogWindow(std::move(made)));
    ThreadLoop& loop = *dialog.loop;

    HeadlessDialog* headlessOwner = AsHeadless(owner);
    if (headlessOwner != nullptr) {
        CallOnDialogThread(headlessOwner, [&] { SetDialogEnabled(*headlessOwner, false); });
    }
    // Whoever injected the message that brought us here goes on now, to drive this dialog.
    for (const std::shared_ptr<Delivery>& delivery : loop.delivering) {
        CompleteDelivery(*delivery, 1);
    }

    loop.running.push_back(&dialog);
    Report(dialog, HeadlessOperation::DialogOpened);
    DialogEvent init = Event(DialogMessage::Init);
    init.initParam = initParam;
    Dispatch(dialog, init);
    if (!dialog.endRequested) {
        Register(dialog);
    }

    RunLoop(dialog);

    loop.running.pop_back();
    Unregister(dialog);
    // Nothing queued for the dialog reaches it any more; release whoever waits for it.
    for (InjectedMessage& message : dialog.injected) {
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
    loop.wokenSoon.store(true, std::memory_order_relaxed);
    loop.wakeup.notify_one();
}

void EndDialog(DialogWindow* dialog, int result) {
    HeadlessDialog& headless = Of(dialog);
    headless.endRequested = true;  // set already when the call came through EndModalDialog
    headless.result = result;
}

// ---- Waiting

void FinishWaiter(HeadlessDialog& dialog, StateWaiter& waiter, bool satisfied) {
    {
        std::lock_guard<std::mutex> lock(dialog.callMutex);
        waiter.done = true;
        waiter.satisfied = satisfied;
    }
    dialog.callFinished.notify_all();
}

}  // namespace headless_internal

void SetHeadlessRealTimeTimers(bool on) {
    TheGlobals().realTimeTimers.store(on, std::memory_order_relaxed);
}

void SetHeadlessCallsWait(bool on) { TheGlobals().callsWait.store(on, std::memory_order_relaxed); }


DialogWindow* WaitForHeadlessDialog(std::string_view name, int timeoutMs) {
    Globals& globals = TheGlobals();
    std::unique_lock<std::mutex> lock(globals.registryMutex);
    HeadlessDialog* found = nullptr;
    globals.registryChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        auto open = std::find_if(globals.openDialogs.rbegin(), globals.openDialogs.rend(),
                                 [&](const HeadlessDialog* d) { return d->state.name == name; });
        found = open != globals.openDialogs.rend() ? *open : nullptr;
        return found != nullptr;
    });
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
    if (OnOwnThread(*headless)) {
        bool holds = false;
        CallOnDialogThread(headless, [&] { holds = predicate(headless->state); });
        return holds;
    }

    auto waiter = std::make_shared<StateWaiter>();
    waiter->predicate = std::move(predicate);
    bool holds = false;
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
    return waiter->done && waiter->satisfied;
}
