#include "platform/worker_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>

namespace {

constexpr int lowestNice = 19;

enum class StartState { Suspended, Resumed, Abandoned };

// Shared by the creator and the new thread until the thread has read its verdict; the thread
// frees it, because the creator may return before the thread gets to run.
struct StartGate {
    WorkerEntry entry = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    pid_t tid = 0;  // 0 until the thread has published it
    StartState state = StartState::Suspended;
};

void* RunWorker(void* argument) {
    StartGate* gate = static_cast<StartGate*>(argument);
    StartState verdict;
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->tid = gettid();
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->state != StartState::Suspended; });
        verdict = gate->state;
    }
    WorkerEntry entry = gate->entry;
    delete gate;
    if (verdict == StartState::Resumed) {
        entry();
    }
    return nullptr;
}

}  // namespace

bool StartWorkerThread(WorkerEntry entry) {
    StartGate* gate = new (std::nothrow) StartGate;
    if (gate == nullptr) {
        return false;
    }
    gate->entry = entry;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete gate;
        return false;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, RunWorker, gate);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        delete gate;
        return false;
    }

    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->tid != 0; });
    // On Linux a nice value set for a thread id applies to that thread only.
    bool lowered = setpriority(PRIO_PROCESS, static_cast<id_t>(gate->tid), lowestNice) == 0;
    gate->state = lowered ? StartState::Resumed : StartState::Abandoned;
    gate->changed.notify_all();
    return lowered;
}
