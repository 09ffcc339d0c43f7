/*
 * Carries each operation on a dialog over to the thread that runs it and hands the answer back.
 * The public functions below wrap one backend operation in a lambda and pass it to OnDialog, which
 * waits, or to PostOnDialog, which normally does not. From another thread both end in Enqueue,
 * which puts the call in the dialog's queue; DrainDialogCalls takes the calls out in order on the
 * dialog's thread and releases whoever waits. CloseDialogCalls ends this: it marks the dialog
 * ended, drops what is queued and frees the waiters. The queue and its flags are guarded by the
 * dialog's callMutex, which is not held while work runs.
 */
#include "platform/dialog.h"

#include "platform/dialog_backend.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Deliberately never destroyed: a detached worker may still hold a handle while the process
// runs its exit handlers.
std::vector<std::unique_ptr<DialogWindow>>& AdoptedDialogs() {
    static auto* dialogs = new std::vector<std::unique_ptr<DialogWindow>>();
    return *dialogs;
}
// Guards the list of adopted dialogs only; the state inside a dialog has its own callMutex.
std::mutex adoptedDialogsMutex;

// Carries one backend operation over to the dialog's thread; fallback is the answer when the
// dialog is missing or has ended.
template <class Result, class Operation>
Result OnDialog(DialogWindow* dialog, Result fallback, Operation operation) {
    // Keeps fallback unless the operation really runs, so a call dropped by CloseDialogCalls
    // answers the same as one on a missing dialog.
    Result result = fallback;
    if (dialog != nullptr) {
        CallOnDialogThread(dialog, [&] { result = operation(*dialog->backend); });
    }
    return result;
}

// The overload for operations without an answer. Capturing by reference is sound here as above,
// because CallOnDialogThread returns only once the work has run or can no longer run.
template <class Operation>
void OnDialog(DialogWindow* dialog, Operation operation) {
    if (dialog != nullptr) {
        CallOnDialogThread(dialog, [&] { operation(*dialog->backend); });
    }
}

// For the operations whose answer nobody needs: from another thread the operation is posted
// and the answer is true once it is queued; on the dialog's thread it runs at once and gives
// the backend's own answer.
template <class Operation>
bool PostOnDialog(DialogWindow* dialog, Operation operation) {
    if (dialog == nullptr) {
        return false;
    }
    // With callsWait set, even the posted operations wait and give the backend's own answer, as
    // they do on the dialog's thread.
    if (std::this_thread::get_id() == dialog->thread || dialog->callsWait) {
        return OnDialog(dialog, false, operation);
    }
    // The closure holds the operation by value, since the caller's frame may be gone when it runs.
    // For the same reason operations passed to PostOnDialog must capture by value, never by
    // reference.
    return PostToDialogThread(
        dialog, [dialog, operation = std::move(operation)] { operation(*dialog->backend); });
}

// Queues call behind the others, with a wake-up unless one is on its way already.
bool Enqueue(DialogWindow* dialog, QueuedDialogCall call) {
    bool wake = false;
    {
        // The ended check and the push share one lock with CloseDialogCalls, so no call can slip
        // into the queue after it was emptied and leave its caller waiting for good.
        std::lock_guard<std::mutex> lock(dialog->callMutex);
        if (dialog->ended) {
            return false;
        }
        dialog->pendingCalls.push_back(std::move(call));
        // The first call finds wakePending false and sends the wake-up; a second one queued before
        // the drain starts finds it true and sends none, as the drain to come will take both.
        wake = !std::exchange(dialog->wakePending, true);
    }
    if (wake) {
        dialog->backend->wake(dialog);
    }
    return true;
}

// Most calls are carried out within microseconds, and a sleeping caller takes tens of them to
// wake up again on a busy machine: so the caller first looks for a while before it sleeps. Not
// on a single core, where looking would only keep the dialog's thread from running.
bool WaitBriefly(const PendingDialogCall& waiter) {
    // hardware_concurrency may return 0 when the count is unknown; that counts as a single core
    // and the caller sleeps straight away.
    static const bool worthIt = std::thread::hardware_concurrency() > 1;
    if (!worthIt) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    // The acquire pairs with the release store of done, so once true is seen here, ran and
    // everything the work wrote are visible without taking the mutex.
    while (!waiter.done.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
    }
    return true;
}

