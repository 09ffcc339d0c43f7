/*
 * Runs a test's work in a forked child that gives up root first when the caller has it. The tree
 * changes owner before the fork, while the process still has the right to do so.
 */
#include "tests/support/ordinary_user_child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace fixture {

namespace {

constexpr uid_t NobodyId = 65534;

bool GiveToNobody(const std::string& tree) {
    if (lchown(tree.c_str(), NobodyId, NobodyId) != 0) {
        return false;
    }
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(tree, error), end;
         !error && entry != end; entry.increment(error)) {
        // lchown changes a link itself, so nothing outside the tree is handed over through one.
        if (lchown(entry->path().c_str(), NobodyId, NobodyId) != 0) {
            return false;
        }
    }
    return !error;
}

}  // namespace

int RunAsOrdinaryUser(const std::string& tree, const std::function<int()>& work) {
    const bool root = geteuid() == 0;
    if (root && !GiveToNobody(tree)) {
        return -1;
    }
    // Buffered output would otherwise be copied into the child and could appear twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The user id goes last: without root, the two group calls would be refused.
        if (root && (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 ||
                     setuid(NobodyId) != 0)) {
            _exit(126);
        }
        _exit(work());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace fixture
