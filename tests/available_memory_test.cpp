// The memory left to the process under its own limits is the limit less what it maps already,
// so that a second large block is refused before it is taken, not only one above the limit.

#include "platform/available_memory.h"
#include "tests/support/process_status.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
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

#if !defined(_WIN32)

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

#else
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

// In a job whose processes may each commit 256 MiB more than this one has, a block committed
// is gone from what is left, as under Linux's data limit.
TEST(AvailableMemoryTest, WhatIsCommittedCountsAgainstTheJobsLimit) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    const uint64_t committed = OwnStatusBytes("VmData:");
    ASSERT_GT(committed, 0u);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(committed + 256 * MiB);
    ASSERT_TRUE(
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
    ASSERT_TRUE(AssignProcessToJobObject(job, GetCurrentProcess()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION kept{};
    QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &kept, sizeof kept,
                              nullptr);
    uint64_t before = 0;
    uint64_t after = 0;
    if ((kept.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
        before = AvailableMemoryBytes();
        void* block = VirtualAlloc(nullptr, 128 * MiB, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        after = AvailableMemoryBytes();
        if (block != nullptr) {
            VirtualFree(block, 0, MEM_RELEASE);
        }
        EXPECT_NE(block, nullptr);
    }
    // The process stays in the job, without its limit, for the tests after this one.
    limits.BasicLimitInformation.LimitFlags = 0;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    CloseHandle(job);
    if ((kept.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) == 0) {
        GTEST_SKIP() << "this system keeps no memory limit for a job (Wine)";
    }
    EXPECT_LE(before, 256 * MiB);
    EXPECT_GE(before, 192 * MiB);
    EXPECT_GE(before - after, 128 * MiB);
    EXPECT_LT(before - after, 160 * MiB);
}
#endif

}  // namespace
