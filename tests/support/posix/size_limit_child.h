// A child process killed at a known point of its writing, without timing: in the child, the
// first write past a file-size limit raises SIGXFSZ, whose handler tells the parent and waits
// to be killed.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>

namespace fixture {

// Forks a child that runs work with files limited to limit bytes. Returns the child's pid once
// it waits at the limit in the middle of work (kill and reap it), or -1 when it ended first or
// could not be started (it is reaped then).
pid_t StartChildHeldAtSizeLimit(rlim_t limit, const std::function<void()>& work);

}  // namespace fixture
