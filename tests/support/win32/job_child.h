// A child process under a memory limit, the way Windows sets one: this test program started
// again, for one test only, in a job object that limits what each of its processes may commit.
// The Linux tests fork and lower a setrlimit instead.
#pragma once

#include <cstdint>
#include <string>

namespace fixture {

// True in the child that RunTestInJob started.
bool InJobChild();

// In such a child: whether the system tells the process its own limit (Wine 8 keeps the limit
// but reports none).
bool JobLimitVisible();

// Runs this test program again with --gtest_filter=testName (and VQ_JOB_CHILD set), its
// process limited to committing processMemoryLimit bytes; the child's exit code, or -1 when
// it could not be started or limited, or did not exit normally.
int RunTestInJob(const std::string& testName, uint64_t processMemoryLimit);

}  // namespace fixture
