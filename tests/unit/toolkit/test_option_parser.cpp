// The tools' one command-line parser: each kind of option read into its
// place, and the message and result on every kind of bad argument.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/option_parser.h"

namespace {

struct Parsed {
    // on starts true because --off clears it; starting from false, the option would leave no
    // trace. ratio_given shows whether --ratio was seen apart from the value it stored.
    bool flag = false, on = true, ratio_given = false;
    std::string name, called;
    std::vector<std::string> files, operands;
    double ratio = 0;
    int count = 0;
    uint64_t big = 0;
};

// Takes "yes" alone, and says so itself otherwise.
bool take_yes(const char* name, const char* value, void* to) {
    if (std::strcmp(value, "yes") != 0) {
        // The expected stderr for a refused value is this line alone, so the parser must add
        // neither a message nor the hint of its own after a callback fails.
        std::fprintf(stderr, "own message\n");
        return false;
    }
    *static_cast<std::string*>(to) = std::string(name) + "=" + value;
    return true;
}

// Puts the whole result into one string, so that a single comparison also catches an option that
// wrote to the wrong place. Values at their defaults still appear, except the flags: "off " is
// printed once on has been cleared, and "!" once the ratio was given. Doubles print with six
// decimals, so 0.5 reads 0.500000.
std::string describe(const Parsed& p) {
    std::string text = std::string(p.flag ? "flag " : "") + (p.on ? "" : "off ") + "name=" + p.name +
                       " ratio=" + std::to_string(p.ratio) + (p.ratio_given ? "!" : "") +
                       " count=" + std::to_string(p.count) + " big=" + std::to_string(p.big) +
                       " call=" + p.called + " files=";
    for (const std::string& f : p.files) text += f + ",";
    text += " operands=";
    for (const std::string& f : p.operands) text += f + ",";
    return text;
}

struct Case {
    std::vector<const char*> args;
    bool operands;              // the command line takes operands
    // When set, this wording replaces the option's own for text that is no number at all: "x"
    // gives "a number". A number out of range, such as 9, still gets the option's text with its
    // limits. Null leaves the option's text for both.
    const char* not_a_number;   // CommandLine::not_a_number
    OptionsRead result;
    const char* err;            // stderr
    const char* state = "";     // describe() after OPTIONS_OK
};

const char* const usage = "Usage: prog\n";
const char* const flag_help = "  --flag   a flag\n";
const char* const help_help = "  --help   this text\n";

OptionsRead run(const Case& c, Parsed* p, std::string* out, std::string* err) {
    // The table is built on each call because its entries point into the caller's p. It also fixes
    // the help output: the help strings are expected in table order, the nameless first entry
    // supplies the usage line, and entries without help add nothing.
    const Option options[] = {
        {.help = usage},
        {.name = "--flag", .kind = OPTION_FLAG, .to = &p->flag, .help = flag_help},
        {.name = "--off", .kind = OPTION_CLEAR, .to = &p->on},
        {.name = "--name", .kind = OPTION_TEXT, .to = &p->name, .what = "a name"},
        {.name = "--files", .kind = OPTION_FILES, .to = &p->files, .what = "a file"},
        {.name = "--ratio", .kind = OPTION_NUMBER, .to = &p->ratio, .low = OPTION_ABOVE_0, .high = 1,
         .what = "a ratio above 0 up to 1", .given = &p->ratio_given},
        {.name = "--count", .kind = OPTION_WHOLE, .to = &p->count, .low = -5, .high = 5,
         .what = "a whole number -5..5"},
        {.name = "--big", .kind = OPTION_COUNT, .to = &p->big, .low = 1, .high = 1e15, .what = "big"},
        {.name = "--call", .kind = OPTION_CALL, .to = &p->called, .take = take_yes},
        {.name = "--help", .kind = OPTION_HELP, .help = help_help},
    };
    // A null operands makes a stray argument an error instead of collecting it.
    CommandLine line{.program = "prog", .options = options,
                     .operands = c.operands ? &p->operands : nullptr, .not_a_number = c.not_a_number};
    // The arguments start at index 1, after the program name, as in main. No null pointer is added
    // at the end, so the parser has to stop by the count it is given.
    std::vector<char*> argv{const_cast<char*>("prog")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    // Both captures must start before the parser runs and be fetched before run returns, since
    // only one capture per stream can be open and the next case starts new ones.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OptionsRead result = read_command_line(line, int(argv.size()), argv.data());
    *err = testing::internal::GetCapturedStderr();
    *out = testing::internal::GetCapturedStdout();
    return result;
}

// Begins with a newline because it closes the message line before it; adjacent string literals
// join, so each row reads as the full stderr text.
#define TRY "\nTry 'prog --help'.\n"

// In the third row --files takes f1 and f2, --flag is set without ending the list, f3 joins it,
// and --count ends it, which leaves b as an operand beside a. An unknown option is reported
// without its "=1" part, and the first error stops the reading, so the --help after it prints
// nothing.
const Case cases[] = {
    // Every kind, in both forms; a value may begin with '-', or look like an option.
    {{"--flag", "--off", "--name", "--flag", "--ratio=0.5", "--count", "-3", "--big", "1e15", "--call=yes"},
     false, nullptr, OPTIONS_OK, "",
     "flag off name=--flag ratio=0.500000! count=-3 big=1000000000000000 call=--call=yes files= operands="},
    {{"--count=0x5", "--ratio", "1"}, false, nullptr, OPTIONS_OK, "",
     "name= ratio=1.000000! count=5 big=0 call= files= operands="},
    // The files run on past a flag, up to the next option with a value.
    {{"a", "--files", "f1", "f2", "--flag", "f3", "--count", "1", "b"}, true, nullptr, OPTIONS_OK, "",
     "flag name= ratio=0.000000 count=1 big=0 call= files=f1,f2,f3, operands=a,b,"},
    // Bad numbers.
    {{"--count", "1.5"}, false, nullptr, OPTIONS_BAD, "prog: --count: a whole number -5..5, got \"1.5\"" TRY},
    {{"--count=6"}, false, nullptr, OPTIONS_BAD, "prog: --count: a whole number -5..5, got \"6\"" TRY},
    {{"--ratio", "0"}, false, nullptr, OPTIONS_BAD, "prog: --ratio: a ratio above 0 up to 1, got \"0\"" TRY},
    {{"--ratio", " 0.5"}, false, nullptr, OPTIONS_BAD,
     "prog: --ratio: a ratio above 0 up to 1, got \" 0.5\"" TRY},
    {{"--ratio", "nan"}, false, nullptr, OPTIONS_BAD, "prog: --ratio: a ratio above 0 up to 1, got \"nan\"" TRY},
    {{"--big", "0.5e1x"}, false, nullptr, OPTIONS_BAD, "prog: --big: big, got \"0.5e1x\"" TRY},
    {{"--count", "x"}, false, "a number", OPTIONS_BAD, "prog: --count: a number, got \"x\"" TRY},
    {{"--count", "9"}, false, "a number", OPTIONS_BAD, "prog: --count: a whole number -5..5, got \"9\"" TRY},
    {{"--call", "no"}, false, nullptr, OPTIONS_BAD, "own message\n"},
    // Missing and empty values.
    {{"--flag", "--count"}, false, nullptr, OPTIONS_BAD, "prog: --count needs a value" TRY},
    {{"--name="}, false, nullptr, OPTIONS_BAD, "prog: --name: a name, got \"\"" TRY},
    {{"--files", ""}, false, nullptr, OPTIONS_BAD, "prog: --files: a file, got \"\"" TRY},
    // Unknown options, stray arguments, a flag given a value.
    {{"--bogus"}, false, nullptr, OPTIONS_BAD, "prog: unknown option \"--bogus\"" TRY},
    {{"--bogus=1", "--help"}, false, nullptr, OPTIONS_BAD, "prog: unknown option \"--bogus\"" TRY},
    {{"--count", "1", "stray"}, false, nullptr, OPTIONS_BAD, "prog: unexpected argument \"stray\"" TRY},
    {{"--flag=1"}, false, nullptr, OPTIONS_BAD, "prog: --flag: takes no value, got \"1\"" TRY},
    {{"--help=1"}, false, nullptr, OPTIONS_BAD, "prog: --help: takes no value, got \"1\"" TRY},
    // The help ends the reading: what follows is not looked at.
    {{"--help", "--bogus"}, false, nullptr, OPTIONS_HELP, ""},
};

TEST(OptionParser, ReadsEveryKindAndRefusesBadArguments) {
    for (const Case& c : cases) {
        std::string args;
        // The brackets keep an empty argument or a leading space visible in a failure message: ""
        // shows as [] and " 0.5" as [ 0.5].
        for (const char* a : c.args) args += std::string("[") + a + "]";
        SCOPED_TRACE(args);
        Parsed p;
        std::string out, err;
        // This call fills p, out and err, so the checks below depend on it coming first.
        EXPECT_EQ(run(c, &p, &out, &err), c.result);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(out, c.result == OPTIONS_HELP ? std::string(usage) + flag_help + help_help : "");
        // After a refusal the stored values are not compared, because options ahead of the bad one
        // may already have been written.
        if (c.result == OPTIONS_OK) {
            EXPECT_EQ(describe(p), c.state);
        }
    }
}

}  // namespace
