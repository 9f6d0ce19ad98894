// par_ui: reader, validation, invalid-path prompt and writer.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/process.h"
#include "base/setup.h"
#include "base/setup_number.h"
#include "support/test_support.h"
#include "base/setup_console.h"
#include "viewer/viewer.h"

namespace {

// Indexed by the SETUP_ constants, in the order of the lines in the file. The values are strings
// so that a case can put text in the brackets that is no number, such as "- 3".
const std::array<std::string, SETUP_COUNT> default_values = {
    "10", "2", "90", "85", "0", "50000", "30", "500"};

// A file as the writer would make it, with some bracket contents replaced.
std::string file_with(const std::vector<std::pair<int, std::string>>& changes) {
    std::array<std::string, SETUP_COUNT> values = default_values;
    // Each key is a SETUP_ index. If a key is given twice the later value wins.
    for (const auto& [key, value] : changes) values[key] = value;
    std::string text;
    // The key texts come from setup_fields, the table of the program itself, while the brackets
    // and the trailer are spelt out by the tests.
    for (int k = 0; k < SETUP_COUNT; k++) text += std::string(setup_fields[k].key) + " [" + values[k] + "]\n";
    return text + setup_trailer;
}

// Changes the first occurrence only. Cases therefore search for text that is unique or comes
// first, such as "[2]" with its brackets.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    // A search text that is not there fails the test, since the case would otherwise run on an
    // unchanged file and prove nothing. EXPECT is used because ASSERT can only stand in a function
    // returning void.
    EXPECT_NE(at, std::string::npos) << from;
    // std::string::replace throws when it is given npos as the position.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A rejected file must leave no setting behind, not even the good values that came before the bad
// one.
bool all_zero() {
    for (int32_t v : setup.value)
        if (v != 0) return false;
    return true;
}

struct Outcome {
    bool ok;
    std::string printed;
};

// Runs the reader on a par_ui holding text; the user answers "x".
Outcome read_file(const std::string& text) {
    put_file("par_ui", text);
    // "x" is not S, so if the reader rejects the file it leaves its prompt without starting the
    // dialog. A valid file asks nothing and the answer stays unread.
    Console console("x\n");
    bool ok = read_setup(console.in, console.out);
    return {ok, console.printed()};
}

class SetupTest : public ::testing::Test {
protected:
    // Being a member, the folder exists before SetUp runs and lasts until the test is over. The
    // tests use bare names such as par_ui, relative to the current folder.
    ScratchFolder folder;
    void SetUp() override {
        fresh_viewer();
        // The settings are global to the program and would carry over from one test to the next.
        setup = SetupParams{};
    }
};

TEST_F(SetupTest, ValidationMessagesComeInOrder) {
    struct Case {
        // Only the settings that differ from default_values, as the text to put between their
        // brackets.
        std::vector<std::pair<int, std::string>> values;
        const char* message; // nullptr: valid
    };
    // The seven texts are declared in the order of the reader's checks. The rows with several bad
    // values prove each step: font scale before screen scale, then scratch size, port range,
    // multiple of ten, net offset and max lines.
    const char* font = "\nIllegal paramerer value in setup file par_ui";
    const char* scale = "\nIllegal screen scale factors.";
    const char* scratch = "\nIllegal value for max scratch file size";
    const char* range = "\nBase port out of range";
    const char* tens = "\nIllegal base port. Must be a multiple of 10.";
    const char* net = "\nNet address offset out of range";
    const char* lines = "\nMax lines too low";
    // Most limits are tried on both sides: screen width 33 and 98 pass while 32 and 99 fail. VGA
    // mode takes any 32-bit value and max lines has no upper limit. The port must lie within 50000
    // to 65000 before its last digit matters, so 70001 is reported as out of range and 64999 as no
    // multiple of ten. Brackets without a number are no layout error: the setting stays 0 and is
    // then judged like any other value.
    const Case cases[] = {
        {{}, nullptr},
        {{{SETUP_VGA_MODE, "-7"}}, nullptr},
        {{{SETUP_VGA_MODE, "2147483647"}}, nullptr},
        {{{SETUP_VGA_MODE, "-2147483648"}}, nullptr},
        {{{SETUP_FONT_SCALE, "1"}, {SETUP_SCREEN_WIDTH, "33"}, {SETUP_SCREEN_HEIGHT, "25"},
          {SETUP_MAX_SCRFILES, "26"}, {SETUP_BASE_PORT, "50000"}, {SETUP_NETADDR_OFFSET, "0"},
          {SETUP_MAX_LINES, "50"}}, nullptr},
        {{{SETUP_FONT_SCALE, "5"}, {SETUP_SCREEN_WIDTH, "98"}, {SETUP_SCREEN_HEIGHT, "92"},
          {SETUP_MAX_SCRFILES, "36"}, {SETUP_BASE_PORT, "65000"}, {SETUP_NETADDR_OFFSET, "15"},
          {SETUP_MAX_LINES, "2147483647"}}, nullptr},
        {{{SETUP_FONT_SCALE, "0"}}, font},
        {{{SETUP_FONT_SCALE, "6"}}, font},
        {{{SETUP_FONT_SCALE, "-1"}}, font},
        {{{SETUP_FONT_SCALE, ""}}, font}, // no number: stays 0
        {{{SETUP_FONT_SCALE, "- 3"}}, font},
        {{{SETUP_SCREEN_WIDTH, "32"}}, scale},
        {{{SETUP_SCREEN_WIDTH, "99"}}, scale},
        {{{SETUP_SCREEN_HEIGHT, "24"}}, scale},
        {{{SETUP_SCREEN_HEIGHT, "93"}}, scale},
        {{{SETUP_SCREEN_WIDTH, "20"}, {SETUP_SCREEN_HEIGHT, "95"}}, scale},
        {{{SETUP_MAX_SCRFILES, "25"}}, scratch},
        {{{SETUP_MAX_SCRFILES, "37"}}, scratch},
        {{{SETUP_BASE_PORT, "49990"}}, range},
        {{{SETUP_BASE_PORT, "65010"}}, range},
        {{{SETUP_BASE_PORT, "-50000"}}, range},
        {{{SETUP_BASE_PORT, "50005"}}, tens},
        {{{SETUP_BASE_PORT, "64999"}}, tens},
        {{{SETUP_NETADDR_OFFSET, "-1"}}, net},
        {{{SETUP_NETADDR_OFFSET, "16"}}, net},
        {{{SETUP_MAX_LINES, "49"}}, lines},
        {{{SETUP_MAX_LINES, "-500"}}, lines},
        // only the first failing test speaks
        {{{SETUP_FONT_SCALE, "0"}, {SETUP_SCREEN_WIDTH, "20"}, {SETUP_MAX_LINES, "1"}}, font},
        {{{SETUP_SCREEN_HEIGHT, "0"}, {SETUP_MAX_SCRFILES, "0"}}, scale},
        {{{SETUP_MAX_SCRFILES, "40"}, {SETUP_BASE_PORT, "1"}}, scratch},
        {{{SETUP_BASE_PORT, "70001"}, {SETUP_NETADDR_OFFSET, "99"}}, range},
        {{{SETUP_BASE_PORT, "50001"}, {SETUP_NETADDR_OFFSET, "99"}}, tens},
        {{{SETUP_NETADDR_OFFSET, "99"}, {SETUP_MAX_LINES, "0"}}, net},
    };
    for (const Case& c : cases) {
        std::string text = file_with(c.values);
        // The first empty line ends the settings, so the trace shows those eight lines without the
        // trailer.
        SCOPED_TRACE(text.substr(0, text.find("\n\n")));
        Outcome result = read_file(text);
        if (c.message) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.printed, c.message + invalid_prompt);
            // The settings are not reset between rows. As valid rows run first, this also shows
            // that the reader itself clears values left from an earlier file.
            EXPECT_TRUE(all_zero());
            EXPECT_EQ(file_text("par_ui"), text); // left as it was
        } else {
            EXPECT_TRUE(result.ok);
            EXPECT_EQ(result.printed, "");
            std::array<std::string, SETUP_COUNT> values = default_values;
            for (const auto& [key, value] : c.values) values[key] = value;
            // Comparing as text works because the valid rows hold only plain decimals, the form
            // std::to_string gives.
            for (int k = 0; k < SETUP_COUNT; k++) EXPECT_EQ(std::to_string(setup.value[k]), values[k]) << k;
        }
    }
}

