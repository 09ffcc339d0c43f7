// Set-ups that each system makes its own way: the tests that need them stay the same.
#pragma once

#include <string>

namespace fixture {

// Blocks the C library hands out from now on come filled with byte (0 stops it), so that a
// part left unwritten shows. The Windows C runtime's heap has no such switch: there it does
// nothing, and fresh blocks hold whatever they held.
void FillFreshBlocks(int byte);

// Sets (or with value nullptr removes) a variable of this process's environment, seen by
// getenv and by the programs it starts.
void SetEnvironmentValue(const std::string& name, const char* value);

}  // namespace fixture
