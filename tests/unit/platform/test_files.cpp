// Renaming a finished file into place: over an existing name, or only
// where the name is free.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/files.h"

namespace {

// A new, empty folder for one test or row, removed with its contents at the end of the scope, even
// when a failed ASSERT returns early.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::random_device random;
        // create_directory returns false for a folder that already exists, and then another number
        // is drawn. So two runs at once never share a folder.
        do path = std::filesystem::temp_directory_path() / ("dulmo-files-" + std::to_string(random()));
        while (!std::filesystem::create_directory(path));
    }
    ~Folder() { std::filesystem::remove_all(path); }
    // Returns a temporary string: its c_str() holds only to the end of the full expression, which
    // is enough for passing it straight to a call.
    std::string name(const char* n) const { return (path / n).string(); }
};

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next step. Binary mode keeps the bytes unchanged on Windows.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A missing file reads as an empty string, not as a failure, so the tests check existence
// separately.
std::string text_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(FileRename, ReplaceOrKeepAnExistingName) {
    struct Case {
        bool replace;
        bool to_exists;
        bool ok;
        int error;
    };
    // Only the last row is refused: the name is taken and replace is false. Both files must then
    // keep their place and text.
    const Case cases[] = {
        {true, false, true, 0},
        {true, true, true, 0},
        {false, false, true, 0},
        {false, true, false, EEXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.replace) + " " + std::to_string(c.to_exists));
        Folder f;
        put(f.name("new"), "new text");
        if (c.to_exists) put(f.name("old"), "old text");
        int error = 0;
        EXPECT_EQ(file_rename(f.name("new").c_str(), f.name("old").c_str(), c.replace, &error), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(text_of(f.name("old")), c.ok ? "new text" : "old text");
        // The source is gone exactly when the rename succeeded.
        EXPECT_EQ(std::filesystem::exists(f.name("new")), !c.ok);
    }
}

TEST(FileRename, AMissingSourceFails) {
    Folder f;
    // The mode makes no difference to a missing source, and neither may leave an empty target
    // behind.
    for (bool replace : {true, false}) {
        int error = 0;
        EXPECT_FALSE(file_rename(f.name("none").c_str(), f.name("to").c_str(), replace, &error));
        EXPECT_EQ(error, ENOENT);
        EXPECT_FALSE(std::filesystem::exists(f.name("to")));
    }
}

}  // namespace

// An output is written beside its path: the path holds what it held until
// the output is closed whole, a discarded or failed output leaves it as it
// was, and nothing of the output stays beside it.
TEST(OutputFile, WrittenBesideAndRenamedOverWhenWhole) {
    struct Case {
        const char* name;
        bool exists, overwrite, discard;
        bool opened;
        const char* after;   // what the path holds at the end, nullptr: nothing
    };
    // When opening is refused, as in "existing kept", discard plays no part.
    const Case cases[] = {
        {"new file", false, false, false, true, "new text"},
        {"new file discarded", false, false, true, true, nullptr},
        {"existing kept", true, false, false, false, "old text"},
        {"existing replaced", true, true, false, true, "new text"},
        {"existing, output discarded", true, true, true, true, "old text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        std::string path = f.name("out");
        if (c.exists) put(path, "old text");
        int error = 0;
        OutputFile* file = output_open(path.c_str(), c.overwrite, &error);
        ASSERT_EQ(file != nullptr, c.opened);
        if (file) {
            // 8 is the length of "new text" without its ending 0.
            ASSERT_TRUE(output_write(file, "new text", 8, &error));
            // Not yet: the path still holds what it held.
            EXPECT_EQ(std::filesystem::exists(path), c.exists);
            if (c.exists) { EXPECT_EQ(text_of(path), "old text"); }
            // Either call ends the output, so just one is made. Closing is what puts the new text
            // at the path.
            if (c.discard) output_discard(file);
            else EXPECT_TRUE(output_close(file, &error));
        } else {
            EXPECT_EQ(error, EEXIST);
        }
        EXPECT_EQ(std::filesystem::exists(path), c.after != nullptr);
        if (c.after) { EXPECT_EQ(text_of(path), c.after); }
        size_t names = 0;
        // Counts what is left in the folder: a leftover working file would make 2 after a
        // replacement, or 1 after a discarded new file.
        for (const auto& entry : std::filesystem::directory_iterator(f.path)) names += entry.exists();
        EXPECT_EQ(names, c.after ? 1u : 0u);
    }
}

TEST(OutputFile, PlacesOfPaths) {
    Folder f;
    put(f.name("file"), "x");
    std::filesystem::create_directory(f.name("folder"));
    EXPECT_EQ(output_place(f.name("none").c_str()), PLACE_ABSENT);
    EXPECT_EQ(output_place(f.name("file").c_str()), PLACE_FILE);
    EXPECT_EQ(output_place(f.name("folder").c_str()), PLACE_OTHER);
    int error = 0;
    // Overwriting is allowed here, so the refusal comes from the path being a folder: EINVAL, not
    // the EEXIST of a taken name.
    EXPECT_EQ(output_open(f.name("folder").c_str(), true, &error), nullptr);
    EXPECT_EQ(error, EINVAL);
    EXPECT_TRUE(std::filesystem::is_directory(f.name("folder")));
}
