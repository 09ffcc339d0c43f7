// Threads that their creator waits for, each at a priority of its own: for work that must keep
// pace with a device, and for work that must leave the machine to everything else.
#pragma once

struct JoinableThread;

using ThreadEntry = void (*)(void* argument);

enum class ThreadPriority {
    // Asked for (nice -10; on Windows the highest a thread of a normal process may take); when
    // the system refuses, as Linux does for an ordinary user, the thread runs at the normal
    // priority all the same.
    Raised,
    // The lowest (nice 19; on Windows the lowest of a normal process); when that cannot be set
    // the thread ends without running its entry.
    Lowest,
};

// Runs entry(argument) on a new thread, which first sets the priority for itself alone. The
// thread starts with the creator's signal mask (Windows has none). nullptr when it cannot be
// created.
JoinableThread* StartJoinableThread(ThreadEntry entry, void* argument, ThreadPriority priority);
// Waits for the thread to end, frees it and sets the pointer to nullptr; false, with nothing
// freed, when it cannot be waited for.
bool JoinThread(JoinableThread*& thread);
