// A child process that runs as an ordinary user, also when the tests run as root: permissions
// hold back everyone but root, and CI runs the suite as root. On Windows a read-only file
// holds back every user alike: there work runs in this process, as the user running the tests.
#pragma once

#include <functional>
#include <string>

namespace fixture {

// Runs work in a child process and gives its exit code (-1 when the child could not be started
// or did not exit normally). When the caller is root, the child runs as nobody, and tree
// (the folder and everything in it) is given to nobody first, so that the child may change
// what its owner may change, and nothing more.
int RunAsOrdinaryUser(const std::string& tree, const std::function<int()>& work);

}  // namespace fixture
