// A worker thread that its creator waits for, at the lowest priority: one of the terminal
// front end's encoders, which must leave the machine to everything else.
#pragma once

struct LowPriorityThread;

using LowPriorityEntry = void (*)(void* argument);

// Runs entry(argument) on a new thread, which first sets itself alone to the lowest priority
// (nice 19) and ends without running entry when that is refused. The new thread starts with
// the creator's signal mask. nullptr when the thread cannot be created.
LowPriorityThread* StartLowPriorityThread(LowPriorityEntry entry, void* argument);
// Waits for the thread to end, frees it and sets the pointer to nullptr; false, with nothing
// freed, when it cannot be waited for.
bool JoinLowPriorityThread(LowPriorityThread*& thread);
