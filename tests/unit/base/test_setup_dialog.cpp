// The console setup dialog, alone and behind the reader's prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/setup.h"
#include "support/test_support.h"
#include "base/setup_console.h"
#include "viewer/viewer.h"

namespace {

// The questions in the order asked, with the setting each one fills.
struct Question {
    // Compared byte for byte, including the line breaks.
    const char* prompt;
    // Index into setup.value and setup_fields, which is not the position in this table.
    int key;
    const char* answer; // a good answer, as typed
};
// The dialog asks in another order than the file lists: base port and net offset come before
// screen height. Answers have to be typed in this order, and Case::question below is an index into
// it.
const Question questions[] = {
    {"\nEnter font scale (1 to 5), then press Enter: ", SETUP_FONT_SCALE, "2\n"},
    {"\nPercentage of screen width to use(33 to 98):\n=>", SETUP_SCREEN_WIDTH, "90\n"},
    {"\nNetwork base port (50000 to 65000) =>\n=>", SETUP_BASE_PORT, "50000\n"},
    {"\n[239.255.0.00] New last byte (0 to 15)\n=>", SETUP_NETADDR_OFFSET, "0\n"},
    {"\nPercentage of screen height to use (25 to 92):\n=>", SETUP_SCREEN_HEIGHT, "85\n"},
    {"\nMax scratch file size in powers of two(26 to 36):\n=>", SETUP_MAX_SCRFILES, "30\n"},
    {"\nWaterfall lines limitation (50 and above)):\n=>", SETUP_MAX_LINES, "500\n"},
};
const int question_count = sizeof questions / sizeof questions[0];

// Answers each question once and correctly, giving the settings of canonical_file.
std::string good_answers() {
    std::string typed;
    for (const Question& q : questions) typed += q.answer;
    return typed;
}

class SetupDialogTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    void SetUp() override {
        fresh_viewer();
        // The dialog fills in VGA mode only when it finds 0 there, so the zeros are part of what
        // these tests expect.
        setup = SetupParams{};
    }
};

TEST_F(SetupDialogTest, AsksEverySettingAndWritesTheFile) {
    Console console(good_answers());
    EXPECT_TRUE(setup_dialog(console.in, console.out));
    EXPECT_EQ(console.printed(),
              "\nEnter font scale (1 to 5), then press Enter: "
              "\nPercentage of screen width to use(33 to 98):\n=>"
              "\nNetwork base port (50000 to 65000) =>\n=>"
              "\n[239.255.0.00] New last byte (0 to 15)\n=>"
              "\nPercentage of screen height to use (25 to 92):\n=>"
              "\nMax scratch file size in powers of two(26 to 36):\n=>"
              "\nWaterfall lines limitation (50 and above)):\n=>");
    EXPECT_EQ(file_text("par_ui"), canonical_file); // vga mode 10, never asked
    // In file order, not in the order of the questions.
    const int32_t expected[SETUP_COUNT] = {10, 2, 90, 85, 0, 50000, 30, 500};
    for (int k = 0; k < SETUP_COUNT; k++) EXPECT_EQ(setup.value[k], expected[k]) << k;
}

TEST_F(SetupDialogTest, VgaModeIsSetOnlyWhenZero) {
    // Any value but 0 is kept, here 12 instead of the usual 10.
    setup.value[SETUP_VGA_MODE] = 12;
    Console console(good_answers());
    EXPECT_TRUE(setup_dialog(console.in, console.out));
    EXPECT_EQ(setup.value[SETUP_VGA_MODE], 12);
}

TEST_F(SetupDialogTest, RepeatsAQuestionUntilTheAnswerFits) {
    struct Case {
        int question;
        // Typed one after the other before the accepted answer; each has to bring the same
        // question again.
        std::vector<std::string> refused;
        std::string accepted;
        int32_t value;
    };
    // The font scale is judged by the first character alone, so " 3" is refused and "3abc" gives
    // 3. The other questions scan a number and allow white space and a sign before it, as in "
    // +98x". The port is checked for its range only: 50005 passes here although the reader demands
    // a multiple of ten.
    const Case cases[] = {
        {0, {"\n", "7\n", "6\n", "0\n", " 3\n", "a\n", "-1\n"}, "3abc\n", 3},
        {0, {}, "5\n", 5},
        {0, {}, "1\n", 1},
        {1, {"\n", "32\n", "99\n", "abc\n", "-\n", "+ 40\n"}, "33\n", 33},
        {1, {}, " +98x\n", 98},
        {2, {"\n", "49999\n", "65001\n", "-50000\n"}, "50005\n", 50005},
        {2, {}, "65000\n", 65000},
        {3, {"\n", "-1\n", "16\n", "x\n", "  \n"}, "15\n", 15},
        {3, {}, "\t+7\n", 7},
        {4, {"\n", "24\n", "93\n"}, "25\n", 25},
        {4, {}, "92\n", 92},
        {5, {"\n", "25\n", "37\n"}, "26\n", 26},
        {5, {}, "36\n", 36},
        {6, {"\n", "49\n", "-50\n", "0\n"}, "50\n", 50},
        {6, {}, "9999999\n", 9999999}, // no upper limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "question " << c.question << ", answer " << c.accepted);
        setup = SetupParams{};
        std::string typed, expected;
        for (int i = 0; i < question_count; i++) {
            if (i == c.question) {
                for (const std::string& answer : c.refused) {
                    typed += answer;
                    // A question appears once for each refused answer and once more for the
                    // accepted one, so six refusals make seven prompts.
                    expected += questions[i].prompt;
                }
                typed += c.accepted;
            } else {
                typed += questions[i].answer;
            }
            expected += questions[i].prompt;
        }
        Console console(typed);
        EXPECT_TRUE(setup_dialog(console.in, console.out));
        EXPECT_EQ(console.printed(), expected);
        EXPECT_EQ(setup.value[questions[c.question].key], c.value);
        std::string line = std::string(setup_fields[questions[c.question].key].key) + " [" +
                           std::to_string(c.value) + "]\n";
        // The value must also have reached the file, under the key that belongs to the question.
        EXPECT_NE(file_text("par_ui").find(line), std::string::npos) << line;
    }
}