// Queues work for the dialog's thread and waits until it has run or been released.
bool WaitForDialogThread(DialogWindow* dialog, const std::function<void()>& work) {
    // The caller's frame, and so work, lives until the call has run or been released.
    PendingDialogCall waiter;
    // std::cref queues a reference rather than a copy of the function, which holds only because
    // this frame does not return before done is set.
    if (!Enqueue(dialog, QueuedDialogCall{std::cref(work), &waiter})) {
        return false;
    }
    if (WaitBriefly(waiter)) {
        return waiter.ran;
    }
    std::unique_lock<std::mutex> lock(dialog->callMutex);
    // Relaxed is enough because done is set under callMutex, which is held whenever this predicate
    // is tested. A call finished between the brief look and the lock is seen at the first test, so
    // its notification cannot be missed.
    dialog->callFinished.wait(lock, [&] { return waiter.done.load(std::memory_order_relaxed); });
    return waiter.ran;
}

}  // namespace

DialogWindow* AdoptDialogWindow(std::unique_ptr<DialogWindow> dialog) {
    std::lock_guard<std::mutex> lock(adoptedDialogsMutex);
    AdoptedDialogs().push_back(std::move(dialog));
    // The pointer stays good when the vector grows, because only the unique_ptrs move, not the
    // windows they own.
    return AdoptedDialogs().back().get();
}

// The dialog must not be null. On the dialog's own thread the work runs directly, ahead of
// whatever is still queued: queueing it and waiting would block the very thread that has to drain
// the queue. The result is false when the work did not run.
bool CallOnDialogThread(DialogWindow* dialog, const std::function<void()>& work) {
    if (std::this_thread::get_id() == dialog->thread) {
        if (IsDialogEnded(dialog)) {
            return false;
        }
        work();
        return true;
    }
    return WaitForDialogThread(dialog, work);
}

bool PostToDialogThread(DialogWindow* dialog, std::function<void()> work) {
    if (std::this_thread::get_id() == dialog->thread) {
        if (IsDialogEnded(dialog)) {
            return false;
        }
        work();
        return true;
    }
    // Without a waiter nobody is told when the call has run, so the queue owns the work outright.
    return Enqueue(dialog, QueuedDialogCall{std::move(work), nullptr});
}

// Runs queued calls until the queue is empty or the deadline has passed; time_point::max() means
// no limit. The deadline is tested before each call, never during one, so a long call can overrun
// it, and a deadline already past runs none.
void DrainDialogCalls(DialogWindow* dialog, std::chrono::steady_clock::time_point deadline) {
    const bool timed = deadline != std::chrono::steady_clock::time_point::max();
    {
        std::lock_guard<std::mutex> lock(dialog->callMutex);
        dialog->wakePending = false;  // what is queued from now on asks for a wake-up again
    }
    for (;;) {
        QueuedDialogCall call;
        {
            std::unique_lock<std::mutex> lock(dialog->callMutex);
            if (dialog->pendingCalls.empty()) {
                return;
            }
            if (timed && std::chrono::steady_clock::now() >= deadline) {
                // The calls left over need another drain, and the wake-up that led to this one is
                // spent. If a call queued meanwhile has set wakePending, its wake-up serves for
                // them too.
                const bool wake = !std::exchange(dialog->wakePending, true);
                lock.unlock();
                if (wake) {
                    dialog->backend->wake(dialog);
                }
                return;
            }
            // The call leaves the queue before it runs, so a nested drain cannot run it a second
            // time, and CloseDialogCalls, if the work itself leads there, does not count it among
            // the dropped ones.
            call = std::move(dialog->pendingCalls.front());
            dialog->pendingCalls.pop_front();
        }
        // The work may run a nested loop (a message box) that drains further calls.
        call.work();
        if (call.waiter != nullptr) {
            std::lock_guard<std::mutex> lock(dialog->callMutex);
            // ran must be set before done: a caller in WaitBriefly may return as soon as it sees
            // done, and its waiter is gone with its frame. Nothing may touch call.waiter after
            // that store; the notification uses the dialog's own condition variable.
            call.waiter->ran = true;
            call.waiter->done.store(true, std::memory_order_release);
            dialog->callFinished.notify_all();
        }
    }
}

