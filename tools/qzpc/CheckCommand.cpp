#include "CommandLine.h"
#include "Commands.h"
#include "LoadedFile.h"
#include "OutputCapture.h"

#include "cloud/PointSample.h"
#include "io/XmlElements.h"
#include "io/XmlSource.h"
#include "io/XmlValueReaders.h"

#include <libxml/tree.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace qzpc {

namespace {

constexpr std::uint64_t kFixedHeaderBytes = 176;
constexpr std::uint64_t kVariableBytes = 40;
// Problems listed in full; the rest are counted.
constexpr std::size_t kMaxListed = 50;

std::uint64_t recordBytes(std::uint32_t valueCount) { return 32 + 4ull * valueCount; }

// Problems in the order found.
class Problems {
public:
    void add(const std::string& text) { list.push_back(text); }
    bool empty() const { return list.empty(); }
    std::size_t size() const { return list.size(); }
    const std::string& operator[](std::size_t i) const { return list[i]; }

private:
    std::vector<std::string> list;
};

// The header against itself and against the records that were loaded, both encodings.
void checkHeader(const LoadedFile& file, Problems& problems) {
    const qz::PointCloudHeader& h = file.header;
    const std::uint32_t n = file.cloud->valueCount;
    std::uint64_t described = 0;
    for (const qz::VariableDefinition& v : h.variableDefinitions) {
        if (v.dataTypeSize != 4 && v.dataTypeSize != 7)
            problems.add("variable \"" + std::string(qz::fieldText(v.variableName)) +
                         "\" has the unknown data type code " + std::to_string(v.dataTypeSize));
        described += 4ull * v.dataTypeCount;
    }
    if (described != recordBytes(n))
        problems.add("the variable definitions describe records of " + std::to_string(described) +
                     " bytes, a sample of " + std::to_string(n) + " values takes " +
                     std::to_string(recordBytes(n)));
    const bool xmlWithoutSize = file.kind == qz::FileKind::Xml && h.pointSize == 0;
    if (!xmlWithoutSize && h.pointSize != recordBytes(n))
        problems.add("the point size is " + std::to_string(h.pointSize) + " bytes, a sample of " +
                     std::to_string(n) + " values takes " + std::to_string(recordBytes(n)));

    std::size_t otherSize = 0;
    std::size_t firstOther = 0;
    const auto& samples = file.cloud->samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& s = static_cast<const qz::FloatArrayPointSample&>(*samples[i]);
        if (s.size != n || s.values.size() != n) {
            if (otherSize++ == 0) firstOther = i;
        }
    }
    if (otherSize > 0)
        problems.add(std::to_string(otherSize) + " loaded samples hold a number of values other " +
                     "than the header's " + std::to_string(n) + " (the first is sample " +
                     std::to_string(firstOther) + ")");
}

// Binary files: the bytes on disk against what the header announces.
void checkBinary(const LoadedFile& file, Problems& problems) {
    const qz::PointCloudHeader& h = file.header;
    std::error_code error;
    const std::uint64_t actual = std::filesystem::file_size(file.path, error);
    if (error) {
        problems.add("the file size cannot be told: " + error.message());
        return;
    }
    const std::uint64_t headerBytes = kFixedHeaderBytes + kVariableBytes * h.variableCount;
    const std::uint64_t expected = headerBytes + std::uint64_t(h.pointCount) * h.pointSize;
    if (actual < expected)
        problems.add("the file holds " + std::to_string(actual) + " bytes; the header and " +
                     std::to_string(h.pointCount) + " records of " + std::to_string(h.pointSize) +
                     " bytes need " + std::to_string(expected));
    else if (actual > expected)
        problems.add(std::to_string(actual - expected) +
                     " bytes after the last record announced by the header are not read");
    const std::size_t loaded = file.cloud->samples.size();
    if (loaded != h.pointCount)
        problems.add("the header announces " + std::to_string(h.pointCount) +
                     " samples, the library loaded " + std::to_string(loaded));
}

// The text the XML reader takes for an element.
using qz::elementText;

