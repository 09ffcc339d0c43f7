/*
 * Copies argv[1] up to argv[argc - 1] into strings, bytes unchanged.
 */
#include "platform/program_arguments.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    if (argc <= 1 || argv == nullptr) {
        return {};
    }
    return std::vector<std::string>(argv + 1, argv + argc);
}
