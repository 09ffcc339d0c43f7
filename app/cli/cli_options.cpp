/*
 * Turns the command line into a CliOptions, driven by two tables: one row per option, with the
 * function that takes its value, and one per mode, with the number of inputs it accepts.
 * ParseCliOptions first walks the arguments, storing values and noting inputs and options used;
 * then it checks those options and the count of inputs against the mode that came out, and reads
 * the list files last. Checks that depend on the whole line wait for its end, so options may come
 * in any order. A complaint goes through UsageError, whose result is the exit status.
 */
#include "app/cli/cli_options.h"

#include "app/cli/terminal_text.h"
#include "app/job_count.h"
#include "batch/job_runner.h"
#include "platform/failure_reason.h"
#include "platform/file_streams.h"
#include "settings/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A blind test longer than this is no listening session anyone sits through.
constexpr uint64_t maxTrials = 10000;

// Kept by hand beside the option table, so a changed limit, default or option has to be changed
// here too. It is one literal, printed as it stands and not as a format, so percent signs would
// need no doubling; backslashes do.
constexpr const char* usageText =
    "Usage: velmorandquist-cli [-Q] [--quality Q] [--existing overwrite|skip|ask] [-j N]\n"
    "                          [--files-from FILE [--null]] [--] PATH...\n"
    "       velmorandquist-cli --play wav|ogg [--] SOURCE\n"
    "       velmorandquist-cli --compare [--] SOURCE | A B\n"
    "       velmorandquist-cli --abx [--trials N] [--seed S] [--practice] [--log FILE]\n"
    "                          [--] SOURCE | A B\n"
    "       velmorandquist-cli --version | --help\n"
    "Converts each PATH, a WAV file or a folder with all its subfolders, to Ogg Vorbis files\n"
    "beside the sources (NAME.wav gives NAME.ogg), as a drop onto the window does; all the\n"
    "PATHs make one run, with one set of counts.\n"
    "  --quality Q     0.1, 0.2, ... 1.0: the Vorbis quality (higher is better and larger)\n"
    "  --existing P    when NAME.ogg exists: overwrite it, skip the source, or ask (y yes,\n"
    "                  n no, c cancel the job; Cancel when stdin is no terminal)\n"
    "  -j, --jobs N    converts up to N sources at once (1 to 1024), each on a worker of its\n"
    "                  own at the lowest priority; by default as many as there are CPUs this\n"
    "                  process may run on. Files, rows and counts are the same for every N;\n"
    "                  1 takes one source after another, as the window does\n"
    "  --files-from F  takes further PATHs from the file F (- for standard input), one a line\n"
    "  --null          ... or separated by NUL bytes instead (find -print0)\n"
    "  -Q, --quiet     prints no progress, no rows and no counts; errors and the reasons of\n"
    "                  failed sources still go to stderr, and the exit status is the same\n"
    "  --play wav      plays SOURCE, a WAV file, as the window's \"Play WAV\" does\n"
    "  --play ogg      plays the Ogg file made from SOURCE (NAME.ogg beside NAME.wav), as\n"
    "                  \"Play Ogg Vorbis\" does; both load the whole file first and return once\n"
    "                  the sound has been heard to its end, or at once on Ctrl-C, SIGTERM,\n"
    "                  SIGHUP or SIGQUIT\n"
    "  --compare       plays SOURCE (A) and its Ogg file (B), or the two files A and B (WAV\n"
    "                  or Ogg Vorbis), and switches between them at the same position: a, b\n"
    "                  or Space switch, Left and Right seek 5 s, Home goes to the start, [\n"
    "                  and ] set the loop's start and end, l ends the loop, q quits; needs\n"
    "                  a terminal on standard input\n"
    "  --abx           a blind test of N trials (--trials, 5 to 10000, 16 by default): a, b\n"
    "                  and x switch, 1 answers X is A, 2 answers X is B once X has played\n"
    "                  half a second, u takes the last answer back; the score and the\n"
    "                  chance of it by guessing come at the end; --seed S fixes the X's;\n"
    "                  --practice tells each answer and keeps no score; --log FILE appends\n"
    "                  a JSON line of the test to FILE\n"
    "  -V, --version   the program's version and the libvorbis it runs with\n"
    "  -h, --help      this text\n"
    "  --              ends the options: what follows are paths, even those starting with -\n"
    "Options not given come from the window's settings (config_main.bin in data/ beside the\n"
    "program, or in ~/.config/velmorandquist/ for an installed one); options given are used\n"
    "for this run only and never saved. Without a settings file: quality 0.1 and Overwrite.\n"
    "Prints each source's row, in the order found, once it and every row before it are\n"
    "finished, then the Find, Ok, Skip and Error counts. Sizes are in KiB of 1,024 bytes. With\n"
    "one PATH a row names the source below the folder (or the file's name); with several, the\n"
    "PATH as given followed by the path below it. Each failed source is named on stderr with\n"
    "the reason. On a terminal a progress line on stderr shows the share of all the WAV bytes\n"
    "encoded, and with -j 1 the number of the source being encoded and its name; with more\n"
    "jobs, the sources done and the MiB done. Questions come in source order; a Cancel\n"
    "lets the sources already running finish and starts no further one.\n"
    "Empty .wav files in a folder are passed over in silence. Folders that cannot be read,\n"
    ".wav files that cannot even be looked at and PATHs that do not exist are passed over and\n"
    "named on stderr with the reason.\n"
    "In names, a backslash is shown as \\\\, a newline as \\n, a tab as \\t, and every other\n"
    "control character and every byte that is not valid UTF-8 as \\xHH, its byte in hexadecimal\n"
    "(ESC is \\x1B): a name can neither split a line nor send the terminal a sequence.\n"
    "Ctrl-C (SIGINT), SIGTERM, SIGHUP and SIGQUIT stop every running source at its next\n"
    "piece of input (no cut-short file is left); a second one quits at once.\n"
    "Exit status:\n"
    "  0    every source was converted or skipped\n"
    "  1    a source failed, a PATH, folder or file could not be read, or the one file given\n"
    "       is empty; with --play, --compare and --abx, the file could not be loaded or\n"
    "       converted\n"
    "  2    bad usage; with --compare and --abx, also no terminal for the keys\n"
    "  3    --play, --compare and --abx only: the sound output could not start\n"
    "  130  stopped\n";

