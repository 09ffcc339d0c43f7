// Inside the headless backend: its record of a running dialog, the loop that a thread's dialogs
// share, and what its files share. The loop and the waits are in headless_dialog_loop.cpp, the
// controls' state and its read-backs in headless_dialog_state.cpp, and what a user or the system
// does in headless_dialog_input.cpp.
#pragma once

#include "platform/dialog_backend.h"
#include "platform/headless/headless_dialog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// In a namespace of their own, so that these plain names never clash with another library's.
namespace headless_internal {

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
    std::shared_ptr<Delivery> delivery;
};

struct StateWaiter {
    std::function<bool(const HeadlessDialogState&)> predicate;
    bool done = false;  // guarded by the dialog's callMutex
    bool satisfied = false;
};

// One thread's modal loop. Every headless dialog running on the thread shares it, so that the
// loop of a nested dialog also serves the dialogs below it and any of them can wake it.
struct ThreadLoop {
    std::mutex mutex;
    std::condition_variable wakeup;
    bool woken = false;  // guarded by mutex
    std::atomic<bool> wokenSoon{false};  // the same news, looked at before sleeping

    // Only on the loop's own thread.
    std::vector<HeadlessDialog*> running;               // outermost first
    std::vector<std::shared_ptr<Delivery>> delivering;  // messages whose procedure call runs
};

struct HeadlessDialog : DialogWindow {
    // Written only on the dialog's thread and only until the dialog has ended.
    HeadlessDialogState state;
    DialogProc proc = nullptr;
    std::shared_ptr<ThreadLoop> loop;  // set before the dialog is seen, then never changed
    bool realTimeTimers = false;

    // Only on the dialog's thread. (The loop ends once the shared endRequested is set.)
    int result = 0;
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
    HeadlessMenuChooser menuChooser;  // guarded by mutex
    HeadlessSaveFileChooser saveFileChooser;  // guarded by mutex
    HeadlessObserver observer;  // guarded by mutex
    std::atomic<bool> realTimeTimers{false};
    std::atomic<bool> callsWait{false};

    std::mutex registryMutex;
    std::condition_variable registryChanged;
    std::vector<HeadlessDialog*> openDialogs;  // guarded by registryMutex, in opening order
};

inline Globals& TheGlobals() {
    static auto* globals = new Globals();
    return *globals;
}

inline HeadlessDialog* AsHeadless(DialogWindow* dialog) {
    if (dialog == nullptr || dialog->backend != &HeadlessDialogBackend()) {
        return nullptr;
    }
    return static_cast<HeadlessDialog*>(dialog);
}

inline HeadlessDialog& Of(DialogWindow* dialog) { return static_cast<HeadlessDialog&>(*dialog); }

inline bool OnOwnThread(const DialogWindow& dialog) {
    return std::this_thread::get_id() == dialog.thread;
}

// ---- The loop (headless_dialog_loop.cpp)

int RunModal(const DialogTemplate& dialogTemplate, DialogWindow* owner, DialogProc proc,
             intptr_t initParam);
void Wake(DialogWindow* dialog);
void EndDialog(DialogWindow* dialog, int result);

DialogEvent Event(DialogMessage message);
bool Dispatch(HeadlessDialog& dialog, const DialogEvent& event);
void DeliverTimer(HeadlessDialog& dialog, int timerId);
void FinishWaiter(HeadlessDialog& dialog, StateWaiter& waiter, bool satisfied);

// ---- The state (headless_dialog_state.cpp)

// Tells the observers and the waiters of a change; on the dialog's thread.
void Report(HeadlessDialog& dialog, HeadlessOperation operation, int id = -1, int row = -1,
            int subItem = -1);
HeadlessControl* FindControl(HeadlessDialog& dialog, int id);  // -1 finds nothing
HeadlessControl* FindControl(HeadlessDialog& dialog, int id, ControlClass controlClass);
HeadlessRow* FindRow(HeadlessControl* list, int row);  // nullptr for no row of that list
void SetDialogEnabled(HeadlessDialog& dialog, bool enabled);

}  // namespace headless_internal
