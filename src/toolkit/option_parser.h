// The tools' command lines: a table of options, one row an option with its
// kind, where its value goes and its lines of the help, read by one parser.
// An option is "--name VALUE" or "--name=VALUE"; the value may begin with
// '-' (a negative offset). Arguments not beginning "--" are operands.
#pragma once
#include <limits>
#include <span>
#include <string>
#include <vector>

enum OptionKind {
    OPTION_FLAG,    // no value: *(bool*)to = true
    OPTION_CLEAR,   // no value: *(bool*)to = false
    OPTION_HELP,    // no value: the help on stdout, and the reading stops
    OPTION_TEXT,    // std::string, not empty
    OPTION_FILES,   // std::vector<std::string>: a name not empty, then the
                    // operands after it, up to the next option with a value
    OPTION_NUMBER,  // double, low..high
    OPTION_WHOLE,   // int, a whole number low..high
    OPTION_COUNT,   // uint64_t, a whole number low..high
    OPTION_CALL,    // take reads the value and says what is wrong with it
};

// As low: numbers above 0.
constexpr double OPTION_ABOVE_0 = std::numeric_limits<double>::denorm_min();

struct Option {
    const char* name = nullptr;  // "--offset"; nullptr: a paragraph of the help alone
    OptionKind kind = OPTION_FLAG;
    void* to = nullptr;          // where the value goes, of the kind's type
    double low = -std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::max();
    // On a bad value: "PROGRAM: NAME: WHAT, got "VALUE"".
    const char* what = nullptr;
    // OPTION_CALL: false after its own message.
    bool (*take)(const char* name, const char* value, void* to) = nullptr;
    bool* given = nullptr;       // set true when the option is taken, if not nullptr
    const char* help = nullptr;  // its lines of the help, in table order
};

struct CommandLine {
    const char* program;  // "fft2-sim", for the messages
    std::span<const Option> options;
    // Operands outside an OPTION_FILES list; nullptr: "unexpected argument".
    std::vector<std::string>* operands = nullptr;
    // The message on a value of a number kind that is no number at all, if
    // not the option's own what.
    const char* not_a_number = nullptr;
};

enum OptionsRead { OPTIONS_OK, OPTIONS_HELP, OPTIONS_BAD };

// Reads argv[1..argc-1] in order into the options' places. OPTIONS_HELP:
// the help went to stdout; OPTIONS_BAD: a message went to stderr.
OptionsRead read_command_line(const CommandLine& line, int argc, char** argv);
