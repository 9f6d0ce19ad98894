// --help, --version and unknown arguments: what each writes where, and the
// status the process ends with. No argument, or --defaults alone, runs the
// viewer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "waterfall/choices.h"
#include "waterfall/commands.h"

namespace {

// Rewinds first, so a stream just written through the same handle is read back from its start; the
// switch from writing to reading needs such a call. c is an int so that a byte of 0xFF is not
// taken for EOF.
std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

// What one call left behind. status and defaults hold the values run preset wherever the call did
// not write them, so a test can tell "left alone" from "set".
struct Outcome {
    bool handled;
    int status;
    bool defaults;
    std::string out, err;
};

// Calls handle_command_line as main would: the program name goes in front and a null pointer
// closes argv but is not counted. {"--defaults"} thus gives an argc of 2 and three pointers. Two
// temporary files stand in for stdout and stderr, so a test sees which stream each text went to.
Outcome run(std::vector<const char*> args) {
    args.insert(args.begin(), "dulmo");
    std::vector<char*> argv;
    // The parameter is a plain char**, but the strings are literals: the callee may read them and
    // must not write to them.
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome o{};
    // Neither preset is an expected answer by accident: -1 is no status the tests expect from a
    // handled call, and true shows whether defaults is really cleared when --defaults is absent.
    o.status = -1;
    o.defaults = true;
    o.handled = handle_command_line(static_cast<int>(args.size()), argv.data(), out, err, &o.status,
                                    &o.defaults);
    o.out = contents(out);
    o.err = contents(err);
    std::fclose(out);
    std::fclose(err);
    return o;
}

TEST(CommandLine, NoArgumentRunsTheViewer) {
    Outcome o = run({});
    EXPECT_FALSE(o.handled);
    EXPECT_FALSE(o.defaults);
    // Still the preset: a run that goes on to the viewer has no exit status yet.
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.out + o.err, "");
}

// --defaults prints nothing itself: the viewer writes par_ui and starts.
TEST(CommandLine, DefaultsRunsTheViewerWithDefaultsAsked) {
    Outcome o = run({"--defaults"});
    EXPECT_FALSE(o.handled);
    EXPECT_TRUE(o.defaults);
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.out + o.err, "");
}

TEST(CommandLine, VersionIsOneLineOnStdout) {
    Outcome o = run({"--version"});
    EXPECT_TRUE(o.handled);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "dulmo 01.01\n");
    EXPECT_EQ(o.err, "");
}

TEST(CommandLine, HelpNamesTheSettingsWithTheirRangesTheKeysAndTheFiles) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        Outcome o = run({option});
        EXPECT_TRUE(o.handled);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        // rfind with position 0 can match only at the start, so this says the help begins with the
        // usage line.
        EXPECT_EQ(o.out.rfind("Usage: dulmo [--defaults | --help | --version]\n", 0), 0u);
        // The leading line feed ties each entry to the start of a line. Entries that also end in
        // one fix the whole line; the others fix only its beginning, so the wording after it may
        // change freely.
        for (const char* line : {
                 "\ndulmo-01.01: a waterfall viewer",
                 "\n  vga mode                         not used\n",
                 "\n  font scale         1..5          8x8, 8x12, 8x13, 8x8 or 8x12 doubled\n",
                 "\n  Screen width (%)   33..98        ",
                 "\n  Screen height (%)  25..92        ",
                 "\n  Netaddr offset     0..15         listens on the group 239.255.0.<offset>\n",
                 "\n  Base port          50000..65000  listens on port <base> + 5; a multiple of 10\n",
                 "\n  Max scrfiles       26..36        ",
                 "\n  Max lines          50 and above  ",
                 "\n  E / R            halve / double",
                 "\n  P                save the picture",
                 "\n  Escape           end",
                 "\n  par_ui           the settings",
                 "\n  $01 .. $16       the history",
                 // The values that --defaults writes, in the order of the settings.
                 "\n      --defaults   where the folder has no par_ui, first write one with the\n"
                 "                   values 10 2 90 85 0 50000 30 500 in the order above\n",
             })
            EXPECT_NE(o.out.find(line), std::string::npos) << line;
    }
}