TEST_F(SetupDialogTest, ReadsSevenCharactersAtATime) {
    // The rest of a long line answers the next question.
    Console console("212345678\n50000\n0\n85\n30\n500\n");
    // The first read takes "2123456", of which the font scale uses the 2. The second gets the
    // remaining "78" with the newline and sets the screen width to 78.
    EXPECT_TRUE(setup_dialog(console.in, console.out));
    EXPECT_EQ(setup.value[SETUP_FONT_SCALE], 2);
    EXPECT_EQ(setup.value[SETUP_SCREEN_WIDTH], 78);

    // Seven spaces are a whole answer without a number.
    std::string typed = "2\n       40\n50000\n0\n85\n30\n500\n";
    Console spaces(typed);
    EXPECT_TRUE(setup_dialog(spaces.in, spaces.out));
    EXPECT_EQ(setup.value[SETUP_SCREEN_WIDTH], 40);
    std::string printed = spaces.printed();
    std::string width = questions[1].prompt;
    // Expects the width question twice and then the port question, directly after the first
    // prompt. The seven spaces were refused once, and "40" was read as a fresh answer.
    EXPECT_EQ(printed.find(width + width + questions[2].prompt), std::string(questions[0].prompt).size());
}

TEST_F(SetupDialogTest, EndOfInputLeavesNoFile) {
    for (int answered = 0; answered < question_count; answered++) {
        SCOPED_TRACE(answered);
        std::string typed, expected;
        for (int i = 0; i < answered; i++) typed += questions[i].answer;
        // There is no newline after it. The refusal repeats the question, and only that second
        // read finds the input at its end, so the last prompt is expected twice.
        typed += "x"; // refused, and then the input ends
        for (int i = 0; i <= answered; i++) expected += questions[i].prompt;
        expected += questions[answered].prompt;
        Console console(typed);
        EXPECT_FALSE(setup_dialog(console.in, console.out));
        EXPECT_EQ(console.printed(), expected);
        // The file is written after the last answer, so breaking off at any question leaves
        // nothing half done.
        EXPECT_FALSE(std::filesystem::exists("par_ui"));
    }
}

TEST_F(SetupDialogTest, WriteFailureIsPrintedWithoutNewline) {
    std::filesystem::create_directory("par_ui");
    Console console(good_answers());
    EXPECT_FALSE(setup_dialog(console.in, console.out));
    std::string tail = std::string(questions[question_count - 1].prompt) + "failed to create par_ui";
    std::string printed = console.printed();
    // Without this stop a shorter output would make the subtraction below wrap around, and substr
    // would throw.
    ASSERT_GE(printed.size(), tail.size());
    EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
}

TEST_F(SetupDialogTest, ReaderRunsTheDialogAndTheNextStartJudgesItsFile) {
    // An invalid file: its values are dropped, the dialog starts from zeros.
    std::string invalid = canonical_file;
    // VGA mode 3 is a valid value and not 0, so the dialog would keep it if the reader passed it
    // on. The 10 found at the end proves that it was dropped.
    invalid.replace(invalid.find("[10]"), 4, "[3]");
    // This is what makes the file invalid, since the font scale ends at 5.
    invalid.replace(invalid.find("[2]"), 3, "[9]");
    put_file("par_ui", invalid);
    // The first line answers the reader's prompt, the rest goes to the dialog through the same
    // stream.
    std::string typed = "s\n" + good_answers();
    typed.replace(typed.find("50000"), 5, "50005");
    Console console(typed);
    // The reader returns true on the strength of the dialog and does not apply its own checks to
    // the new values.
    ASSERT_TRUE(read_setup(console.in, console.out));
    std::string expected = "\nIllegal paramerer value in setup file par_ui" + invalid_prompt;
    for (const Question& q : questions) expected += q.prompt;
    EXPECT_EQ(console.printed(), expected);
    std::string written = canonical_file;
    written.replace(written.find("50000"), 5, "50005");
    EXPECT_EQ(file_text("par_ui"), written);
    EXPECT_EQ(setup.value[SETUP_BASE_PORT], 50005);
    EXPECT_EQ(setup.value[SETUP_VGA_MODE], 10);

    Console next("x\n");
    // The next start reads the file with 50005 in it and rejects it by the multiple-of-ten rule
    // that the dialog does not have.
    EXPECT_FALSE(read_setup(next.in, next.out));
    EXPECT_EQ(next.printed(), "\nIllegal base port. Must be a multiple of 10." + invalid_prompt);
}

TEST_F(SetupDialogTest, ReaderEndsWhenTheDialogCannotWrite) {
    // The folder blocks both ways: the reader finds no file to read, and the writer cannot put one
    // in its place.
    std::filesystem::create_directory("par_ui");
    // A capital S starts the dialog just as the small one does.
    Console console("S\n" + good_answers());
    EXPECT_FALSE(read_setup(console.in, console.out));
    std::string expected = "\nSetup file par_ui missing." + invalid_prompt;
    for (const Question& q : questions) expected += q.prompt;
    EXPECT_EQ(console.printed(), expected + "failed to create par_ui");
}

} // namespace
