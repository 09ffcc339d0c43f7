#include "tests/support/cli_program.h"

#include <filesystem>

namespace fixture {

std::string BuiltProgramFolder() {
    std::error_code error;
    // The test programs live in BUILD/tests, the programs in BUILD/bin.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "bin").string();
}

std::string BuiltCliPath() { return BuiltProgramFolder() + "/velmorandquist-cli"; }

}  // namespace fixture
