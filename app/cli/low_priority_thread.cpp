/*
 * Runs a function on a pthread that lowers its own priority before calling it. A heap record
 * carries the function and its argument to the thread and the handle to the creator; the thread
 * reads it while starting, so it is freed only after a successful join.
 */
#include "app/cli/low_priority_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>

namespace {

constexpr int lowestNice = 19;

}  // namespace

struct LowPriorityThread {
    pthread_t thread;
    LowPriorityEntry entry;
    void* argument;
};

// Must not read self->thread: pthread_create may not have stored it yet when this starts running.
static void* RunLowered(void* context) {
    LowPriorityThread* self = static_cast<LowPriorityThread*>(context);
    // On Linux a nice value set for a thread id applies to that thread only.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), lowestNice) == 0) {
        self->entry(self->argument);
    }
    return nullptr;
}

LowPriorityThread* StartLowPriorityThread(LowPriorityEntry entry, void* argument) {
    LowPriorityThread* self = new (std::nothrow) LowPriorityThread{};
    if (self == nullptr) {
        return nullptr;
    }
    self->entry = entry;
    self->argument = argument;
    if (pthread_create(&self->thread, nullptr, RunLowered, self) != 0) {
        delete self;
        return nullptr;
    }
    return self;
}

bool JoinLowPriorityThread(LowPriorityThread*& thread) {
    if (thread == nullptr || pthread_join(thread->thread, nullptr) != 0) {
        return false;
    }
    delete thread;
    thread = nullptr;
    return true;
}
