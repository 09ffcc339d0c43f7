#include "platform/joinable_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>

namespace {

// Above the normal 0, as far as a sound thread needs; and the other end.
constexpr int raisedNice = -10;
constexpr int lowestNice = 19;

}  // namespace

struct JoinableThread {
    pthread_t thread;
    ThreadEntry entry;
    void* argument;
    ThreadPriority priority;
};

static void* RunAtPriority(void* context) {
    JoinableThread* self = static_cast<JoinableThread*>(context);
    // On Linux a nice value set for a thread id applies to that thread only.
    const id_t thread = static_cast<id_t>(gettid());
    if (self->priority == ThreadPriority::Raised) {
        // Refused without CAP_SYS_NICE or an RLIMIT_NICE that allows it.
        setpriority(PRIO_PROCESS, thread, raisedNice);
    } else if (setpriority(PRIO_PROCESS, thread, lowestNice) != 0) {
        return nullptr;
    }
    self->entry(self->argument);
    return nullptr;
}

JoinableThread* StartJoinableThread(ThreadEntry entry, void* argument, ThreadPriority priority) {
    JoinableThread* self = new (std::nothrow) JoinableThread{};
    if (self == nullptr) {
        return nullptr;
    }
    self->entry = entry;
    self->argument = argument;
    self->priority = priority;
    if (pthread_create(&self->thread, nullptr, RunAtPriority, self) != 0) {
        delete self;
        return nullptr;
    }
    return self;
}

bool JoinThread(JoinableThread*& thread) {
    if (thread == nullptr || pthread_join(thread->thread, nullptr) != 0) {
        return false;
    }
    delete thread;
    thread = nullptr;
    return true;
}
