#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzpc {

// Builds one JSON text. Objects and arrays are opened and closed in order; commas and
// indentation are taken care of. Numbers are written with nine significant digits (enough for
// every float); those JSON cannot write (NaN, infinities) become null.
class JsonWriter {
public:
    void beginObject(const std::string& key = {});
    void endObject();
    void beginArray(const std::string& key = {});
    void endArray();

    void string(const std::string& key, const std::string& value);
    void number(const std::string& key, double value);
    void integer(const std::string& key, std::uint64_t value);
    void boolean(const std::string& key, bool value);
    void null(const std::string& key);
    // An array of numbers on one line.
    void numbers(const std::string& key, const std::vector<double>& values);

    const std::string& text() const { return out; }

    static std::string quoted(const std::string& text);
    static std::string numberText(double value);

private:
    void item(const std::string& key);
    // Opens or closes an object or array, indenting its items by nesting depth.
    void open(const std::string& key, char bracket, bool object);
    void close(char bracket);

    std::string out;
    std::vector<bool> first; // per open container: no item written yet
    std::vector<bool> inObject;
};

} // namespace qzpc
