#pragma once

#include "spatial/Vec3.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qzpc {

// Exit codes: the command did what was asked, the file or the query failed, the command line
// was wrong.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A command line the command cannot run with; reported with the command's usage, exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file or a query that failed; reported on standard error, exit code 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One option of a command: how it is written, what it takes, what it is without it and what its
// help says. The help may run over several lines ("\n"); "(default)" in it shows the default.
struct CommandOption {
    CommandOption(const char* name, const char* valueName, const char* help,
                  std::string defaultValue = {}, const char* alias = nullptr)
        : name(name), valueName(valueName), help(help), defaultValue(std::move(defaultValue)),
          alias(alias) {}

    const char* name;            // "--name"
    const char* valueName;       // "--name VALUE" or "--name=VALUE"; null for a flag
    const char* help;            // the option's line(s) in the command's help
    std::string defaultValue;    // read as a given value is when the option is not; or empty
    const char* alias = nullptr; // a short form such as "-o"
};

// A command's arguments: positional ones in order, options by their long name. "-" alone is a
// positional argument, "--" ends the options.
class Arguments {
public:
    // Whether the option is on the command line.
    bool has(const std::string& name) const;
    // The value given for the option, else its default; none for a flag or an option without
    // either.
    std::optional<std::string> value(const std::string& name) const;

    std::vector<std::string> positional;

private:
    friend Arguments parseArguments(const std::vector<std::string>& args,
                                    const std::vector<CommandOption>& options);
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> defaults;
    std::set<std::string> flags;
};

Arguments parseArguments(const std::vector<std::string>& args,
                         const std::vector<CommandOption>& options);

// Numbers as the command line gives them, in the C number format; `what` names the option in
// the error message, which quotes the text as given (run() shows every message as printable
// text).
float parseFloat(const std::string& text, const std::string& what);
qz::Vec3 parseVec3(const std::string& text, const std::string& what);
std::uint32_t parseCount(const std::string& text, const std::string& what);
std::vector<std::string> splitList(const std::string& text, char separator);
// The text without the white space at its ends: space, \t, \n, \v, \f and \r (isspace in the
// C locale, whatever the locale).
std::string trimmed(const std::string& text);
// The same without a copy.
std::string_view trimmedPart(std::string_view text);

// A float for people (six significant digits) and one that reads back to the same bits.
std::string formatFloat(double value);
std::string formatExact(float value);
std::string formatVec3(const qz::Vec3& v);
// A count and its noun, singular for one: "1 value", "2 values".
std::string counted(std::uint64_t n, const std::string& noun);

// Whether the path names the encoding the library reads as XML: text from the last "." on is
// exactly ".xml".
bool isXmlPath(const std::string& path);
// Whether the path ends in `extension` (".png"), in any letter case.
bool hasExtension(const std::string& path, const std::string& extension);
// Whether the path ends in ".ply" (any letter case).
bool isPlyPath(const std::string& path);

} // namespace qzpc
