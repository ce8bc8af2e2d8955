#pragma once

// The checks that the query file fuzz target and its corpus replay make of qzpc's reader on
// any text: the same queries, or the same first error, for every cut into runs and every
// thread count; the column header rule restated on its own; and every query's fields as
// written reading back to its numbers as strtof reads them.

#include "CommandLine.h"
#include "QueryFile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qztest {

namespace queryfile {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Whether strtof reads the whole field as a number (in any of its forms, inf and nan included).
inline bool strtofReadsWhole(std::string_view field) {
    if (field.empty()) return false;
    const std::string copy(field);
    char* end = nullptr;
    std::strtof(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
}

// A column header: a line that does not start like a number, none of whose fields strtof reads.
inline bool isHeaderLine(std::string_view line) {
    const char c = line[0];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return false;
    for (std::size_t at = 0; at <= line.size();) {
        std::size_t comma = line.find(',', at);
        if (comma == std::string_view::npos) comma = line.size();
        if (strtofReadsWhole(trim(line.substr(at, comma - at)))) return false;
        at = comma + 1;
    }
    return true;
}

// The queries a text must give: every line that is not blank or a comment, less a first one
// that is a column header.
inline std::size_t expectedQueryCount(std::string_view text) {
    if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
    std::size_t count = 0;
    bool first = true;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (first && isHeaderLine(line)) {
            first = false;
            continue;
        }
        first = false;
        ++count;
    }
    return count;
}

// A field as the grammar has it: an optional sign, digits with an optional point and fraction
// (at least one digit), an optional exponent with an optional sign and digits.
inline bool isNumberText(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == s.size();
}

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What one reading gave: the queries in order, one line each, or the error.
inline std::string outcome(std::string_view text, unsigned threads, std::size_t runBytes,
                           std::vector<qzpc::Query>* queries = nullptr) {
    qzpc::QueryList list;
    try {
        list = qzpc::readQueryText(text, "q.csv", threads, runBytes);
    } catch (const qzpc::Failure& e) {
        return std::string("error: ") + e.what();
    }
    std::string out;
    std::size_t count = 0;
    for (const std::vector<qzpc::Query>& run : list.runs) {
        for (const qzpc::Query& q : run) {
            const float f[6] = {q.position.x, q.position.y, q.position.z,
                                q.normal.x,   q.normal.y,   q.normal.z};
            std::uint32_t bits[6];
            std::memcpy(bits, f, sizeof bits);
            out += q.hasNormal ? "n" : "-";
            for (std::uint32_t b : bits)
                out += " " + std::to_string(b);
            for (const std::string_view& p : q.positionText)
                out += " [" + std::string(p) + "]";
            out += "\n";
            if (queries) queries->push_back(q);
            ++count;
        }
    }
    if (count != list.count)
        return "the list counts " + std::to_string(list.count) + " of " + std::to_string(count) +
               " queries";
    return out;
}

} // namespace queryfile

// Empty when the reader does right by `text`; otherwise what is wrong.
inline std::string checkQueryText(std::string_view text) {
    using namespace queryfile;
    std::vector<qzpc::Query> queries;
    const std::string whole = outcome(text, 1, text.size() + 1, &queries);

    // Cut anywhere, on any number of threads: the same.
    const struct {
        unsigned threads;
        std::size_t runBytes;
    } cuts[] = {{1, 1}, {3, 7}, {8, 0}};
    for (const auto& cut : cuts) {
        const std::string other = outcome(text, cut.threads, cut.runBytes);
        if (other != whole)
            return "runs of " + std::to_string(cut.runBytes) + " bytes on " +
                   std::to_string(cut.threads) + " threads give another result:\n" + other +
                   "\ninstead of\n" + whole;
    }
    if (whole.rfind("error: q.csv:", 0) == 0) {
        // An error names a line of the text.
        const std::size_t line = std::strtoull(whole.c_str() + 13, nullptr, 10);
        std::size_t lines = 1;
        for (char c : text)
            lines += c == '\n';
        if (line < 1 || line > lines)
            return "the error names line " + std::to_string(line) + " of " + std::to_string(lines) +
                   ": " + whole;
        return "";
    }
    if (whole.rfind("error: ", 0) == 0 || whole.rfind("the list", 0) == 0) return whole;

    // No line that starts like a number is passed over, and every field is a number as
    // written.
    if (queries.size() != expectedQueryCount(text))
        return std::to_string(queries.size()) + " queries read, the text holds " +
               std::to_string(expectedQueryCount(text));
    for (const qzpc::Query& q : queries) {
        const float position[3] = {q.position.x, q.position.y, q.position.z};
        for (int a = 0; a < 3; ++a) {
            std::string_view field = q.positionText[a];
            if (!isNumberText(field)) return "the field \"" + std::string(field) + "\" was read";
            const float back = std::strtof(std::string(field).c_str(), nullptr);
            if (!sameBits(back, position[a]))
                return "the field \"" + std::string(field) + "\" reads as another number";
        }
    }
    return "";
}

} // namespace qztest