// Accepts any spelling of a number in the table and nothing between its steps: "0.5" and "0.50"
// both pass if 0.5 is there, "0.5x" and an empty text do not. On failure quality keeps its value.
bool ParseQuality(const std::string& text, float& quality) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old error would otherwise be
    // taken for this one.
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str() || *end != '\0' || errno != 0) {
        return false;
    }
    for (const QualityChoice& choice : QualityTable) {
        // Compared after narrowing to float: 0.3 as a double differs from 0.3 as a float, so a
        // comparison in double would refuse values that are in the table.
        if (static_cast<float>(value) == choice.value) {
            quality = choice.value;
            return true;
        }
    }
    return false;
}

// ---- One function per option: false with the problem when the value will not do.

bool TakeQuality(CliOptions& options, const std::string& value, std::string& problem) {
    // Set ahead of the check, as in the other takers; the caller reads it only on failure and puts
    // the refused value after it, hence the open ending.
    problem = "the quality must be one of 0.1, 0.2, ... 1.0, not ";
    // The flag lets RunConversion tell a given quality from the one in the settings, which it must
    // leave alone otherwise.
    options.haveQuality = ParseQuality(value, options.quality);
    return options.haveQuality;
}

bool TakePolicy(CliOptions& options, const std::string& value, std::string& problem) {
    problem = "--existing takes overwrite, skip or ask, not ";
    // The row in the label table is the policy's number. "Overwrite" is tried as "overwrite", and
    // the match is exact, so a capitalised value is refused.
    for (int32_t policy = 0; policy < 3; ++policy) {
        std::string lower = ExistingOggPolicyLabels[policy];
        lower[0] = static_cast<char>(lower[0] - 'A' + 'a');  // the labels are capitalised words
        if (value == lower) {
            options.policy = policy;
            options.havePolicy = true;
            return true;
        }
    }
    return false;
}

bool TakeJobs(CliOptions& options, const std::string& value, std::string& problem) {
    problem = "--jobs takes a number from 1 to 1024, not ";
    return ParseJobCount(value, options.jobs);
}

bool TakeQuiet(CliOptions& options, const std::string&, std::string&) {
    options.quiet = true;
    return true;
}

// playOgg is false for a refused word too, which does not matter because the failure ends the
// parse.
bool TakePlay(CliOptions& options, const std::string& value, std::string& problem) {
    problem = "--play takes wav or ogg, not ";
    options.playOgg = value == "ogg";
    return value == "wav" || value == "ogg";
}

