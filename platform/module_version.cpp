#include "platform/module_info.h"

#include <atomic>

namespace {

// Constant-initialised, so a registration from another file's static initialiser finds it
// ready whatever the order of initialisation.
constinit std::atomic<const FixedFileInfo*> executableVersion{nullptr};

}  // namespace

void RegisterExecutableVersion(const FixedFileInfo* info) {
    executableVersion.store(info, std::memory_order_relaxed);
}

bool GetExecutableFileVersion(FixedFileInfo& info) {
    const FixedFileInfo* registered = executableVersion.load(std::memory_order_relaxed);
    if (registered == nullptr) {
        return false;
    }
    info = *registered;
    return true;
}
