#include "writer/XmlFidelity.h"

#include "io/FileFormat.h"

namespace qz {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isPrintableAscii(char c) { return c >= 0x20 && c <= 0x7e; }

// A name that an XML parser takes as an element name, in plain ASCII.
bool isElementName(const std::string& name) {
    if (name.empty() || !(isAsciiLetter(name[0]) || name[0] == '_')) return false;
    for (char c : name)
        if (!(isAsciiLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// The XML reader keeps at most 31 characters of a text, and the parser would reject or change
// control characters and bytes that are no valid UTF-8.
void checkText(const char* what, const std::string& text, std::vector<std::string>& problems) {
    if (text.size() >= format::kTextFieldSize)
        problems.push_back(std::string(what) + " \"" + text + "\" is longer than 31 characters");
    for (char c : text) {
        if (!isPrintableAscii(c)) {
            problems.push_back(std::string(what) + " holds characters other than printable ASCII");
            return;
        }
    }
}

void checkFloats(const std::string& what, const float* v, std::size_t n,
                 std::vector<std::string>& problems) {
    if (holdsNaN(v, n)) problems.push_back(what + " holds NaN, which XML files cannot carry");
}

} // namespace

void appendXmlHeaderProblems(const FileHeaderFields& h, std::vector<std::string>& problems) {
    if (!isElementName(h.type))
        problems.push_back("type \"" + h.type + "\" cannot name the sample elements");
    checkText("type", h.type, problems);
    checkText("description", h.description, problems);
    for (const FileVariable& v : h.variables) {
        checkText("variable name", v.name, problems);
        if (v.name.find_first_of(" \t\n\r") != std::string::npos)
            problems.push_back("variable name \"" + v.name + "\" is more than one word");
    }
    if (h.variableCount != h.variables.size())
        problems.push_back("variable count " + std::to_string(h.variableCount) + " differs from " +
                           std::to_string(h.variables.size()) + " variable definitions");
    checkFloats("the header's bounding box", h.boxMin, 3, problems);
    checkFloats("the header's bounding box", h.boxMax, 3, problems);
    checkFloats("the object-to-world matrix", h.matrix.data(), h.matrix.size(), problems);
}

void appendXmlRecordProblems(std::size_t number, const FileRecord& r,
                             std::vector<std::string>& problems) {
    // Composed only for a record that has a problem: this runs for every record of a cloud.
    const bool nan[3] = {holdsNaN(r.position, 3), holdsNaN(r.normal, 3),
                         holdsNaN(r.values, r.valueCount)};
    if (!nan[0] && !nan[1] && !nan[2] && r.size == r.valueCount) return;
    const std::string what = "sample " + std::to_string(number);
    for (bool found : nan)
        if (found) problems.push_back(what + " holds NaN, which XML files cannot carry");
    if (r.size != r.valueCount)
        problems.push_back(what + " has size " + std::to_string(r.size) + " but " +
                           std::to_string(r.valueCount) + " values");
}

} // namespace qz
