#include "platform/joinable_thread.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>

#include <process.h>

#include <new>

// The priorities within the process's class: HIGHEST is as far as a thread of an ordinary
// user's program can raise itself (TIME_CRITICAL would starve the window's own threads), and
// LOWEST keeps the CPU for everything else while its memory and file accesses stay at the
// normal priority, as nice 19 leaves them on Linux. The background mode would lower those too,
// which makes a job that reads and writes files crawl behind any other disk user.
struct JoinableThread {
    HANDLE thread;
    ThreadEntry entry;
    void* argument;
    ThreadPriority priority;
};

static unsigned __stdcall RunAtPriority(void* context) {
    JoinableThread* self = static_cast<JoinableThread*>(context);
    if (self->priority == ThreadPriority::Raised) {
        // Granted to every user, but the contract lets it fail all the same.
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    } else if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST)) {
        return 0;
    }
    self->entry(self->argument);
    return 0;
}

JoinableThread* StartJoinableThread(ThreadEntry entry, void* argument, ThreadPriority priority) {
    JoinableThread* self = new (std::nothrow) JoinableThread{};
    if (self == nullptr) {
        return nullptr;
    }
    self->entry = entry;
    self->argument = argument;
    self->priority = priority;
    // _beginthreadex, not CreateThread: the C runtime sets up what its functions keep per
    // thread (errno, strtok's place) for this thread as well.
    const uintptr_t handle = _beginthreadex(nullptr, 0, RunAtPriority, self, 0, nullptr);
    if (handle == 0) {
        delete self;
        return nullptr;
    }
    self->thread = reinterpret_cast<HANDLE>(handle);
    return self;
}

bool JoinThread(JoinableThread*& thread) {
    if (thread == nullptr || WaitForSingleObject(thread->thread, INFINITE) != WAIT_OBJECT_0) {
        return false;
    }
    CloseHandle(thread->thread);
    delete thread;
    thread = nullptr;
    return true;
}