void CloseDialogCalls(DialogWindow* dialog) {
    std::deque<QueuedDialogCall> dropped;
    {
        std::lock_guard<std::mutex> lock(dialog->callMutex);
        dialog->ended = true;
        for (QueuedDialogCall& call : dialog->pendingCalls) {
            // done without ran tells the waiting caller that its work was dropped, so
            // CallOnDialogThread returns false.
            if (call.waiter != nullptr) {
                call.waiter->done.store(true, std::memory_order_release);
            }
        }
        // The swap moves the calls to a variable declared outside the locked block, so their
        // destructors run after the mutex is released. Their waiter pointers may dangle by then
        // and are not used again.
        dropped.swap(dialog->pendingCalls);
        dialog->callFinished.notify_all();
    }
    // Posted calls own their texts; they go here, outside the lock.
}

int RunModalDialog(const DialogBackend& backend, const DialogTemplate& dialogTemplate,
                   DialogWindow* owner, DialogProc proc, intptr_t initParam) {
    return backend.runModal(dialogTemplate, owner, proc, initParam);
}

const DialogBackend& BackendOf(const DialogWindow* dialog) { return *dialog->backend; }

void EndModalDialog(DialogWindow* dialog, int result) {
    OnDialog(dialog, [&](const DialogBackend& b) {
        // A dialog is over once it was asked to end, though its loop may still be running.
        if (!dialog->endRequested) {
            // Set before the backend is called, so a repeated request is ignored and the first
            // result stands: after results 1 and then 2, only 1 reaches endDialog. The flag is
            // tested and set on the dialog's thread, so it needs no lock here.
            dialog->endRequested = true;
            b.endDialog(dialog, result);
        }
    });
}

bool IsDialogEnded(DialogWindow* dialog) {
    if (dialog == nullptr) {
        return true;
    }
    // callMutex is not recursive, so this must not be called by code that already holds it.
    std::lock_guard<std::mutex> lock(dialog->callMutex);
    return dialog->ended;
}

void WaitForDialogCalls(DialogWindow* dialog) {
    // An operation that does nothing still takes its place at the end of the queue, and the caller
    // waits until its turn has come.
    OnDialog(dialog, [](const DialogBackend&) {});
}

bool RunOnDialogThread(DialogWindow* dialog, void (*work)(DialogWindow* dialog)) {
    // The null test has to come first, because CallOnDialogThread reads the dialog's thread at
    // once.
    return dialog != nullptr && CallOnDialogThread(dialog, [&] { work(dialog); });
}

bool SetControlText(DialogWindow* dialog, int id, std::string_view text) {
    std::string owned(text);
    return OnDialog(dialog, false,
                    [&](const DialogBackend& b) { return b.setControlText(dialog, id, owned); });
}

std::string GetControlText(DialogWindow* dialog, int id) {
    std::string text;
    OnDialog(dialog, [&](const DialogBackend& b) {
        if (!b.getControlText(dialog, id, text)) {
            // Discards whatever a failed read may have left in text, so failure gives an empty
            // string.
            text.clear();
        }
    });
    return text;
}

bool SetControlNumber(DialogWindow* dialog, int id, unsigned value) {
    // The number is turned into text on the calling thread and the closure owns it, since it may
    // run after this function has returned.
    return PostOnDialog(dialog, [dialog, id, text = std::to_string(value)](const DialogBackend& b) {
        return b.setControlText(dialog, id, text);
    });
}

bool EnableControl(DialogWindow* dialog, int id, bool enable) {
    return PostOnDialog(dialog, [dialog, id, enable](const DialogBackend& b) {
        return b.enableControl(dialog, id, enable);
    });
}

bool IsControlEnabled(DialogWindow* dialog, int id) {
    return OnDialog(dialog, false,
                    [&](const DialogBackend& b) { return b.isControlEnabled(dialog, id); });
}

void AcceptDroppedFiles(DialogWindow* dialog, bool accept) {
    OnDialog(dialog, [&](const DialogBackend& b) { b.acceptDrops(dialog, accept); });
}

void SetDialogTitle(DialogWindow* dialog, std::string_view title) {
    std::string owned(title);
    OnDialog(dialog, [&](const DialogBackend& b) { b.setTitle(dialog, owned); });
}

void SetDialogSmallIcon(DialogWindow* dialog, const IconImage& icon) {
    OnDialog(dialog, [&](const DialogBackend& b) { b.setSmallIcon(dialog, icon); });
}

