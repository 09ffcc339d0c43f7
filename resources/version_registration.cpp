#include "resources/version_resource.h"

// Kept apart from the record so that naming the record does not keep this file too: only the
// link option in resources/CMakeLists.txt does, and a test can tell.
extern "C" const bool versionResourceRegistered =
    (RegisterExecutableVersion(&versionResource.fixed), true);