TEST_F(SetupTest, LayoutOfTheFile) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        // A valid file is written back in canonical form when it is read, so this is the text
        // expected on disk afterwards. It is used only when valid is true.
        std::string rewritten; // empty: the canonical file
    };
    std::string crlf;
    for (char c : canonical_file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Spaces and newlines before a key are skipped, a tab or CR is not; a CR at the end of a line
    // is harmless because the rest of the line is passed over. After the key text the reader goes
    // to the next "[" wherever it is. "Base port 50000" thus takes the bracket of the Max scrfiles
    // line, that key is then missing and the file fails. After the last key the same rule lets
    // "see [600]" supply the value.
    const Case cases[] = {
        {"canonical", canonical_file, true, ""},
        {"CR LF line ends", crlf, true, ""},
        {"blank CR LF line", replaced(crlf, "[2]\r\n", "[2]\r\n\r\n"), false, ""},
        {"blank LF line and line of spaces", replaced(canonical_file, "[2]\n", "[2]\n\n   \n  "), true, ""},
        {"spaces before the first key", "  \n " + canonical_file, true, ""},
        {"tab before a key", replaced(canonical_file, "Base port", "\tBase port"), false, ""},
        {"CR before a key", replaced(canonical_file, "Base port", "\rBase port"), false, ""},
        {"text line before the first key", "settings\n" + canonical_file, false, ""},
        {"lines swapped", replaced(canonical_file, "Max scrfiles [30]\nMax lines [500]",
                                   "Max lines [500]\nMax scrfiles [30]"), false, ""},
        {"key in another case", replaced(canonical_file, "font scale", "Font scale"), false, ""},
        {"key misspelt", replaced(canonical_file, "Netaddr offset", "Netaddr ofset"), false, ""},
        {"key missing", replaced(canonical_file, "Max lines [500]\n", ""), false, ""},
        {"anything after the key text",
         replaced(canonical_file, "font scale [2]", "font scaled x=[4] y"), true,
         replaced(canonical_file, "font scale [2]", "font scale [4]")},
        {"extra spaces inside the brackets",
         replaced(canonical_file, "font scale [2]", "font scale   [ 3]"), true,
         replaced(canonical_file, "font scale [2]", "font scale [3]")},
        {"white space and sign before the number",
         replaced(canonical_file, "[85]", "[ \t+85 ]"), true, ""},
        {"digits end the number", replaced(canonical_file, "[500]", "[500x9] [7]"), true, ""},
        {"key line without brackets takes the next [",
         replaced(canonical_file, "Base port [50000]", "Base port 50000"), false, ""},
        {"last key takes the [ of a later line",
         replaced(canonical_file, "Max lines [500]\n", "Max lines 500\nsee [600]\n"), true,
         replaced(canonical_file, "Max lines [500]", "Max lines [600]")},
        {"no [ after the last key", replaced(canonical_file, "Max lines [500]\n" + setup_trailer, "Max lines 500"),
         false, ""},
        {"nothing after the last key", replaced(canonical_file, "\n" + setup_trailer, ""), true, ""},
        {"spaces up to the end instead of a key",
         replaced(canonical_file, "Max lines [500]\n" + setup_trailer, "      "), false, ""},
        {"empty file", "", false, ""},
        {"number beyond 32 bits", replaced(canonical_file, "[10]", "[2147483648]"), false, ""},
        {"negative number beyond 32 bits", replaced(canonical_file, "[10]", "[-2147483649]"), false, ""},
        {"huge number", replaced(canonical_file, "[500]", "[99999999999999999999999]"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from zeros, unaffected by the values a valid case before it has loaded.
        setup = SetupParams{};
        Outcome result = read_file(c.text);
        EXPECT_EQ(result.ok, c.valid);
        if (c.valid) {
            EXPECT_EQ(result.printed, "");
            EXPECT_EQ(file_text("par_ui"), c.rewritten.empty() ? canonical_file : c.rewritten);
        } else {
            // Layout errors, and numbers beyond 32 bits, bring the prompt alone. A message in
            // front of it is kept for values that were read but lie outside their limits.
            EXPECT_EQ(result.printed, invalid_prompt);
            EXPECT_TRUE(all_zero());
            EXPECT_EQ(file_text("par_ui"), c.text);
        }
    }
}

TEST_F(SetupTest, FileOf4094BytesIsReadAnd4095IsNot) {
    for (size_t size : {size_t{4094}, size_t{4095}, size_t{6000}}) {
        SCOPED_TRACE(size);
        std::string text = canonical_file + "\n";
        // The padding follows the trailer, where the reader ignores it, so the three files differ
        // only in size. A file that is too long is refused as a whole, although all its settings
        // stand within the first bytes.
        text += std::string(size - text.size(), 'z');
        Outcome result = read_file(text);
        EXPECT_EQ(result.ok, size == 4094);
        EXPECT_EQ(result.printed, size == 4094 ? "" : invalid_prompt);
    }
}

TEST_F(SetupTest, MissingFile) {
    Console console("x\n");
    EXPECT_FALSE(read_setup(console.in, console.out));
    EXPECT_EQ(console.printed(), "\nSetup file par_ui missing." + invalid_prompt);
    EXPECT_FALSE(std::filesystem::exists("par_ui"));
}

TEST_F(SetupTest, UnreadableFileCountsAsMissing) {
    // A folder of that name exists but cannot be read as a file, and the reader treats that like
    // no file at all.
    std::filesystem::create_directory("par_ui");
    Console console("q\n");
    EXPECT_FALSE(read_setup(console.in, console.out));
    EXPECT_EQ(console.printed(), "\nSetup file par_ui missing." + invalid_prompt);
}

// A FIFO named par_ui: nothing is read from it and the start-up does not
// wait for a writer. A watchdog opens its other end after two seconds, so
// that a reader blocked in the open comes back and the test fails.
#ifndef _WIN32  // Windows has no FIFO in a folder
TEST_F(SetupTest, FifoCountsAsMissing) {
    ASSERT_EQ(mkfifo("par_ui", 0600), 0);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        // Polls for two seconds, 200 times 10 ms, so that it ends soon after done is set.
        for (int i = 0; i < 200 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done) return;
        // With O_NONBLOCK the open fails at once when nobody is reading, so the watchdog cannot
        // hang itself. If the reader is stuck in its open, this one succeeds and releases it.
        int fd = open("par_ui", O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    });
    auto start = std::chrono::steady_clock::now();
    Console console("q\n");
    // An EXPECT and not an ASSERT: leaving the test before the join would destroy a running
    // std::thread, which ends the program.
    EXPECT_FALSE(read_setup(console.in, console.out));
    // Has to come before the join, which would otherwise wait out the full two seconds.
    done = true;
    watchdog.join();
    // One second is less than the watchdog's two, so a reader that had to be released by it fails
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(console.printed(), "\nSetup file par_ui missing." + invalid_prompt);
}
#endif

TEST_F(SetupTest, AnyAnswerButSEndsTheProcess) {
    // Only the first character of the answer decides: " s" ends the start because of its leading
    // space, and W counts as any other key.
    for (const char* typed : {"x\n", "", "\n", " s\n", "W\n", "Q", "ss"}) {
        SCOPED_TRACE(typed);
        std::filesystem::remove("par_ui");
        Console console(typed);
        bool ok = read_setup(console.in, console.out);
        std::string printed = console.printed();
        // The first question is printed only once. The second "s" was therefore taken along with
        // the reply to the prompt; as an answer it would have been refused and the question
        // repeated.
        if (typed[0] == 's') {
            // "ss" starts the dialog, which then meets the end of the input
            EXPECT_EQ(printed, "\nSetup file par_ui missing." + invalid_prompt +
                                   "\nEnter font scale (1 to 5), then press Enter: ");
        } else {
            EXPECT_EQ(printed, "\nSetup file par_ui missing." + invalid_prompt);
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(std::filesystem::exists("par_ui"));
    }
}

TEST_F(SetupTest, WriterText) {
    // In index order, with a negative value and the largest 32-bit one to check how numbers are
    // printed.
    const int32_t values[SETUP_COUNT] = {-3, 1, 33, 92, 15, 65000, 36, 2147483647};
    for (int k = 0; k < SETUP_COUNT; k++) setup.value[k] = values[k];
    put_file("par_ui", std::string(5000, 'x')); // emptied first
    // nullptr is success; a failure gives a pointer to the message.
    EXPECT_EQ(write_setup(), nullptr);
    EXPECT_EQ(file_text("par_ui"),
              "vga mode [-3]\n"
              "font scale [1]\n"
              "Screen width (%) [33]\n"
              "Screen height (%) [92]\n"
              "Netaddr offset [15]\n"
              "Base port [65000]\n"
              "Max scrfiles [36]\n"
              "Max lines [2147483647]\n"
              "\n"
              "Change only between brackets.\n"
              "If file has errors, dulmo will ignore file and prompt\n"
              "for a complete set of new parameters\n"
              "\n"
              "dulmo-01.01");
    EXPECT_FALSE(std::filesystem::exists("par_ui.new"));
}

TEST_F(SetupTest, WriterFailures) {
    std::filesystem::create_directory("par_ui");
    const char* error = write_setup();
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "failed to create par_ui");
    // The text lives in the shared message buffer and is not owned by the caller. The next message
    // written there replaces it.
    EXPECT_EQ(error, process.message_buffer);
    EXPECT_TRUE(std::filesystem::is_directory("par_ui"));
    // symlink_status looks at the name itself. A plain exists would follow a link and could miss
    // one that points nowhere.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("par_ui.new")));

#ifndef _WIN32
    // A device that takes no data: the lost text must not pass for success,
    // and the par_ui that was there stays whole.
    std::filesystem::remove("par_ui");
    put_file("par_ui", "what the user had");
    // The side file is already there as a link to /dev/full, which can be opened but fails every
    // write for lack of space. The error may show only when buffered data is flushed, so a
    // successful open proves nothing.
    std::filesystem::create_symlink("/dev/full", "par_ui.new");
    // Wipes the text of the first failure, which is the same and would hide a second call that
    // sets no message.
    std::memset(process.message_buffer, 0, sizeof process.message_buffer);
    error = write_setup();
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "failed to create par_ui");
    EXPECT_EQ(file_text("par_ui"), "what the user had");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("par_ui.new")));
