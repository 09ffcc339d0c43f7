// A thread that its creator waits for, run at a raised priority where the system allows it:
// for work that must keep pace with a device.
#pragma once

struct JoinableThread;

using ThreadEntry = void (*)(void* argument);

// Runs entry(argument) on a new thread, which first asks for a raised priority for itself
// alone and goes on at the normal one when the system refuses (an ordinary user may not raise
// a priority on Linux). nullptr when the thread cannot be created.
JoinableThread* StartRaisedPriorityThread(ThreadEntry entry, void* argument);
// Waits for the thread to end, frees it and sets the pointer to nullptr; false, with nothing
// freed, when it cannot be waited for.
bool JoinThread(JoinableThread*& thread);