// Digits alone are let through, because strtoull itself would accept leading blanks and a sign,
// and would turn "-1" into the largest value. Value is written only on success.
bool ParseCount(const std::string& text, uint64_t limit, uint64_t& value) {
    // Twenty digits are as many as the largest 64-bit number, 18446744073709551615, has.
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // Twenty digits can still be too large, as 99999999999999999999 is; strtoull reports that
    // through errno, which has to be cleared first.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed > limit) {
        return false;
    }
    value = parsed;
    return true;
}

// Takes any count from 1 here, since --practice may still follow; the minimum for a scored test is
// checked at the end of ParseCliOptions.
bool TakeTrials(CliOptions& options, const std::string& value, std::string& problem) {
    problem = "--trials takes a number from 1 to 10000, not ";
    uint64_t trials = 0;
    if (!ParseCount(value, maxTrials, trials) || trials == 0) {
        return false;
    }
    options.trials = static_cast<int32_t>(trials);
    return true;
}

bool TakeLog(CliOptions& options, const std::string& value, std::string& problem) {
    // Without an open ending, unlike the others: the one value refused is the empty one, so there
    // is nothing to name after it.
    problem = "--log takes a file name";
    options.logPath = value;
    return !value.empty();
}

bool TakePractice(CliOptions& options, const std::string&, std::string&) {
    options.practice = true;
    return true;
}

// seeded is kept apart from the seed because 0 is a valid seed and could not stand for "none
// given".
bool TakeSeed(CliOptions& options, const std::string& value, std::string& problem) {
    problem = "--seed takes a number from 0 to 2^64 - 1, not ";
    options.seeded = ParseCount(value, UINT64_MAX, options.seed);
    return options.seeded;
}

// The lists are read once the whole line is parsed, when --null is known.
bool TakeFilesFrom(CliOptions&, const std::string&, std::string&) { return true; }
// Does the same as TakeNothing but must stay a function of its own: ParseCliOptions recognises
// --null by this address, and sharing one function would make --abx or --version switch the
// separator.
bool TakeNull(CliOptions&, const std::string&, std::string&) { return true; }
// For options whose table row already says all there is to do, namely choose a mode.
bool TakeNothing(CliOptions&, const std::string&, std::string&) { return true; }

// One bit per mode, so that a row can allow several modes in a single number.
constexpr unsigned ModeBit(CliMode mode) { return 1u << static_cast<unsigned>(mode); }
constexpr unsigned convertOnly = ModeBit(CliMode::Convert);

// A row describes how an option is written, which mode it brings and where it is allowed; the
// parser itself knows just a few options by name or function.
struct CliOption {
    const char* name;
    const char* shortName;  // nullptr for none
    bool takesValue;
    CliMode chooses;  // the mode the option chooses; Convert for one that chooses none
    unsigned modes;   // the modes it may go with
    bool (*take)(CliOptions& options, const std::string& value, std::string& problem);
};

// A new option needs a row here and a taker above. Rows that choose Convert leave the mode as it
// is: --trials does not bring in the blind test, it is merely allowed in it, so it may stand
// before or after --abx.
constexpr CliOption cliOptions[] = {
    {"--quality", nullptr, true, CliMode::Convert, convertOnly, TakeQuality},
    {"--existing", nullptr, true, CliMode::Convert, convertOnly, TakePolicy},
    {"--jobs", "-j", true, CliMode::Convert, convertOnly, TakeJobs},
    {"--files-from", nullptr, true, CliMode::Convert, convertOnly, TakeFilesFrom},
    {"--null", nullptr, false, CliMode::Convert, convertOnly, TakeNull},
    {"--quiet", "-Q", false, CliMode::Convert, convertOnly, TakeQuiet},
    {"--play", nullptr, true, CliMode::Play, ModeBit(CliMode::Play), TakePlay},
    {"--compare", nullptr, false, CliMode::Compare, ModeBit(CliMode::Compare), TakeNothing},
    {"--abx", nullptr, false, CliMode::Abx, ModeBit(CliMode::Abx), TakeNothing},
    {"--trials", nullptr, true, CliMode::Convert, ModeBit(CliMode::Abx), TakeTrials},
    {"--seed", nullptr, true, CliMode::Convert, ModeBit(CliMode::Abx), TakeSeed},
    {"--practice", nullptr, false, CliMode::Convert, ModeBit(CliMode::Abx), TakePractice},
    {"--log", nullptr, true, CliMode::Convert, ModeBit(CliMode::Abx), TakeLog},
    {"--version", "-V", false, CliMode::Version, ModeBit(CliMode::Version), TakeNothing},
    {"--help", "-h", false, CliMode::Help, ModeBit(CliMode::Help), TakeNothing},
};

