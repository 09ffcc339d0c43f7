// Where the tests find the programs they run: the build's bin/, beside its tests/.
#pragma once

#include <string>

namespace fixture {

// The bin/ folder of the build that holds the running test program.
std::string BuiltProgramFolder();

// The velmorandquist-cli in it.
std::string BuiltCliPath();

}  // namespace fixture