// The keys are the command table's lines that --help is to list, in its
// order, and nothing else: a key added to the table is listed with it.
TEST(CommandLine, HelpListsTheLinesOfTheCommandTable) {
    std::string out = run({"--help"}).out;
    const std::string heading = "\nKeys in the window:\n";
    size_t start = out.find(heading);
    ASSERT_NE(start, std::string::npos);
    start += heading.size();
    size_t end = out.find("\n\n", start);
    ASSERT_NE(end, std::string::npos);
    // The section stops at the first blank line. The + 1 keeps the line feed of the last key line,
    // so every line in section ends in one and the loop below needs no special case for the last.
    std::string section = out.substr(start, end + 1 - start);

    // at is the offset of the first line not yet matched. It moves on one line per listed binding,
    // which is what makes a different order fail.
    size_t at = 0, listed = 0;
    for (const CommandBinding& b : command_table) {
        if (!b.keys || !(b.listed & LISTED_BY_USAGE)) continue;
        SCOPED_TRACE(b.keys);
        listed++;
        size_t line_end = section.find('\n', at);
        // With fewer lines than the table lists, at has reached the end and find gives npos; the
        // test must stop here, before line_end is used as a length.
        ASSERT_NE(line_end, std::string::npos);
        std::string line = section.substr(at, line_end - at);
        // Two spaces, the keys and at least one space. With the text at column 19 that leaves 16
        // characters for keys: 2 + 16 + 1 = 19. A longer name in the table fails here or on the
        // next check.
        EXPECT_EQ(line.rfind(std::string("  ") + b.keys + " ", 0), 0u) << line;
        EXPECT_EQ(line.find(b.text), 19u) << line;   // every text in one column
        // Nothing may follow the text, not even trailing spaces.
        EXPECT_EQ(line.size(), 19 + std::string(b.text).size()) << line;
        at = line_end + 1;
    }
    // Without this, a table with no listed binding and an empty section would pass unnoticed.
    EXPECT_GT(listed, 0u);
    EXPECT_EQ(at, section.size()) << "lines beyond the table's: " << section.substr(at);
}

