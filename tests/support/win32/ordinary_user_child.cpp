/*
 * Calls the work directly in this process and returns its result.
 */
#include "tests/support/ordinary_user_child.h"

namespace fixture {

int RunAsOrdinaryUser(const std::string&, const std::function<int()>& work) { return work(); }

}  // namespace fixture
