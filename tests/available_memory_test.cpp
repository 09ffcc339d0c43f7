// The memory left to the process under its own limits is the limit less what it maps already,
// so that a second large block is refused before it is taken, not only one above the limit.

#include "platform/available_memory.h"
#include "tests/support/process_status.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "tests/support/win32/job_child.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#else
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <string>

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

using fixture::OwnStatusBytes;

#if defined(_WIN32)

// In a child whose process may commit 512 MiB: what is left is what the limit leaves, below
// what the machine and the address space would offer.
TEST(AvailableMemoryTest, AJobsProcessLimitBoundsWhatIsLeft) {
    constexpr uint64_t limit = 512 * MiB;
    constexpr int limitNotTold = 99;
    if (fixture::InJobChild()) {
        if (!fixture::JobLimitVisible()) {
            std::_Exit(limitNotTold);
        }
        const uint64_t left = AvailableMemoryBytes();
        const uint64_t committed = OwnStatusBytes("VmSize:");
        // The limit less what the child has committed, give or take what moved meanwhile.
        std::_Exit(committed == 0               ? 10
                   : left > limit               ? 11
                   : left + committed + 8 * MiB < limit ? 12
                                                : 0);
    }
    const int status =
        fixture::RunTestInJob("AvailableMemoryTest.AJobsProcessLimitBoundsWhatIsLeft", limit);
    if (status == limitNotTold) {
        GTEST_SKIP() << "the system tells no process its job's limit (as Wine 8 does not)";
    }
    EXPECT_EQ(status, 0);
}


// A 32-bit process has about 2 GiB of address space in all: what it reserves, committed or
// not, is gone from what it may still take.
TEST(AvailableMemoryTest, TheAddressSpaceReservedCountsAgainstWhatIsLeft) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    const uint64_t before = AvailableMemoryBytes();
    EXPECT_LE(before, status.ullAvailPhys + 64 * MiB);
    EXPECT_LE(before, status.ullAvailVirtual + 64 * MiB);
    if (sizeof(void*) != 4 || status.ullAvailPhys < status.ullTotalVirtual + 512 * MiB ||
        status.ullAvailPageFile < status.ullTotalVirtual + 512 * MiB) {
        GTEST_SKIP() << "the address space is not what runs short here";
    }
    void* block = VirtualAlloc(nullptr, 256 * MiB, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(block, nullptr);
    const uint64_t after = AvailableMemoryBytes();
    VirtualFree(block, 0, MEM_RELEASE);
    EXPECT_GE(before - after, 256 * MiB);
    EXPECT_LT(before - after, 288 * MiB);
}

#else

// In a child: the data limit set 256 MiB above what is mapped, then 128 MiB mapped more. The
// data limit, unlike the address space, leaves the sanitizers' shadow alone.
TEST(AvailableMemoryTest, WhatIsMappedAlreadyCountsAgainstTheProcessLimit) {
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_DATA, &limit);
        const uint64_t mapped = OwnStatusBytes("VmData:");
        if (mapped == 0) {
            _exit(10);
        }
        limit.rlim_cur = mapped + 256 * MiB;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur) {
            _exit(99);  // nothing to raise it to
        }
        if (setrlimit(RLIMIT_DATA, &limit) != 0) {
            _exit(11);
        }
        const uint64_t before = AvailableMemoryBytes();
        // Private and writable: data, whether touched or not.
        void* block = mmap(nullptr, 128 * MiB, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block == MAP_FAILED) {
            _exit(12);
        }
        const uint64_t after = AvailableMemoryBytes();
        munmap(block, 128 * MiB);
        // A little was mapped between the two readings of VmData, never 128 MiB.
        if (before > 256 * MiB || before < 192 * MiB) {
            _exit(13);
        }
        _exit(before - after >= 128 * MiB && before - after < 160 * MiB ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99) {
        GTEST_SKIP() << "the hard RLIMIT_DATA is too low to raise the limit above what is mapped";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

}  // namespace
