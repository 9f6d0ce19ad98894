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

struct Folder {
    std::filesystem::path path;
    Folder() {
        std::random_device random;
        do path = std::filesystem::temp_directory_path() / ("dulmo-files-" + std::to_string(random()));
        while (!std::filesystem::create_directory(path));
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string name(const char* n) const { return (path / n).string(); }
};

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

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
        EXPECT_EQ(std::filesystem::exists(f.name("new")), !c.ok);
    }
}

TEST(FileRename, AMissingSourceFails) {
    Folder f;
    for (bool replace : {true, false}) {
        int error = 0;
        EXPECT_FALSE(file_rename(f.name("none").c_str(), f.name("to").c_str(), replace, &error));
        EXPECT_EQ(error, ENOENT);
        EXPECT_FALSE(std::filesystem::exists(f.name("to")));
    }
}

}  // namespace
