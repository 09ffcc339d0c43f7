/*
 * Starts this test program again for a single test, inside a job object that caps the memory its
 * process may commit, and hands back the exit code. The parent marks the child with an environment
 * variable, which InJobChild looks for on the other side. A test that names itself must ask
 * InJobChild first, or each child would start another.
 */
#include "tests/support/win32/job_child.h"
#include "tests/support/win32/system_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

namespace fixture {

bool InJobChild() { return std::getenv("VQ_JOB_CHILD") != nullptr; }

bool JobLimitVisible() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // A null job handle asks about the job this process runs in; a failed query counts as no
    // visible limit.
    return QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits, nullptr) &&
           (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0;
}

int RunTestInJob(const std::string& testName, uint64_t processMemoryLimit) {
    wchar_t self[32768];
    const DWORD length = GetModuleFileNameW(nullptr, self, 32768);
    if (length == 0 || length >= 32768) {
        return -1;
    }
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return -1;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(processMemoryLimit);
    std::wstring line = CommandLineOf({Utf8Text(self), "--gtest_filter=" + testName});
    // The child is given no environment block, so it copies this process's variables. The mark is
    // therefore set just before the start and removed right after, whether or not the start
    // worked.
    SetEnvironmentVariableW(L"VQ_JOB_CHILD", L"1");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Suspended until it is in the job, so that it never runs unlimited.
    const bool started =
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
        CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                       nullptr, &startup, &process);
    SetEnvironmentVariableW(L"VQ_JOB_CHILD", nullptr);
    if (!started) {
        CloseHandle(job);
        return -1;
    }
    int status = -1;
    if (AssignProcessToJobObject(job, process.hProcess) && ResumeThread(process.hThread) != -1u) {
        DWORD code = 0;
        if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.hProcess, &code)) {
            status = ExitStatusOf(code);
        }
    } else {
        // A child that never got into the job is not ended by closing the job, and would stay
        // suspended for good.
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(job);
    return status;
}

}  // namespace fixture
