// One pass over the arguments against the table of options.
#include "toolkit/option_parser.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "toolkit/option_text.h"

// Rows without a name are help paragraphs and must be passed over before the comparison. The first
// row with the name wins.
static const Option* find_option(const CommandLine& line, std::string_view name) {
    for (const Option& option : line.options)
        if (option.name && name == option.name) return &option;
    return nullptr;
}

static bool takes_value(OptionKind kind) {
    return kind != OPTION_FLAG && kind != OPTION_CLEAR && kind != OPTION_HELP;
}

// Writes the option's place only once the value has passed its tests, so a refused value leaves
// what was there.
static bool take_value(const CommandLine& line, const Option& option, const char* value) {
    const char* name = option.name;
    switch (option.kind) {
    case OPTION_TEXT:
        if (!*value) return option_error(line.program, name, option.what, value);
        *static_cast<std::string*>(option.to) = value;
        return true;
    case OPTION_FILES:
        if (!*value) return option_error(line.program, name, option.what, value);
        static_cast<std::vector<std::string>*>(option.to)->push_back(value);
        return true;
    case OPTION_CALL:
        // The row's own function judges the value and prints its own message; low, high and what
        // are not used.
        return option.take(name, value, option.to);
    default:
        break;
    }
    double v = 0;
    bool number = option_number(value, &v);
    if (!number && line.not_a_number) return option_error(line.program, name, line.not_a_number, value);
    // OPTION_WHOLE and OPTION_COUNT refuse 2.5 but take 3.0 or 1e3, since the text is read as a
    // double first.
    bool whole = option.kind == OPTION_NUMBER || v == std::floor(v);
    // The range is tested before the casts below, because converting a double that does not fit
    // the integer type is undefined; a row's low and high must therefore stay within its type.
    if (!number || !whole || v < option.low || v > option.high)
        return option_error(line.program, name, option.what, value);
    if (option.kind == OPTION_NUMBER) *static_cast<double*>(option.to) = v;
    else if (option.kind == OPTION_WHOLE) *static_cast<int*>(option.to) = static_cast<int>(v);
    else *static_cast<uint64_t*>(option.to) = static_cast<uint64_t>(v);
    return true;
}

// Works from left to right, so a repeated option overwrites its earlier value, and places already
// filled stay filled when a later argument ends the reading.
OptionsRead read_command_line(const CommandLine& line, int argc, char** argv) {
    const char* program = line.program;
    std::vector<std::string>* files = nullptr;  // the OPTION_FILES list still open
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--", 2) != 0) {
            // An open file list takes operands ahead of line.operands.
            std::vector<std::string>* to = files ? files : line.operands;
            if (!to) {
                option_fault(program, "unexpected argument \"%s\"", arg);
                return OPTIONS_BAD;
            }
            to->push_back(arg);
            continue;
        }
        // Splits at the first '=', so "--out=a=b" gives the name "--out" and the value "a=b".
        const char* equals = std::strchr(arg, '=');
        std::string_view name = equals ? std::string_view(arg, equals - arg) : std::string_view(arg);
        const Option* option = find_option(line, name);
        if (!option) {
            option_fault(program, "unknown option \"%.*s\"", int(name.size()), name.data());
            return OPTIONS_BAD;
        }
        if (!takes_value(option->kind)) {
            if (equals) {
                option_error(program, option->name, "takes no value", equals + 1);
                return OPTIONS_BAD;
            }
            if (option->kind == OPTION_HELP) {
                // Rows without a name print too, in table order.
                for (const Option& o : line.options)
                    if (o.help) std::fputs(o.help, stdout);
                return OPTIONS_HELP;
            }
            // A flag between the files of an OPTION_FILES list does not end it.
            *static_cast<bool*>(option->to) = option->kind == OPTION_FLAG;
            if (option->given) *option->given = true;
            continue;
        }
        const char* value;
        if (equals) {
            value = equals + 1;
        } else if (i + 1 < argc) {
            // Taken whatever it begins with, so "--offset -5" works, but an option's name standing
            // here is also read as the value.
            value = argv[++i];
        } else {
            option_fault(program, "%s needs a value", option->name);
            return OPTIONS_BAD;
        }
        // Any option with a value closes the open list, and only OPTION_FILES opens one again: in
        // "--in a b --rate 2 c", with --in of that kind, a and b go to its list and c to the
        // operands.
        files = nullptr;
        if (!take_value(line, *option, value)) return OPTIONS_BAD;
        // Set after the value was accepted, so given is never true for a refused one.
        if (option->given) *option->given = true;
        if (option->kind == OPTION_FILES) files = static_cast<std::vector<std::string>*>(option->to);
    }
    return OPTIONS_OK;
}
