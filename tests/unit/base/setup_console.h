// Console and par_ui fixtures for the setup tests.
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// Private to each test file, so other suites in the program may use the same names.
namespace {

// Piped console: in holds the typed lines, out collects what was printed.
struct Console {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    explicit Console(const std::string& typed = "") {
        std::fwrite(typed.data(), 1, typed.size(), in);
        std::rewind(in);
    }
    ~Console() {
        std::fclose(in);
        std::fclose(out);
    }
    std::string printed() {
        std::fflush(out);
        std::string text;
        std::rewind(out);
        for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
        return text;
    }
};

inline void put_file(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

inline std::string file_text(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline const std::string setup_trailer =
    "\nChange only between brackets."
    "\nIf file has errors, dulmo will ignore file and prompt"
    "\nfor a complete set of new parameters\n"
    "\ndulmo-01.01";

inline const std::string canonical_file =
    "vga mode [10]\n"
    "font scale [2]\n"
    "Screen width (%) [90]\n"
    "Screen height (%) [85]\n"
    "Netaddr offset [0]\n"
    "Base port [50000]\n"
    "Max scrfiles [30]\n"
    "Max lines [500]\n" + setup_trailer;

inline const std::string invalid_prompt =
    "\nUse W to create a new par_ui file after setup."
    "\n\nPress S for setup routines"
    "\nAny other key to exit."
    "\nThen press enter\n\n=>";

} // namespace
