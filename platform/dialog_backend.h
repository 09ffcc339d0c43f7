// What a dialog backend implements, and the shared machinery that carries calls from other
// threads over to a dialog's thread. Only backends include this header.
#pragma once

#include "platform/dialog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Every operation except runModal is called on the dialog's thread, after the dispatcher has
// carried the call over and checked that the dialog has not ended.
struct DialogBackend {
    const char* name;
    int (*runModal)(const DialogTemplate& dialogTemplate, DialogWindow* owner, DialogProc proc,
                    intptr_t initParam);
    // Asks the dialog's thread to run DrainDialogCalls soon; called from any thread, and
    // possibly just after the dialog ended, when it must do no harm.
    void (*wake)(DialogWindow* dialog);

    void (*endDialog)(DialogWindow* dialog, int result);
    bool (*setControlText)(DialogWindow* dialog, int id, const std::string& text);
    bool (*getControlText)(DialogWindow* dialog, int id, std::string& text);
    bool (*enableControl)(DialogWindow* dialog, int id, bool enable);
    bool (*isControlEnabled)(DialogWindow* dialog, int id);
    void (*acceptDrops)(DialogWindow* dialog, bool accept);
    void (*setTitle)(DialogWindow* dialog, const std::string& title);
    void (*setSmallIcon)(DialogWindow* dialog, const IconImage& icon);
    int (*setTimer)(DialogWindow* dialog, int timerId, int periodMs);
    bool (*killTimer)(DialogWindow* dialog, int timerId);
    void (*setCursor)(DialogWindow* dialog, CursorShape shape);
    DialogAnswer (*messageBox)(DialogWindow* owner, const std::string& text,
                               const std::string& caption, MessageButtons buttons,
                               MessageIcon icon);

    uint32_t (*getListExtendedStyle)(DialogWindow* dialog, int id);
    bool (*setListExtendedStyle)(DialogWindow* dialog, int id, uint32_t styles);
    bool (*insertListColumn)(DialogWindow* dialog, int id, int index, ColumnAlign align,
                             int width, const std::string& title, int subItem);
    int (*getListRowCount)(DialogWindow* dialog, int id);
    int (*insertListRow)(DialogWindow* dialog, int id, int index, const std::string& text);
    bool (*setListCellText)(DialogWindow* dialog, int id, int row, int subItem,
                            const std::string& text);
    bool (*getListCellText)(DialogWindow* dialog, int id, int row, int subItem,
                            std::string& text);
    bool (*deleteAllListRows)(DialogWindow* dialog, int id);
    int (*getNextSelectedListRow)(DialogWindow* dialog, int id, int start);
    bool (*setListEmptyText)(DialogWindow* dialog, int id, const std::string& text);

    int (*addComboString)(DialogWindow* dialog, int id, const std::string& text);
    bool (*setComboSelection)(DialogWindow* dialog, int id, int index);
    int (*getComboSelection)(DialogWindow* dialog, int id);

    bool (*setProgressPosition)(DialogWindow* dialog, int id, int position);

    bool (*setTrackBarRange)(DialogWindow* dialog, int id, int minimum, int maximum);
    bool (*setTrackBarPosition)(DialogWindow* dialog, int id, int position);
    int (*getTrackBarPosition)(DialogWindow* dialog, int id);

    int (*popupMenu)(DialogWindow* dialog, int id, const std::vector<PopupMenuItem>& items);
    bool (*saveFileBox)(DialogWindow* owner, const std::string& caption,
                        const std::string& folder, const std::string& name, std::string& path);
    int (*getFocusedControl)(DialogWindow* dialog);
    // Keys as SetDialogShortcuts checked them: printable, letters in lower case.
    void (*setShortcuts)(DialogWindow* dialog, const std::vector<DialogShortcut>& shortcuts);
};

// A call carried over to a dialog's thread. A caller that waits for it keeps its own record on
// its stack and is told through done; a posted call has no waiter and belongs to the queue.
struct PendingDialogCall {
    bool ran = false;  // guarded by the dialog's callMutex, and final once done is set
    // Set under callMutex once the call has run or been released unrun, after ran, so that a
    // caller that sees it may go on without the lock.
    std::atomic<bool> done{false};
};

struct QueuedDialogCall {
    std::function<void()> work;
    PendingDialogCall* waiter = nullptr;  // nullptr for a posted call
};

// The part of a dialog that every backend shares. A backend derives its own record from it
// and hands it to AdoptDialogWindow, which keeps it until the process ends, so that a worker
// still holding the handle after the dialog ended never touches freed memory.
struct DialogWindow {
    virtual ~DialogWindow() = default;

    const DialogBackend* backend = nullptr;
    std::thread::id thread;  // the dialog's thread, set before the dialog is first seen
    // Set before the dialog is first seen, for tests that act on each change before the caller
    // goes on: calls from other threads then all wait, the ones otherwise posted too.
    bool callsWait = false;

    std::mutex callMutex;
    std::condition_variable callFinished;
    std::deque<QueuedDialogCall> pendingCalls;  // guarded by callMutex, in the order made
    // A wake-up has been asked for and its drain has not started yet, so a call queued now
    // needs no wake-up of its own. Guarded by callMutex.
    bool wakePending = false;
    bool ended = false;  // guarded by callMutex
    // On the dialog's thread only: EndModalDialog has been called, so later calls of it are
    // ignored and the first result holds while the backend's loop winds down.
    bool endRequested = false;
};

// Takes ownership until the process ends and returns the same pointer.
DialogWindow* AdoptDialogWindow(std::unique_ptr<DialogWindow> dialog);

// Runs work on the dialog's thread: at once when called there, otherwise queued for it while
// the caller waits, after every call queued before it. Returns false, without running it, once
// the dialog has ended.
bool CallOnDialogThread(DialogWindow* dialog, const std::function<void()>& work);

// The same without waiting when called from another thread: work is queued behind every call
// queued before it and the caller goes on. True once queued (or run, on the dialog's thread);
// false once the dialog has ended, and a call still queued then is dropped unrun.
bool PostToDialogThread(DialogWindow* dialog, std::function<void()> work);

// On the dialog's thread: runs every call queued so far, and any queued meanwhile, in order,
// until none is left or the deadline has passed; calls left over then get a wake-up of their
// own, so that the loop can see to its other events in between.
void DrainDialogCalls(DialogWindow* dialog,
                      std::chrono::steady_clock::time_point deadline =
                          std::chrono::steady_clock::time_point::max());

// On the dialog's thread, when its modal loop has finished: marks the dialog ended, drops the
// posted calls and releases every caller still waiting, without running their calls.
void CloseDialogCalls(DialogWindow* dialog);
