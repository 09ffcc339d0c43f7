/*
 * Sets process-wide C library state: malloc's fill pattern and environment variables, where a null
 * value removes the variable.
 */
#include "tests/support/system_setups.h"

#include <malloc.h>

#include <cstdlib>

namespace fixture {

void FillFreshBlocks(int byte) { mallopt(M_PERTURB, byte); }

void SetEnvironmentValue(const std::string& name, const char* value) {
    if (value != nullptr) {
        setenv(name.c_str(), value, 1);
    } else {
        unsetenv(name.c_str());
    }
}

}  // namespace fixture
