#include "platform/worker_thread.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>

#include <process.h>

#include <new>

namespace {

// Windows creates a thread suspended and sets its priority by its handle: the thread is lowered
// before it runs a single instruction of its own. It frees this once it has read it, since the
// creator returns without waiting for it.
struct WorkerStart {
    WorkerEntry entry;
    bool lowered;
};

unsigned __stdcall RunWorker(void* argument) {
    WorkerStart* start = static_cast<WorkerStart*>(argument);
    const WorkerStart copy = *start;
    delete start;
    if (copy.lowered) {
        copy.entry();
    }
    return 0;
}

}  // namespace

bool StartWorkerThread(WorkerEntry entry) {
    WorkerStart* start = new (std::nothrow) WorkerStart{entry, false};
    if (start == nullptr) {
        return false;
    }
    // _beginthreadex, not CreateThread: the C runtime sets up its per-thread state as well.
    const uintptr_t handle =
        _beginthreadex(nullptr, 0, RunWorker, start, CREATE_SUSPENDED, nullptr);
    if (handle == 0) {
        delete start;
        return false;
    }
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    // LOWEST, for the reason the joinable threads give.
    start->lowered = SetThreadPriority(thread, THREAD_PRIORITY_LOWEST) != 0;
    const bool lowered = start->lowered;
    // Resumed either way: told it was not lowered, it frees its start and ends at once.
    if (ResumeThread(thread) == static_cast<DWORD>(-1)) {
        // It never ran and never will; its start is lost with it.
        TerminateThread(thread, 0);
        CloseHandle(thread);
        return false;
    }
    // Nobody joins it.
    CloseHandle(thread);
    return lowered;
}