#endif
}

// The file is written beside par_ui and takes its place whole: nothing
// else is left in the folder, and a stale side file is no obstacle.
TEST_F(SetupTest, WriterLeavesOnlyParUi) {
    for (int k = 0; k < SETUP_COUNT; k++) setup.value[k] = setup_defaults[k];
    put_file("par_ui", "old");
    // Longer than the new text, so leftovers of the stale file would show up in the comparison.
    put_file("par_ui.new", std::string(5000, 'x'));
    EXPECT_EQ(write_setup(), nullptr);
    EXPECT_EQ(file_text("par_ui"), canonical_file);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    // With one name expected, the unspecified order of directory_iterator does not matter.
    EXPECT_EQ(names, std::vector<std::string>{"par_ui"});
}

// --defaults: in a folder without par_ui, the file the dialog writes for
// the values of the README, which the reader then takes as they are.
TEST_F(SetupTest, DefaultsMakeTheCanonicalFileTheReaderTakes) {
    Console console;
    EXPECT_TRUE(write_default_setup(console.out));
    EXPECT_EQ(console.printed(), "\nNo par_ui here: wrote one with the default settings.");
    // The defaults go to the file only. The settings stay zero until read_setup loads them, which
    // is why the start has to run the reader afterwards.
    EXPECT_TRUE(all_zero());
    EXPECT_EQ(file_text("par_ui"), canonical_file);
    EXPECT_FALSE(std::filesystem::exists("par_ui.new"));

    Console next("x\n");
    ASSERT_TRUE(read_setup(next.in, next.out));
    EXPECT_EQ(next.printed(), "");
    for (int k = 0; k < SETUP_COUNT; k++) EXPECT_EQ(setup.value[k], setup_defaults[k]) << k;
    // Reading writes the file back, and for canonical text that must change nothing.
    EXPECT_EQ(file_text("par_ui"), canonical_file);
}

