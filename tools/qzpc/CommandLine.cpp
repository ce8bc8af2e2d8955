/*
 * Turns the words after a subcommand into an Arguments object and gives the commands their shared
 * text helpers: readers for numbers and lists, formatting of floats and counts, and tests on a
 * path's ending. parseArguments fills the flags, values and defaults that has() and value() look
 * up later, each under the option's long name. The number readers work on text taken from there
 * and throw UsageError on bad input, so a caller that gets a number back can use it without a
 * further test for failure. Nothing here keeps state between calls.
 */
#include "CommandLine.h"

#include "FloatText.h"

#include "io/FileFormat.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace qzpc {

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// Defaults are left out on purpose: an option that merely has a default counts as not given, and
// parseArguments needs that to tell a repeated option from a first one.
bool Arguments::has(const std::string& name) const {
    return flags.count(name) > 0 || values.count(name) > 0;
}

std::optional<std::string> Arguments::value(const std::string& name) const {
    // The order matters: values comes first so that a given value hides the default.
    for (const auto* given : {&values, &defaults}) {
        const auto it = given->find(name);
        if (it != given->end()) return it->second;
    }
    return std::nullopt;
}

Arguments parseArguments(const std::vector<std::string>& args,
                         const std::vector<CommandOption>& options) {
    Arguments parsed;
    // An empty default is not stored, so value() returns nullopt for such an option and not an
    // empty string.
    for (const CommandOption& option : options)
        if (!option.defaultValue.empty()) parsed.defaults[option.name] = option.defaultValue;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A word such as "-5" goes on to the option lookup and fails there as unknown, unless it
        // follows "--" or is taken as the value of the option before it.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        // "--name=value" or "--name value"; a short alias takes its value from the next word.
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Only words starting with "--" are split, at the first "=": "--name=a=b" gives the value
        // "a=b", and "--name=" an empty value that still counts as given.
        const std::size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        const CommandOption* known = nullptr;
        for (const CommandOption& option : options)
            if (name == option.name || (option.alias && name == option.alias)) known = &option;
        if (!known) throw UsageError("unknown option " + name);
        // From here on an alias is replaced by the long name, so giving an option once by each
        // form is caught as a repeat.
        const std::string knownName = known->name;
        if (parsed.has(knownName)) throw UsageError(knownName + " is given twice");
        if (!known->valueName) {
            if (inlineValue) throw UsageError(knownName + " takes no value");
            parsed.flags.insert(knownName);
            continue;
        }
        // The next word is the value whatever it looks like, even "--force" or "--". Stepping i
        // past it keeps the loop from reading it again as an argument.
        if (!inlineValue) {
            if (i + 1 >= args.size()) throw UsageError(knownName + " needs a value");
            inlineValue = args[++i];
        }
        parsed.values[knownName] = *inlineValue;
    }
    return parsed;
}

// The result points into the caller's text, which must outlive it. Text of nothing but white space
// comes back empty.
std::string_view trimmedPart(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string trimmed(const std::string& text) { return std::string(trimmedPart(text)); }

float parseFloat(const std::string& text, const std::string& what) {
    float value = 0.0f;
    // The words inf and nan pass as numbers in this form, so a caller that needs a finite value
    // has to test for it.
    switch (readFloatText(trimmed(text), value, FloatForms::DecimalAndWords)) {
    case FloatText::Number:
        return value;
    case FloatText::BeyondRange:
        throw UsageError(what + ": \"" + text + "\" is beyond the float range");
    case FloatText::NotANumber:
        break;
    }
    throw UsageError(what + ": \"" + text + "\" is not a number");
}

qz::Vec3 parseVec3(const std::string& text, const std::string& what) {
    // "1,2" gives two parts and "1,2,3," four, the last one empty; both are refused. Blanks around
    // a part are fine, since parseFloat trims it.
    const std::vector<std::string> parts = splitList(text, ',');
    if (parts.size() != 3) throw UsageError(what + ": \"" + text + "\" is not X,Y,Z");
    return {parseFloat(parts[0], what), parseFloat(parts[1], what), parseFloat(parts[2], what)};
}

std::uint32_t parseCount(const std::string& text, const std::string& what) {
    const std::string t = trimmed(text);
    std::uint32_t value = 0;
    // from_chars takes no sign for an unsigned type and stops at the first character that is no
    // digit. So "-1" fails, "12a" leaves r.ptr at the "a", and 4294967296 is out of range; all end
    // in the same error.
    const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        throw UsageError(what + ": \"" + text + "\" is not a whole number");
    return value;
}

std::vector<std::string> splitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    // There is always one part more than there are separators: "a,,b" gives "a", "" and "b", and
    // an empty text gives one empty part. Callers that want no empty parts must refuse them.
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

std::string formatFloat(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string formatExact(float value) {
    char buffer[64];
    // Nine significant digits tell any two finite floats apart; 0.1f becomes 0.100000001.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return buffer;
}

std::string formatVec3(const qz::Vec3& v) {
    return "(" + formatFloat(v.x) + ", " + formatFloat(v.y) + ", " + formatFloat(v.z) + ")";
}

std::string counted(std::uint64_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

bool isXmlPath(const std::string& path) { return qz::format::isXmlPath(path); }

bool hasExtension(const std::string& path, const std::string& extension) {
    if (path.size() < extension.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes above 127 have where char is signed.
        const auto c = static_cast<unsigned char>(path[path.size() - extension.size() + i]);
        if (std::tolower(c) != std::tolower(static_cast<unsigned char>(extension[i]))) return false;
    }
    return true;
}

bool isPlyPath(const std::string& path) { return hasExtension(path, ".ply"); }

} // namespace qzpc
