// Where the tests find the terminal front end they run: built beside the window in bin/.
#pragma once

#include <string>

namespace fixture {

// The velmorandquist-cli of the build that holds the running test program.
std::string BuiltCliPath();

}  // namespace fixture