TEST(CommandLine, AnythingElseIsAnErrorOnStderrWithStatus2) {
    struct Case {
        std::vector<const char*> args;
        const char* err;
    };
    // A leading dash, even alone, makes an argument an unknown option, and anything else an
    // unexpected argument. After --help, --version or --defaults a second argument from this list
    // is the one reported, even where it would be valid alone.
    const Case cases[] = {
        {{"--verbose"}, "dulmo: unknown option '--verbose'\nTry 'dulmo --help'.\n"},
        {{"-x"}, "dulmo: unknown option '-x'\nTry 'dulmo --help'.\n"},
        {{"-"}, "dulmo: unknown option '-'\nTry 'dulmo --help'.\n"},
        {{"par_ui"}, "dulmo: unexpected argument 'par_ui'\nTry 'dulmo --help'.\n"},
        {{"--help", "now"}, "dulmo: unexpected argument 'now'\nTry 'dulmo --help'.\n"},
        {{"--version", "--help"}, "dulmo: unknown option '--help'\nTry 'dulmo --help'.\n"},
        {{"--Version"}, "dulmo: unknown option '--Version'\nTry 'dulmo --help'.\n"},
        {{"--default"}, "dulmo: unknown option '--default'\nTry 'dulmo --help'.\n"},
        {{"--defaults", "here"}, "dulmo: unexpected argument 'here'\nTry 'dulmo --help'.\n"},
        {{"--defaults", "--defaults"}, "dulmo: unknown option '--defaults'\nTry 'dulmo --help'.\n"},
        {{"--defaults", "--help"}, "dulmo: unknown option '--help'\nTry 'dulmo --help'.\n"},
        {{"--version", "--defaults"}, "dulmo: unknown option '--defaults'\nTry 'dulmo --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Outcome o = run(c.args);
        EXPECT_TRUE(o.handled);
        // Holds also for the cases that begin with --defaults: an error later in the line
        // withdraws it.
        EXPECT_FALSE(o.defaults);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
    }
}

// The view options run the viewer with their choices, in any order, beside
// --defaults; a bad one is an error like any unknown argument.
TEST(CommandLine, ViewOptionsRunTheViewerWithTheirChoices) {
    // For the three switches -1 means not given, 0 off and 1 on. The offset needs its own flag,
    // since its value without the option is 0, which is also a number a user could give.
    struct Case {
        std::vector<const char*> args;
        bool runs, defaults;
        int8_t time_marks, cursor, absolute_scale;
        bool offset_given;
        double offset;
        const char* err;
    };
    // The offset is accepted as the next argument or after an equals sign, and -9750 is taken as
    // its value despite the dash. A missing value is reported as an empty one, and inf is refused
    // although C number parsing knows it. The switches take no value, so --time-marks=on is
    // unknown as a whole.
    const Case cases[] = {
        {{"--time-marks"}, true, false, 1, -1, -1, false, 0, ""},
        {{"--cursor", "--absolute-scale"}, true, false, -1, 1, 1, false, 0, ""},
        {{"--no-time-marks", "--defaults", "--no-cursor", "--no-absolute-scale"}, true, true, 0, 0, 0,
         false, 0, ""},
        {{"--frequency-offset", "-9750"}, true, false, -1, -1, -1, true, -9750, ""},
        {{"--frequency-offset=116.5", "--cursor"}, true, false, -1, 1, -1, true, 116.5, ""},
        {{"--time-marks", "--time-marks=on"}, false, false, -1, -1, -1, false, 0,
         "dulmo: unknown option '--time-marks=on'\nTry 'dulmo --help'.\n"},
        {{"--frequency-offset"}, false, false, -1, -1, -1, false, 0,
         "dulmo: --frequency-offset: a number of MHz, got \"\"\nTry 'dulmo --help'.\n"},
        {{"--frequency-offset", "LNB"}, false, false, -1, -1, -1, false, 0,
         "dulmo: --frequency-offset: a number of MHz, got \"LNB\"\nTry 'dulmo --help'.\n"},
        {{"--frequency-offset=inf"}, false, false, -1, -1, -1, false, 0,
         "dulmo: --frequency-offset: a number of MHz, got \"inf\"\nTry 'dulmo --help'.\n"},
        {{"--cursor", "--help"}, false, false, -1, -1, -1, false, 0,
         "dulmo: unknown option '--help'\nTry 'dulmo --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "dulmo");
        std::vector<char*> argv;
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        int status = -1;
        bool defaults = true;
        // Hides the function run for the rest of the loop body. The tests that use that function
        // leave this last argument out.
        ChoiceOverrides run;
        // argv has no closing null pointer here, so its size is argc as it stands.
        bool handled = handle_command_line(int(argv.size()), argv.data(), out, err, &status, &defaults, &run);
        EXPECT_EQ(handled, !c.runs);
        EXPECT_EQ(status, c.runs ? -1 : 2);
        EXPECT_EQ(defaults, c.defaults);
        EXPECT_EQ(contents(out), "");
        EXPECT_EQ(contents(err), c.err);
        // After an error the choices are not compared; the values in those table rows only fill
        // the fields.
        if (c.runs) {
            EXPECT_EQ(run.time_marks, c.time_marks);
            EXPECT_EQ(run.cursor, c.cursor);
            EXPECT_EQ(run.absolute_scale, c.absolute_scale);
            EXPECT_EQ(run.frequency_offset_given, c.offset_given);
            // An exact comparison works because -9750 and 116.5 have exact binary forms.
            EXPECT_EQ(run.frequency_offset, c.offset);
        }
        std::fclose(out);
        std::fclose(err);
    }
}

// The map is stored as its place in the list that the error message prints, counted from 0:
// classic 0, viridis 1, inferno 2, turbo 3, grey 4. Reordering the maps breaks these numbers. Not
// given is -1, which keeps it apart from classic.
TEST(CommandLine, ColourOptionsRunTheViewerWithTheirChoices) {
    struct Case {
        std::vector<const char*> args;
        int8_t db_colour, colour_map;
        const char* err;   // empty: it runs
    } cases[] = {
        {{"--db-colour"}, 1, -1, ""},
        {{"--no-db-colour", "--colour-map", "turbo"}, 0, 3, ""},
        {{"--colour-map=grey", "--cursor"}, -1, 4, ""},
        {{"--colour-map=classic"}, -1, 0, ""},
        {{"--colour-map", "jet"}, -1, -1,
         "dulmo: --colour-map: classic, viridis, inferno, turbo or grey, got \"jet\"\nTry 'dulmo --help'.\n"},
        {{"--colour-map"}, -1, -1,
         "dulmo: --colour-map: classic, viridis, inferno, turbo or grey, got \"\"\nTry 'dulmo --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "dulmo");
        std::vector<char*> argv;
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        int status = -1;
        bool defaults = false;
        ChoiceOverrides run;
        bool runs = !*c.err;
        // The call returns true when it has dealt with the command line itself, here by an error,
        // and false when the viewer is to start.
        EXPECT_EQ(handle_command_line(int(argv.size()), argv.data(), out, err, &status, &defaults, &run), !runs);
        EXPECT_EQ(status, runs ? -1 : 2);
        EXPECT_EQ(contents(err), c.err);
        if (runs) {
            EXPECT_EQ(run.db_colour, c.db_colour);
            EXPECT_EQ(run.colour_map, c.colour_map);
        }
        std::fclose(out);
        std::fclose(err);
    }
}

// --baseline and --no-baseline decide the flat baseline for one run.
TEST(CommandLine, BaselineOptionsTurnItOnOrOffForTheRun) {
    // These lists already hold the program name. The first one shows that --defaults by itself
    // leaves the baseline undecided at -1.
    const std::pair<std::vector<const char*>, int8_t> cases[] = {
        {{"dulmo", "--defaults"}, -1}, {{"dulmo", "--baseline"}, 1}, {{"dulmo", "--cursor", "--no-baseline"}, 0}};
    for (const auto& [args, baseline] : cases) {
        SCOPED_TRACE(args.back());
        std::vector<char*> argv;
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        int status = -1;
        bool defaults = false;
        ChoiceOverrides run;
        EXPECT_FALSE(handle_command_line(int(argv.size()), argv.data(), out, err, &status, &defaults, &run));
        EXPECT_EQ(run.baseline, baseline);
        EXPECT_EQ(contents(err), "");
        std::fclose(out);
        std::fclose(err);
    }
}

// A full disk: the text did not arrive, so the status says so.
TEST(CommandLine, AnAnswerThatCannotBeWrittenEndsWithStatus1) {
    // Opening this device succeeds and writing to it fails as on a full disk. Because stdio
    // buffers, the failure may show only when the stream is flushed, so checking the print calls
    // alone could miss it.
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full here";
    std::FILE* err = std::tmpfile();
    char program[] = "dulmo", option[] = "--help";
    char* argv[] = {program, option, nullptr};
    int status = -1;
    bool defaults = true;
    // The request still counts as handled: failing to print the help must not start the viewer.
    EXPECT_TRUE(handle_command_line(2, argv, full, err, &status, &defaults));
    EXPECT_FALSE(defaults);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(contents(err), "dulmo: cannot write the help\n");
    std::fclose(full);
    std::fclose(err);
}

}  // namespace