// Whatever par_ui the user has stays byte for byte, valid or not.
TEST_F(SetupTest, DefaultsNeverReplaceAParUi) {
    const std::string kept[] = {
        file_with({{SETUP_SCREEN_WIDTH, "50"}, {SETUP_MAX_LINES, "90"}}),
        file_with({{SETUP_FONT_SCALE, "9"}}),
        "",
        "not settings at all",
    };
    for (const std::string& text : kept) {
        SCOPED_TRACE(text);
        put_file("par_ui", text);
        Console console;
        // True means that the start may go on, not that a file was written. Judging the contents
        // is left to the reader.
        EXPECT_TRUE(write_default_setup(console.out));
        EXPECT_EQ(console.printed(), "");
        EXPECT_EQ(file_text("par_ui"), text);
        EXPECT_FALSE(std::filesystem::exists("par_ui.new"));
    }
    std::filesystem::remove("par_ui");
    std::filesystem::create_directory("par_ui");
    Console console;
    EXPECT_TRUE(write_default_setup(console.out));
    EXPECT_TRUE(std::filesystem::is_directory("par_ui"));
#ifndef _WIN32
    // A link to nowhere is the user's too.
    std::filesystem::remove("par_ui");
    // The target does not exist, so a check that follows links would report no par_ui and go on to
    // write one.
    std::filesystem::create_symlink("elsewhere", "par_ui");
    EXPECT_TRUE(write_default_setup(console.out));
    EXPECT_TRUE(std::filesystem::is_symlink("par_ui"));
    EXPECT_FALSE(std::filesystem::exists("elsewhere"));
    EXPECT_FALSE(std::filesystem::exists("par_ui.new"));
#endif
    // This console served both calls, for the folder and for the link, and neither may print.
    EXPECT_EQ(console.printed(), "");
}

