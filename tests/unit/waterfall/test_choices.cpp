// The view choices' file par_view: read at start with the run's options over
// it, every unreadable line named once and passed over, written back whole
// (beside, then renamed) when a key changes a choice, never touching par_ui.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "waterfall/choices.h"
#include "waterfall/commands.h"
#include "viewer/viewer.h"

namespace {

std::string console_of(void (*act)(std::FILE*)) {
    std::FILE* out = std::tmpfile();
    act(out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += char(c);
    std::fclose(out);
    return text;
}

void write(const char* name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

std::string read(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool same(const ChoiceValues& a, const ChoiceValues& b) {
    return a.time_marks == b.time_marks && a.cursor == b.cursor && a.absolute_scale == b.absolute_scale &&
           a.frequency_offset == b.frequency_offset;
}

TEST(ChoicesText, ReadsBackWhatItWrites) {
    const ChoiceValues cases[] = {
        {}, {true, false, true, -9750.0}, {false, true, false, 116.000123456789}, {true, true, true, 1e-9},
    };
    for (const ChoiceValues& v : cases) {
        ChoiceValues back{true, true, true, 5.0};
        std::string text = choices_text(v);
        EXPECT_EQ(console_of([](std::FILE*) {}), "");
        parse_choices(text.c_str(), &back, stderr);
        EXPECT_TRUE(same(back, v)) << text;
    }
    EXPECT_EQ(choices_text(ChoiceValues{true, false, true, -9750.0}),
              "# dulmo's view choices: on or off; the offset in MHz\n"
              "time_marks = on\ncursor = off\nabsolute_scale = on\nfrequency_offset = -9750\n");
}

// The plot's lines are written only once G or K changed them, and read back.
TEST(ChoicesText, TheSpectrumPlotsLinesOnlyOnceUsed) {
    ChoiceValues v;
    const std::string plain = choices_text(v);
    EXPECT_EQ(plain.find("spectrum"), std::string::npos);
    v.spectrum = true;
    v.spectrum_mean = 64;
    const std::string text = choices_text(v);
    EXPECT_EQ(text, plain + "spectrum = on\nspectrum_mean = 64\n");
    ChoiceValues back;
    parse_choices(text.c_str(), &back, stderr);
    EXPECT_TRUE(back.spectrum);
    EXPECT_EQ(back.spectrum_mean, 64);
    // A length the cycle does not have is named and passed over.
    std::string console = console_of([](std::FILE* out) {
        ChoiceValues w;
        parse_choices("spectrum_mean = 5\nspectrum = off\n", &w, out);
        EXPECT_EQ(w.spectrum_mean, 16);
        EXPECT_FALSE(w.spectrum);
    });
    EXPECT_EQ(console, "par_view: line 1 not understood, ignored: spectrum_mean = 5\n");
}

TEST(ChoicesText, EachUnreadableLineIsNamedOnceAndPassedOver) {
    static ChoiceValues v;
    v = ChoiceValues{};
    std::string console = console_of([](std::FILE* out) {
        parse_choices("time_marks = on\n"
                      "\n"
                      "# a comment\n"
                      "cursor = maybe\n"
                      "  absolute_scale=on  \r\n"
                      "frequency_offset = 12.5 MHz\n"
                      "colour = blue\n"
                      "frequency_offset = -0.25",
                      &v, out);
    });
    EXPECT_TRUE(v.time_marks);
    EXPECT_FALSE(v.cursor);
    EXPECT_TRUE(v.absolute_scale);
    EXPECT_EQ(v.frequency_offset, -0.25);
    EXPECT_EQ(console,
              "par_view: line 4 not understood, ignored: cursor = maybe\n"
              "par_view: line 6 not understood, ignored: frequency_offset = 12.5 MHz\n"
              "par_view: line 7 not understood, ignored: colour = blue\n");
}

struct ChoicesFile : ::testing::Test {
    ScratchFolder folder;
    void SetUp() override { fresh_viewer(); }
    void TearDown() override { fresh_viewer(); }
};

TEST_F(ChoicesFile, AMissingFileIsEverythingOffAndStaysMissing) {
    std::string console = console_of([](std::FILE* out) { read_choices(ChoiceOverrides{}, out); });
    EXPECT_EQ(console, "");
    EXPECT_TRUE(same(choices.now, ChoiceValues{}));
    EXPECT_TRUE(same(choices.saved, ChoiceValues{}));
    EXPECT_FALSE(std::filesystem::exists(CHOICES_FILE));
}

// The options decide for the run; the file keeps what it held.
TEST_F(ChoicesFile, TheRunsOptionsOverrideTheFileForThatRunOnly) {
    write(CHOICES_FILE, "time_marks = on\ncursor = on\nfrequency_offset = 100\n");
    ChoiceOverrides o;
    o.cursor = 0;
    o.absolute_scale = 1;
    o.frequency_offset_given = true;
    o.frequency_offset = -9750;
    static ChoiceOverrides given;
    given = o;
    EXPECT_EQ(console_of([](std::FILE* out) { read_choices(given, out); }), "");
    EXPECT_TRUE(same(choices.now, ChoiceValues{true, false, true, -9750}));
    EXPECT_TRUE(same(choices.saved, ChoiceValues{true, true, false, 100}));
}

// A key's change reaches the file, with the file's own values for the rest;
// written beside and renamed over, so no half file is ever left; par_ui is
// not touched.
TEST_F(ChoicesFile, AKeysChangeIsWrittenWithTheFilesOtherValues) {
    write("par_ui", "the settings");
    write(CHOICES_FILE, "cursor = on\nfrequency_offset = 100\nrubbish\n");
    ChoiceOverrides o;
    o.frequency_offset_given = true;
    o.frequency_offset = 7;
    o.cursor = 0;
    static ChoiceOverrides given;
    given = o;
    console_of([](std::FILE* out) { read_choices(given, out); });
    choices.now.absolute_scale = choices.saved.absolute_scale = true;
    save_choices();
    finish_choices_writer();
    EXPECT_EQ(read(CHOICES_FILE), choices_text(ChoiceValues{false, true, true, 100}));
    EXPECT_FALSE(std::filesystem::exists(std::string(CHOICES_FILE) + ".new"));
    EXPECT_EQ(read("par_ui"), "the settings");
    // Read again at the next start: as the run left it.
    console_of([](std::FILE* out) { read_choices(ChoiceOverrides{}, out); });
    EXPECT_TRUE(same(choices.now, ChoiceValues{false, true, true, 100}));
}

// The colour choices stand in the file only where they are not the first
// values, and read back; a map's name it does not know is named and passed over.
TEST(ChoicesText, ColourChoicesWhereChosen) {
    ChoiceValues v;
    v.db_colour = true;
    v.colour_map = 3;
    v.db_ref = 13.0;
    v.db_span = double(10.5f * 0.8f);
    const std::string text = choices_text(v);
    EXPECT_NE(text.find("\ndb_colour = on\ncolour_map = turbo\ndb_ref = 13\ndb_span = 8.400001\n"), std::string::npos)
        << text;
    ChoiceValues back;
    parse_choices(text.c_str(), &back, stderr);
    EXPECT_TRUE(back.db_colour);
    EXPECT_EQ(back.colour_map, 3);
    EXPECT_EQ(back.db_ref, 13.0);
    EXPECT_EQ(float(back.db_span), 10.5f * 0.8f);
    EXPECT_EQ(choices_text(ChoiceValues{}).find("db_"), std::string::npos);
    EXPECT_EQ(choices_text(ChoiceValues{}).find("colour_map"), std::string::npos);
    static ChoiceValues kept;
    kept = ChoiceValues{};
    std::string console = console_of([](std::FILE* out) {
        parse_choices("colour_map = jet\ndb_span = 0\ndb_colour = on\n", &kept, out);
    });
    EXPECT_EQ(console, "par_view: line 1 not understood, ignored: colour_map = jet\n"
                       "par_view: line 2 not understood, ignored: db_span = 0\n");
    EXPECT_EQ(kept.colour_map, 0);
    EXPECT_TRUE(std::isnan(kept.db_span));
    EXPECT_TRUE(kept.db_colour);
}

} // namespace
