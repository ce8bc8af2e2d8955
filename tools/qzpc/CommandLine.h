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

struct OptionSpec {
    OptionSpec(std::string name, bool takesValue = true, std::string alias = {})
        : name(std::move(name)), takesValue(takesValue), alias(std::move(alias)) {}

    std::string name;  // "--name"
    bool takesValue;   // "--name VALUE" or "--name=VALUE"
    std::string alias; // a short form such as "-o", or empty
};

// A command's arguments: positional ones in order, options by their long name. "-" alone is a
// positional argument, "--" ends the options.
class Arguments {
public:
    bool has(const std::string& name) const;
    std::optional<std::string> value(const std::string& name) const;

    std::vector<std::string> positional;

private:
    friend Arguments parseArguments(const std::vector<std::string>& args,
                                    const std::vector<OptionSpec>& options);
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
};

Arguments parseArguments(const std::vector<std::string>& args,
                         const std::vector<OptionSpec>& options);

// Numbers as the command line gives them, in the C number format; `what` names the option in
// the error message.
float parseFloat(const std::string& text, const std::string& what);
qz::Vec3 parseVec3(const std::string& text, const std::string& what);
std::uint32_t parseCount(const std::string& text, const std::string& what);
std::vector<std::string> splitList(const std::string& text, char separator);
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
