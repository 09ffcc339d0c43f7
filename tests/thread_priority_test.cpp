// The threads at their own priorities, as each sees itself from inside its entry: the sound
// stream's raised one, the lowest of the jobs, and the workers that nobody joins.
#include "platform/joinable_thread.h"
#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

int OwnPriority() {
#if defined(_WIN32)
    return GetThreadPriority(GetCurrentThread());
#else
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
#endif
}

#if defined(_WIN32)
constexpr int raisedPriority = THREAD_PRIORITY_HIGHEST;
constexpr int lowestPriority = THREAD_PRIORITY_LOWEST;
#else
constexpr int raisedPriority = -10;
constexpr int lowestPriority = 19;
#endif

void RecordPriority(void* seen) { *static_cast<int*>(seen) = OwnPriority(); }

TEST(ThreadPriorityTest, EachJoinableThreadRunsAtItsOwnPriorityAndIsWaitedFor) {
    const int own = OwnPriority();
    int seen = 1000;
    JoinableThread* thread = StartJoinableThread(RecordPriority, &seen, ThreadPriority::Lowest);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(JoinThread(thread));
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(seen, lowestPriority);

    seen = 1000;
    thread = StartJoinableThread(RecordPriority, &seen, ThreadPriority::Raised);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(JoinThread(thread));
#if defined(_WIN32)
    EXPECT_EQ(seen, raisedPriority);
#else
    // Linux refuses it to an ordinary user: the thread runs as its creator does.
    EXPECT_TRUE(seen == raisedPriority || seen == own) << seen;
#endif
    EXPECT_EQ(OwnPriority(), own);
    EXPECT_FALSE(JoinThread(thread));
}

std::mutex workerMutex;
std::condition_variable workerDone;
int workerPriority = 1000;

void RecordWorker() {
    std::lock_guard<std::mutex> lock(workerMutex);
    workerPriority = OwnPriority();
    workerDone.notify_all();
}

TEST(ThreadPriorityTest, AWorkerRunsItsEntryOnlyOnceLowered) {
    const int own = OwnPriority();
    ASSERT_TRUE(StartWorkerThread(RecordWorker));
    std::unique_lock<std::mutex> lock(workerMutex);
    ASSERT_TRUE(
        workerDone.wait_for(lock, std::chrono::seconds(30), [] { return workerPriority != 1000; }));
    EXPECT_EQ(workerPriority, lowestPriority);
    EXPECT_EQ(OwnPriority(), own);
}

}  // namespace