int SetDialogTimer(DialogWindow* dialog, int timerId, int periodMs) {
    return OnDialog(dialog, -1,
                    [&](const DialogBackend& b) { return b.setTimer(dialog, timerId, periodMs); });
}

bool KillDialogTimer(DialogWindow* dialog, int timerId) {
    return OnDialog(dialog, false,
                    [&](const DialogBackend& b) { return b.killTimer(dialog, timerId); });
}

void SetDialogCursor(DialogWindow* dialog, CursorShape shape) {
    OnDialog(dialog, [&](const DialogBackend& b) { b.setCursor(dialog, shape); });
}

DialogAnswer ShowMessageBox(DialogWindow* owner, std::string_view text, std::string_view caption,
                            MessageButtons buttons, MessageIcon icon) {
    std::string ownedText(text);
    std::string ownedCaption(caption);
    DialogAnswer answer = DialogAnswer::None;
    if (owner == nullptr) {
        return answer;
    }
    auto ask = [&] {
        answer = owner->backend->messageBox(owner, ownedText, ownedCaption, buttons, icon);
    };
    // When the owner has ended, ask does not run and the answer stays None.
    CallOnDialogThread(owner, ask);
    return answer;
}

uint32_t GetListExtendedStyle(DialogWindow* dialog, int id) {
    // 0 also stands for a missing or ended dialog, so the caller cannot tell that from a list
    // without extended styles.
    return OnDialog(dialog, 0u,
                    [&](const DialogBackend& b) { return b.getListExtendedStyle(dialog, id); });
}

bool SetListExtendedStyle(DialogWindow* dialog, int id, uint32_t styles) {
    return OnDialog(dialog, false, [&](const DialogBackend& b) {
        return b.setListExtendedStyle(dialog, id, styles);
    });
}

bool InsertListColumn(DialogWindow* dialog, int id, int index, ColumnAlign align, int width,
                      std::string_view title, int subItem) {
    std::string owned(title);
    return OnDialog(dialog, false, [&](const DialogBackend& b) {
        return b.insertListColumn(dialog, id, index, align, width, owned, subItem);
    });
}

int GetListRowCount(DialogWindow* dialog, int id) {
    return OnDialog(dialog, 0,
                    [&](const DialogBackend& b) { return b.getListRowCount(dialog, id); });
}

int InsertListRow(DialogWindow* dialog, int id, int index, std::string_view text) {
    std::string owned(text);
    return OnDialog(dialog, -1, [&](const DialogBackend& b) {
        return b.insertListRow(dialog, id, index, owned);
    });
}

bool SetListCellText(DialogWindow* dialog, int id, int row, int subItem, std::string_view text) {
    return PostOnDialog(dialog, [dialog, id, row, subItem,
                                 owned = std::string(text)](const DialogBackend& b) {
        return b.setListCellText(dialog, id, row, subItem, owned);
    });
}

std::string GetListCellText(DialogWindow* dialog, int id, int row, int subItem) {
    std::string text;
    OnDialog(dialog, [&](const DialogBackend& b) {
        if (!b.getListCellText(dialog, id, row, subItem, text)) {
            text.clear();
        }
    });
    return text;
}

int CopyListCellText(DialogWindow* dialog, int id, int row, int subItem, char* buffer, int size) {
    // Without room for even the terminating zero, nothing is written to the buffer.
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    std::string text = GetListCellText(dialog, id, row, subItem);
    // One byte is kept for the terminator: with size 4, "abcdef" gives count 3 and the buffer
    // holds "abc" and the zero; with size 1 only the zero is written. The cut counts bytes, so it
    // can split a multibyte character.
    int count = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(size - 1)));
    std::memcpy(buffer, text.data(), static_cast<size_t>(count));
    buffer[count] = '\0';
    return count;
}

bool DeleteAllListRows(DialogWindow* dialog, int id) {
    return OnDialog(dialog, false,
                    [&](const DialogBackend& b) { return b.deleteAllListRows(dialog, id); });
}

int GetNextSelectedListRow(DialogWindow* dialog, int id, int start) {
    return OnDialog(dialog, -1, [&](const DialogBackend& b) {
        return b.getNextSelectedListRow(dialog, id, start);
    });
}