// How many inputs each mode takes, and what it calls them in a complaint.
struct CliModeRule {
    CliMode mode;
    const char* inputName;
    // Bounds on the inputs as given, where a --files-from list counts as one whatever it holds.
    size_t least;
    size_t most;
};

// The largest size_t stands for no limit. The first row is also what ParseCliOptions starts from
// before it looks for the chosen mode.
constexpr CliModeRule cliModeRules[] = {
    {CliMode::Convert, "PATH", 1, static_cast<size_t>(-1)},
    {CliMode::Play, "SOURCE", 1, 1},
    {CliMode::Compare, "SOURCE", 1, 2},
    {CliMode::Abx, "SOURCE", 1, 2},
    {CliMode::Version, "", 0, 0},
    {CliMode::Help, "", 0, 0},
};

// Whole names only, so an abbreviation such as "--qual" is not found. The result points into the
// constant table and stays valid for the program's life.
const CliOption* FindOption(const std::string& name) {
    for (const CliOption& option : cliOptions) {
        if (name == option.name || (option.shortName != nullptr && name == option.shortName)) {
            return &option;
        }
    }
    return nullptr;
}

// One entry each, without empty ones: a path is never empty.
void AddListEntries(const std::string& text, char separator, std::vector<std::string>& inputs) {
    size_t start = 0;
    // Runs once more when start equals the size, which adds nothing: "a", newline, newline, "b",
    // newline gives a and b, skips the gap and the end. A last entry without a separator is still
    // taken.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            inputs.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
}

// Appends by length and not as a C string, so the NUL bytes that separate a --null list survive.
bool ReadWholeStream(FILE* stream, std::string& text) {
    char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, stream)) > 0;) {
        text.append(block, n);
    }
    // fread returns 0 both at the end and on an error; ferror tells the two apart.
    return std::ferror(stream) == 0;
}

// The entries of the list named file; false, with errno, when it cannot be read.
bool ReadInputList(const std::string& file, char separator, std::vector<std::string>& inputs) {
    std::string text;
    bool read = false;
    // Standard input is read but not closed, as it was not opened here.
    if (file == "-") {
        read = ReadWholeStream(stdin, text);
    } else {
        FILE* stream = OpenFileStream(file, "rb");
        if (stream == nullptr) {
            return false;
        }
        read = ReadWholeStream(stream, text);
        // fclose may change errno, and the caller prints the reason of the failed read from it.
        const int error = errno;
        std::fclose(stream);
        errno = error;
    }
    // After a failed read the part that did arrive is dropped, so no entry cut in the middle is
    // taken for a path.
    if (read) {
        AddListEntries(text, separator, inputs);
    }
    return read;
}

// Paths and lists share one vector to keep the order of the command line, which the inputs then
// follow.
struct GivenArgument {
    bool isList = false;  // a --files-from FILE; otherwise a PATH
    std::string text;
};

}  // namespace

// problem is the program's own wording and printed as it is; detail comes from the user and is
// escaped. Returning the exit status lets callers report and leave in one statement.
int UsageError(const std::string& problem, const std::string& detail) {
    std::fprintf(stderr, "velmorandquist-cli: %s%s\nTry 'velmorandquist-cli --help'.\n",
                 problem.c_str(), EscapedForTerminal(detail).c_str());
    return ExitUsage;
}

