// A background thread for long work that must not slow the window down.
#pragma once

using WorkerEntry = void (*)();

// Creates a thread that waits before running entry, sets that thread alone to the lowest
// priority (nice 19; Windows' lowest), and only then lets it run. Nobody joins it: it ends by
// itself when entry returns. False when the thread could not be created or its priority not set;
// entry then never runs.
bool StartWorkerThread(WorkerEntry entry);
