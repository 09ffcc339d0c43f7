#include "tests/support/system_setups.h"
#include "tests/support/win32/system_text.h"

#include <cstdlib>

namespace fixture {

void FillFreshBlocks(int) {}

void SetEnvironmentValue(const std::string& name, const char* value) {
    // The C runtime's copy and the process's own both change: an empty value removes it.
    _wputenv_s(WideText(name).c_str(), value != nullptr ? WideText(value).c_str() : L"");
}

}  // namespace fixture