// Defaults that cannot be written end the start with the writer's text.
TEST_F(SetupTest, DefaultsThatCannotBeWrittenAreReported) {
    // A folder in the place of the side file stops the writer before par_ui is touched.
    std::filesystem::create_directory("par_ui.new");
    Console console;
    EXPECT_FALSE(write_default_setup(console.out));
    EXPECT_EQ(console.printed(), "\nfailed to create par_ui");
    EXPECT_FALSE(std::filesystem::exists("par_ui"));
}

TEST_F(SetupTest, NumberScanner) {
    struct Case {
        const char* text;
        // 1 for a number, 0 when there is none, -1 for one beyond 32 bits.
        int result;
        int32_t value;
    };
    // White space and one sign may come first, but a digit has to follow the sign directly. The
    // lowest value is written as -2147483647 - 1 because C++ reads -2147483648 as the negation of
    // a number that does not fit an int.
    const Case cases[] = {
        {"12", 1, 12},          {"  \t\n-7]", 1, -7},    {"+0", 1, 0},
        {"007x", 1, 7},         {"", 0, 99},             {"]", 0, 99},
        {"-", 0, 99},           {"+ 1", 0, 99},          {"x1", 0, 99},
        {"2147483647", 1, 2147483647},                   {"-2147483648", 1, -2147483647 - 1},
        {"2147483648", -1, 99}, {"-2147483649", -1, 99}, {"123456789012345678901234567890", -1, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 99 is a marker: it must survive unless the result is 1, so a caller keeps its old value
        // when the scan fails.
        int32_t value = 99;
        EXPECT_EQ(scan_setup_number(c.text, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
}

} // namespace