std::string nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// A number the reader takes in full: nothing before or after it but white space.
bool isCleanFloat(const char* text) {
    float value = 0.0f;
    if (!text || !qz::readFloatValue(text, value)) return false;
    std::string t = trimmed(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), value);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool isCleanUnsigned(const char* text) {
    std::uint32_t value = 0;
    if (!text || !qz::readUnsignedValue(text, value)) return false;
    std::string t = trimmed(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
}

class XmlChecker {
public:
    XmlChecker(const LoadedFile& file, Problems& problems) : file(file), problems(problems) {}

    void check(const xmlNode* root) {
        const xmlNode* header = child(root, "header");
        const xmlNode* body = child(root, "body");
        if (header) checkHeaderElement(header);
        if (!body) return;
        const std::string type(qz::fieldText(file.header.type));
        std::size_t samples = 0;
        for (const xmlNode* node = body->children; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            if (nameOf(node) != type) {
                add(node, "<" + nameOf(node) + "> in the body is not a sample element (<" + type +
                              ">) and is not read");
                continue;
            }
            checkSample(node, samples++);
        }
        const std::size_t loaded = file.cloud->samples.size();
        if (loaded != samples)
            problems.add("the body holds " + std::to_string(samples) +
                         " sample elements, the library loaded " + std::to_string(loaded));
    }

private:
    static const xmlNode* child(const xmlNode* parent, const char* name) {
        for (const xmlNode* node = parent->children; node; node = node->next)
            if (node->type == XML_ELEMENT_NODE && nameOf(node) == name) return node;
        return nullptr;
    }

    void add(const xmlNode* node, const std::string& text) {
        problems.add("line " + std::to_string(xmlGetLineNo(node)) + ": " + text);
    }

    void unsignedElement(const xmlNode* node, const std::string& what) {
        if (!isCleanUnsigned(elementText(node)))
            add(node, what + " is not a whole number: the reader keeps what it had");
    }

    void vecElement(const xmlNode* node, const std::string& what, const char* names) {
        for (const char* name = names; *name; ++name) {
            const char field[2] = {*name, 0};
            const xmlNode* component = child(node, field);
            if (!component)
                add(node, what + " has no <" + field + ">");
            else if (!isCleanFloat(elementText(component)))
                add(component, what + " <" + field + "> is not a number");
        }
    }

    // A list of "f" elements; returns how many there are.
    std::size_t floatList(const xmlNode* node, const std::string& what) {
        std::size_t count = 0;
        for (const xmlNode* f = node->children; f; f = f->next) {
            if (f->type != XML_ELEMENT_NODE) continue;
            if (nameOf(f) != "f") {
                add(f, what + " holds <" + nameOf(f) + ">, which is not read");
                continue;
            }
            if (!isCleanFloat(elementText(f)))
                add(f, what + " entry " + std::to_string(count) + " is not a number");
            ++count;
        }
        return count;
    }

    void checkHeaderElement(const xmlNode* header) {
        for (const xmlNode* node = header->children; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            const std::string name = nameOf(node);
            if (name == "version" || name == "typeId" || name == "compression" ||
                name == "pointSize") {
                unsignedElement(node, "header <" + name + ">");
            } else if (name == "boundingBoxMinCorner" || name == "boundingBoxMaxCorner") {
                vecElement(node, "header <" + name + ">", "xyz");
            } else if (name == "objectToWorldMatrix") {
                const std::size_t count = floatList(node, "the matrix");
                if (count != 16)
                    add(node, "the matrix holds " + std::to_string(count) + " numbers, not 16");
            } else if (name == "variableDefinition") {
                for (const char* field : {"dataTypeSize", "dataTypeCount"}) {
                    const xmlNode* v = child(node, field);
                    if (!v)
                        add(node, "a variable definition has no <" + std::string(field) + ">");
                    else
                        unsignedElement(v, "<" + std::string(field) + ">");
                }
            }
        }
    }

    void checkSample(const xmlNode* sample, std::size_t number) {
        const std::string what = "sample " + std::to_string(number);
        const std::uint32_t n = file.cloud->valueCount;
        std::uint32_t size = n;
        for (const char* field : {"position", "normal", "index", "values"})
            if (!child(sample, field)) add(sample, what + " has no <" + field + ">");
        if (const xmlNode* node = child(sample, "position"))
            vecElement(node, what + " position", "xyz");
        if (const xmlNode* node = child(sample, "normal"))
            vecElement(node, what + " normal", "xyz");
        if (const xmlNode* node = child(sample, "index")) unsignedElement(node, what + " index");
        if (const xmlNode* node = child(sample, "size")) {
            unsignedElement(node, what + " size");
            qz::readUnsignedValue(elementText(node), size);
        }
        if (const xmlNode* node = child(sample, "values")) {
            const std::size_t count = floatList(node, what + " values");
            if (count != size)
                add(node, what + " holds " + std::to_string(count) + " values, its size is " +
                              std::to_string(size));
        }
    }

    const LoadedFile& file;
    Problems& problems;
};

void checkXml(const LoadedFile& file, Problems& problems) {
    // The document as the loader saw it, parsed again; what the parse logs was already in the
    // load's report.
    std::unique_ptr<qz::XmlSource> source;
    captureOutputLines([&] { source.reset(new qz::XmlSource(file.path)); });
    if (!source->isOk()) {
        problems.add("the file could not be parsed a second time");
        return;
    }
    XmlChecker(file, problems).check(source->currentNode());
}

} // namespace

int runCheck(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {});
    if (parsed.positional.size() != 1) throw UsageError("expected one FILE");
    const LoadedFile file = loadFile(parsed.positional[0]);

    // What the loader said, then what the file holds against its header.
    Problems problems;
    if (!file.cloud) problems.add("the library refused the file");
    for (const std::string& line : file.report)
        if (isProblemLine(line)) problems.add("the loader reported: " + line);
    if (file.cloud) {
        checkHeader(file, problems);
        if (file.kind == qz::FileKind::Binary)
            checkBinary(file, problems);
        else
            checkXml(file, problems);
    }

    std::string out;
    if (problems.empty()) {
        out = file.path + ": complete and consistent, " +
              std::to_string(file.cloud->samples.size()) + " samples of " +
              std::to_string(file.cloud->valueCount) + " values\n";
        std::fputs(out.c_str(), stdout);
        return kExitOk;
    }
    out = file.path + ": " + std::to_string(problems.size()) +
          (problems.size() == 1 ? " problem\n" : " problems\n");
    for (std::size_t i = 0; i < problems.size() && i < kMaxListed; ++i)
        out += "  " + problems[i] + "\n";
    if (problems.size() > kMaxListed)
        out += "  ... and " + std::to_string(problems.size() - kMaxListed) + " more\n";
    std::fputs(out.c_str(), stdout);
    return kExitFailed;
}

} // namespace qzpc
