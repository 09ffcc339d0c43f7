// The command line of velmorandquist-cli: its modes, its options and their checks, and the help.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitStopped = 130;

// What a run does. A new mode takes a value here, an option that chooses it and a rule for its
// inputs (cli_options.cpp), and a line of the dispatch (velmorandquist_cli.cpp).
enum class CliMode { Convert, Play, Compare, Abx, Version, Help };

struct CliOptions {
    CliMode mode = CliMode::Convert;
    std::string modeOption;  // the option that chose the mode; empty for Convert
    bool haveQuality = false;
    float quality = 0.0f;
    bool havePolicy = false;
    int32_t policy = 0;
    int jobs = 0;  // 0 when not given
    bool quiet = false;
    bool playOgg = false;
    int32_t trials = 16;  // --abx
    bool seeded = false;  // --seed given: the X's repeat from run to run
    uint64_t seed = 0;
    bool practice = false;  // --abx --practice: each answer is told, no score is kept
    std::string logPath;    // --log FILE: the record of each blind test is appended there
    // Every PATH, and every entry of every --files-from list, in the order given.
    std::vector<std::string> inputs;
    // A --files-from list that could not be read; it is named on stderr and fails the run.
    bool inputListUnread = false;
};

// Fills options from the command line, the arguments after the program's name. Returns -1 when
// the mode may run, otherwise the exit status, with the problem (or the help) already printed.
int ParseCliOptions(const std::vector<std::string>& arguments, CliOptions& options);

// "velmorandquist-cli: PROBLEMdetail" and the hint, on stderr; returns ExitUsage.
int UsageError(const std::string& problem, const std::string& detail);
