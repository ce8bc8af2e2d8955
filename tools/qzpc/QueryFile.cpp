#include "QueryFile.h"

#include "CommandLine.h"
#include "FloatText.h"
#include "ParallelRun.h"
#include "PrintableText.h"

#include <algorithm>
#include <optional>

namespace qzpc {

namespace {

constexpr std::size_t kMinRunBytes = 1 << 14;
constexpr std::size_t kRunsPerThread = 8;
// Longest field quoted in an error message; a longer one is cut.
constexpr std::size_t kMaxQuoted = 40;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A line that starts like a number is a query, never a column header.
bool startsLikeNumber(std::string_view text) {
    return !text.empty() &&
           (isDigit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.');
}

// A first line is a column header only when it does not start like a number and none of its
// fields reads as one in any form strtof reads (inf and nan included): a line of numbers is
// never passed over, it is a query or an error.
bool isColumnHeader(std::string_view line) {
    if (startsLikeNumber(line)) return false;
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t comma = std::min(line.find(',', start), line.size());
        float value = 0.0f;
        if (readFloatText(trimmedPart(line.substr(start, comma - start)), value, FloatForms::Any) !=
            FloatText::NotANumber)
            return false;
        start = comma + 1;
    }
    return true;
}

std::string quoted(std::string_view text) { return quotedExcerpt(text, kMaxQuoted); }

// A field as a float: an optional sign, then digits with an optional point and fraction and
// an optional exponent; no words (inf, nan), nothing after the number. A number too small for
// a float rounds to a denormal or to zero, as strtof rounds it.
std::optional<std::string> parseField(std::string_view field, const char* name, float& value) {
    if (field.empty()) return std::string(name) + " is empty";
    switch (readFloatText(field, value, FloatForms::Decimal)) {
    case FloatText::Number:
        return std::nullopt;
    case FloatText::BeyondRange:
        return std::string(name) + ": " + quoted(field) + " is beyond the float range";
    case FloatText::NotANumber:
        break;
    }
    return std::string(name) + ": " + quoted(field) + " is not a number";
}

// One line that is not blank, a comment or the header: a query, or what is wrong with it.
std::optional<std::string> parseLine(std::string_view text, Query& q) {
    std::string_view fields[7];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view field = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (count < 7) fields[count] = trimmedPart(field);
        ++count;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count != 3 && count != 6) {
        std::string what = "expected x,y,z or x,y,z,nx,ny,nz, found " + counted(count, "field");
        // One field with other separators in it: the commas are missing.
        if (count == 1 && text.find_first_of(";\t ") != std::string_view::npos)
            what += " (fields are separated by commas)";
        return what;
    }
    static const char* const kNames[6] = {"x", "y", "z", "nx", "ny", "nz"};
    float v[6] = {};
    for (std::size_t f = 0; f < count; ++f)
        if (std::optional<std::string> problem = parseField(fields[f], kNames[f], v[f]))
            return problem;
    q.position = {v[0], v[1], v[2]};
    q.hasNormal = count == 6;
    q.normal = q.hasNormal ? qz::Vec3{v[3], v[4], v[5]} : qz::Vec3{};
    for (int a = 0; a < 3; ++a)
        q.positionText[a] = fields[a];
    return std::nullopt;
}

// The next line from `at` on, without its line end; `at` moves past it.
std::string_view nextLine(std::string_view text, std::size_t& at) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

bool isSkipped(std::string_view trimmed) { return trimmed.empty() || trimmed[0] == '#'; }

// One run of lines: its queries, how many lines it has, and its first bad line.
struct Run {
    std::string_view text;
    std::vector<Query> queries;
    std::size_t lines = 0;
    std::size_t badLine = 0; // 1-based within the run; 0 when every line parsed
    std::string problem;

    void parse() {
        for (std::size_t at = 0; at < text.size();) {
            const std::string_view line = trimmedPart(nextLine(text, at));
            ++lines;
            if (isSkipped(line)) continue;
            Query q;
            if (std::optional<std::string> what = parseLine(line, q)) {
                badLine = lines;
                problem = std::move(*what);
                return;
            }
            queries.push_back(q);
        }
    }
};

} // namespace

QueryList readQueryText(std::string_view text, const std::string& source, unsigned threads,
                        std::size_t runBytes) {
    // A byte order mark, as spreadsheets write one, is no part of the first line.
    constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());

    // The lines before the first query: blanks, comments and at most one column header.
    std::size_t bodyStart = 0;
    std::size_t linesBefore = 0;
    std::string_view header;
    std::size_t headerLine = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view line = trimmedPart(nextLine(text, at));
        if (isSkipped(line)) continue;
        if (isColumnHeader(line)) {
            bodyStart = std::min(at, text.size());
            linesBefore = static_cast<std::size_t>(std::count(
                text.begin(), text.begin() + static_cast<std::ptrdiff_t>(bodyStart), '\n'));
            header = line;
            headerLine = linesBefore + (at > text.size() ? 1 : 0);
        }
        break;
    }

    // Runs of whole lines.
    threads = std::max(1u, threads);
    if (runBytes == 0)
        runBytes =
            std::max(kMinRunBytes, (text.size() - bodyStart) / (threads * kRunsPerThread) + 1);
    std::vector<Run> runs;
    for (std::size_t start = bodyStart; start < text.size();) {
        std::size_t end = std::min(start + runBytes, text.size());
        if (end < text.size()) end = std::min(text.find('\n', end - 1), text.size() - 1) + 1;
        Run run;
        run.text = text.substr(start, end - start);
        runs.push_back(std::move(run));
        start = end;
    }

    runParallel(runs.size(), threads, [&](std::size_t i) { runs[i].parse(); });

    // The first bad line in file order fails the whole file.
    QueryList list;
    if (headerLine)
        list.skippedHeader = source + ":" + std::to_string(headerLine) +
                             ": skipped the column header " + quoted(header);
    std::size_t lineBase = linesBefore;
    for (Run& run : runs) {
        if (run.badLine)
            throw Failure(source + ":" + std::to_string(lineBase + run.badLine) + ": " +
                          run.problem);
        lineBase += run.lines;
        list.count += run.queries.size();
        list.runs.push_back(std::move(run.queries));
    }
    return list;
}

} // namespace qzpc
