// What the program was started with, as UTF-8: the bytes of each argument where the system
// passes bytes, the system's own wide command line converted where it passes UTF-16, so that
// any file name reaches the program whole.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, in their order; argc and argv are main's.
std::vector<std::string> ProgramArguments(int argc, char** argv);
