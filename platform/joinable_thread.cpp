#include "platform/joinable_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>

namespace {

// Above the normal 0, as far as a sound thread needs; the worker's 19 is the other end.
constexpr int raisedNice = -10;

}  // namespace

struct JoinableThread {
    pthread_t thread;
    ThreadEntry entry;
    void* argument;
};

static void* RunRaised(void* context) {
    JoinableThread* self = static_cast<JoinableThread*>(context);
    // On Linux a nice value set for a thread id applies to that thread only. Refused without
    // CAP_SYS_NICE or an RLIMIT_NICE that allows it; the thread then runs as it is.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), raisedNice);
    self->entry(self->argument);
    return nullptr;
}

JoinableThread* StartRaisedPriorityThread(ThreadEntry entry, void* argument) {
    JoinableThread* self = new (std::nothrow) JoinableThread{};
    if (self == nullptr) {
        return nullptr;
    }
    self->entry = entry;
    self->argument = argument;
    if (pthread_create(&self->thread, nullptr, RunRaised, self) != 0) {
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