// Returns -1 when the program should go on with options, otherwise the exit status to end with,
// the message or help text being already printed.
int ParseCliOptions(const std::vector<std::string>& arguments, CliOptions& options) {
    std::vector<GivenArgument> given;
    std::vector<const CliOption*> used;
    bool nullSeparated = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" count as paths here, as does everything after "--",
        // even if it starts with a dash.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            given.push_back({false, argument});
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        size_t equals = argument.find('=');
        // Long options alone may carry their value after "=". The split is at the first one, so
        // "--log=a=b" names the file "a=b", and "--log=" gives an empty value instead of taking
        // the next argument.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        const CliOption* option = FindOption(name);
        if (option == nullptr && argument.compare(0, 2, "--") != 0 && argument.size() > 2) {
            // "-j4": a short option with its value attached.
            option = FindOption(argument.substr(0, 2));
            // Only an option with a value can have something attached. "-Qx" therefore ends up as
            // unknown, and so do short options run together.
            if (option != nullptr && option->takesValue) {
                name = argument.substr(0, 2);
                value = argument.substr(2);
                hasValue = true;
            } else {
                option = nullptr;
            }
        }
        // Also catches a value given to an option that takes none, such as "--quiet=1", and shows
        // the argument as it was typed.
        if (option == nullptr || (hasValue && !option->takesValue)) {
            return UsageError("unknown option ", argument);
        }
        // Answered on the spot: mistakes further along the line are not looked at, while earlier
        // ones have already ended the parse.
        if (option->chooses == CliMode::Help) {
            std::fputs(usageText, stdout);
            return ExitOk;
        }
        if (option->takesValue && !hasValue) {
            if (i + 1 >= arguments.size()) {
                return UsageError("missing value after ", name);
            }
            // The next argument is the value whatever it looks like, even with a leading dash;
            // advancing i keeps it from being parsed as an argument of its own.
            value = arguments[++i];
        }
        std::string problem;
        if (!option->take(options, value, problem)) {
            return UsageError(problem, value);
        }
        if (option->chooses != CliMode::Convert) {
            // Naming the same mode option twice is accepted; two different ones, such as --play
            // and --compare, are refused.
            if (options.mode != CliMode::Convert && options.modeOption != option->name) {
                return UsageError(
                    options.modeOption + " and " + option->name + " exclude each other", "");
            }
            options.mode = option->chooses;
            options.modeOption = option->name;
        }
        // The list is noted in its place among the paths and read at the end, when the separator
        // is certain.
        if (option->take == TakeFilesFrom) {
            given.push_back({true, value});
        }
        nullSeparated = nullSeparated || option->take == TakeNull;
        used.push_back(option);
    }
    // Tested against the final mode, so the order does not matter: "--quality 0.5 --play wav" is
    // refused with "--play takes no --quality".
    for (const CliOption* option : used) {
        if ((option->modes & ModeBit(options.mode)) == 0) {
            return UsageError(options.modeOption + " takes no " + option->name, "");
        }
    }
    const CliModeRule* rule = &cliModeRules[0];
    for (const CliModeRule& candidate : cliModeRules) {
        if (candidate.mode == options.mode) {
            rule = &candidate;
        }
    }
    if (given.size() < rule->least) {
        return UsageError(std::string("no ") + rule->inputName + " given", "");
    }
    if (given.size() > rule->most) {
        // The wording follows the limit: none, two, or else one, as a mode without a limit never
        // gets here.
        return UsageError(rule->most == 0   ? options.modeOption + " takes no path"
                          : rule->most == 2 ? options.modeOption + " takes one SOURCE or two files"
                                            : std::string("only one ") + rule->inputName + ", please",
                          "");
    }
    // 5 of 5 is the least score with a chance under 0.05; a scored test of fewer proves nothing.
    if (options.mode == CliMode::Abx && !options.practice && options.trials < 5) {
        // Guessing gets five of five with a chance of 1/32, or 0.03125; four of four is 1/16, or
        // 0.0625, which is still above 0.05.
        return UsageError("--trials takes at least 5 for a scored test: with fewer, no score "
                          "could reach p < 0.05 (--practice takes any number), not ",
                          std::to_string(options.trials));
    }
    // Comes after every usage check, so a mistake on the line is reported before any list, or
    // standard input, is read.
    for (const GivenArgument& argument : given) {
        if (!argument.isList) {
            options.inputs.push_back(argument.text);
        } else if (!ReadInputList(argument.text, nullSeparated ? '\0' : '\n', options.inputs)) {
            std::fprintf(stderr, "velmorandquist-cli: cannot read list %s: %s\n",
                         EscapedForTerminal(argument.text).c_str(),
                         FailureReasonText(errno).c_str());
            // An unreadable list does not end the run: the other inputs are still converted, and
            // this flag makes RunConversion's exit status a failure.
            options.inputListUnread = true;
        }
    }
    return -1;
}