bool SetListEmptyText(DialogWindow* dialog, int id, std::string_view text) {
    std::string owned(text);
    return OnDialog(dialog, false,
                    [&](const DialogBackend& b) { return b.setListEmptyText(dialog, id, owned); });
}

int AddComboString(DialogWindow* dialog, int id, std::string_view text) {
    std::string owned(text);
    return OnDialog(dialog, -1,
                    [&](const DialogBackend& b) { return b.addComboString(dialog, id, owned); });
}

bool SetComboSelection(DialogWindow* dialog, int id, int index) {
    return OnDialog(dialog, false,
                    [&](const DialogBackend& b) { return b.setComboSelection(dialog, id, index); });
}

int GetComboSelection(DialogWindow* dialog, int id) {
    return OnDialog(dialog, -1,
                    [&](const DialogBackend& b) { return b.getComboSelection(dialog, id); });
}

bool SetProgressPosition(DialogWindow* dialog, int id, int position) {
    return PostOnDialog(dialog, [dialog, id, position](const DialogBackend& b) {
        return b.setProgressPosition(dialog, id, position);
    });
}

bool SetTrackBarRange(DialogWindow* dialog, int id, int minimum, int maximum) {
    // A bad range is refused on the calling thread, without waiting for the dialog. A range of a
    // single value, such as 5 to 5, passes.
    if (minimum < 0 || maximum < minimum) {
        return false;
    }
    return OnDialog(dialog, false, [&](const DialogBackend& b) {
        return b.setTrackBarRange(dialog, id, minimum, maximum);
    });
}

bool SetTrackBarPosition(DialogWindow* dialog, int id, int position) {
    return OnDialog(dialog, false, [&](const DialogBackend& b) {
        return b.setTrackBarPosition(dialog, id, position);
    });
}

// SetTrackBarRange refuses a range below 0, so -1 cannot be mistaken for a position.
int GetTrackBarPosition(DialogWindow* dialog, int id) {
    return OnDialog(dialog, -1,
                    [&](const DialogBackend& b) { return b.getTrackBarPosition(dialog, id); });
}

int ShowPopupMenu(DialogWindow* dialog, int id, const std::vector<PopupMenuItem>& items) {
    int chosen = -1;
    // An empty menu answers -1 at once, like a dismissed one, and the backend is not asked.
    if (dialog == nullptr || items.empty()) {
        return chosen;
    }
    CallOnDialogThread(dialog, [&] { chosen = dialog->backend->popupMenu(dialog, id, items); });
    return chosen;
}

bool ShowSaveFileBox(DialogWindow* owner, std::string_view caption, const std::string& folder,
                     const std::string& name, std::string& path) {
    const std::string ownedCaption(caption);
    bool chosen = false;
    if (owner == nullptr) {
        return chosen;
    }
    CallOnDialogThread(owner, [&] {
        // The backend writes straight into the caller's path from the dialog's thread, which works
        // because the caller is held here until the box has closed.
        chosen = owner->backend->saveFileBox(owner, ownedCaption, folder, name, path);
    });
    return chosen;
}

int GetFocusedControl(DialogWindow* dialog) {
    return OnDialog(dialog, -1, [&](const DialogBackend& b) { return b.getFocusedControl(dialog); });
}

bool SetDialogShortcuts(DialogWindow* dialog, const std::vector<DialogShortcut>& shortcuts) {
    // The keys are checked and changed in a copy, before anything goes to the dialog: one bad key
    // refuses the whole list and leaves the earlier shortcuts in force. An empty list passes and
    // removes them all.
    std::vector<DialogShortcut> keys = shortcuts;
    for (DialogShortcut& shortcut : keys) {
        const unsigned char key = static_cast<unsigned char>(shortcut.key);
        if (key < ' ' || key > '~') {
            return false;
        }
        if (key >= 'A' && key <= 'Z') {
            // Letters reach the backend in lower case only: 'C' is 67, and 67 - 65 + 97 gives 99,
            // 'c'.
            shortcut.key = static_cast<char>(key - 'A' + 'a');
        }
    }
    return OnDialog(dialog, false, [&](const DialogBackend& b) {
        b.setShortcuts(dialog, keys);
        // setShortcuts has its answer supplied here, so false from this point means only that the
        // dialog was missing or had ended.
        return true;
    });
}
