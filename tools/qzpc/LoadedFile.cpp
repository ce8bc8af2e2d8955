/*
 * Loads a cloud through the library and keeps what the load told along the way: its output lines,
 * the header, the XML field names and where a malformed document ends. loadFile gathers these into
 * one LoadedFile, whose cloud stays null when the library refuses the file. cannotLoad and
 * forwardProblems then word the outcome, the former by looking at the path again and at the
 * recorded size. computeStatistics works on the loaded cloud alone.
 */
#include "LoadedFile.h"

#include "CommandLine.h"
#include "InputFile.h"
#include "OutputCapture.h"
#include "PrintableText.h"

#include "cloud/PointSample.h"
#include "io/FileFormat.h"
#include "io/PointCloudXMLReader.h"
#include "io/XmlElements.h"
#include "io/XmlNode.h"

#include <libxml/xmlerror.h>

#include <cmath>
#include <cstdio>

namespace qzpc {

std::uint32_t headerValueCount(const qz::PointCloudHeader& header) {
    const qz::VariableDefinition* values = qz::findValuesDefinition(header);
    return values ? values->dataTypeCount : 0;
}

std::string LoadedFile::refusalReason() const {
    // The file system's answer comes first: the length tests below mean something only for a file
    // that can be opened now.
    const std::string problem = openProblem(path);
    if (!problem.empty()) return problem;
    if (kind != qz::FileKind::Binary || !size) return "";
    // Whatever the loader said of the fields it did not get (a type id of 0, no values), the
    // file ends inside its header.
    const std::string length = "the file is " + counted(*size, "byte");
    const char* const cut = ", so it ends inside its header";
    const std::uint64_t fixed = qz::format::kFixedHeaderSize;
    // This check must precede the use of header.variableCount, which a shorter file may not have
    // supplied. With a fixed part of 176 bytes, a 50-byte file is answered here.
    if (*size < fixed) return length + "; a header needs at least " + std::to_string(fixed) + cut;
    // The variable count was read: the file holds all fixed fields.
    const std::uint64_t needed = qz::format::binaryHeaderSize(header.variableCount);
    if (*size < needed)
        return length + "; a header of " + counted(header.variableCount, "variable definition") +
               " needs " + std::to_string(needed) + cut;
    return "";
}

std::string LoadedFile::cannotLoad() const {
    const std::string reason = refusalReason();
    return "cannot load " + path + (reason.empty() ? "" : ": " + reason);
}

namespace {

// Keeps the names of the header element's children and passes every element on.
class HeaderFields final : public qz::XmlElementObserver {
public:
    // Both are borrowed: the vector and the next observer must outlive this object. next may be
    // null.
    HeaderFields(std::vector<std::string>& names, qz::XmlElementObserver* next)
        : names(names), next(next) {}

    void headerElement(const qz::XmlNode& element, const qz::PointCloudHeader& header) override {
        // Walks the direct children only, in document order; nodes without an element name are
        // skipped and repeated names are kept.
        for (const qz::XmlNode* node = element.children; node; node = node->next)
            if (const char* name = qz::elementName(node)) names.emplace_back(name);
        if (next) next->headerElement(element, header);
    }
    void bodyElement(const qz::XmlNode& element, bool sample) override {
        if (next) next->bodyElement(element, sample);
    }

private:
    std::vector<std::string>& names;
    qz::XmlElementObserver* next;
};

void ignoreLibxmlMessage(void*, const char*, ...) {}

} // namespace

LoadedFile loadFile(const std::string& path, qz::XmlElementObserver* elements) {
    requireRegularFile(path);
    LoadedFile file;
    file.path = path;
    file.kind = qz::fileKind(path);
    file.size = regularFileSize(path);
    // libxml2's messages for a document that is not well-formed would repeat what the load's
    // report and documentEnd tell.
    xmlSetGenericErrorFunc(nullptr, ignoreLibxmlMessage);
    // Names go straight into file.xmlHeaderFields, so file must stay in place until the load is
    // over.
    HeaderFields fields(file.xmlHeaderFields, elements);
    qz::LoadWatch watch;
    watch.elements = &fields;
    CapturedLines report = captureOutputLines(
        [&] { file.cloud = qz::loadCloud(path.c_str(), watch); }, LoadedFile::kMaxReportLines);
    file.report = std::move(report.lines);
    file.reportLeftOut = report.leftOut;
    file.headerRead = watch.headerRead;
    file.header = watch.header;
    file.documentEnd = watch.documentEnd;
    return file;
}

bool isProblemLine(const std::string& line) {
    if (line.rfind("[WARNING]", 0) == 0 || line.rfind("[ERROR]", 0) == 0) return true;
    // An empty line counts as a problem too, and testing for it first keeps line[0] from being
    // looked at. A line such as "[INFO] done" does not count.
    return line.empty() || line[0] != '[';
}

bool forwardProblems(const LoadedFile& file, const char* command) {
    bool any = false;
    for (const std::string& line : file.report) {
        if (!isProblemLine(line)) continue;
        std::fprintf(stderr, "qzpc %s: %s\n", command, printable(line).c_str());
        any = true;
    }
    if (file.reportLeftOut > 0) {
        std::fprintf(stderr, "qzpc %s: %s\n", command, reportLeftOutText(file).c_str());
        any = true;
    }
    return any;
}

std::string reportLeftOutText(const LoadedFile& file) {
    return counted(file.reportLeftOut, "more line") + " of the loader's report " +
           (file.reportLeftOut == 1 ? "was" : "were") + " left out";
}

CloudStatistics computeStatistics(const qz::FloatArrayPointCloud& cloud) {
    CloudStatistics stats;
    stats.samples = cloud.samples.size();
    stats.box = cloud.boundingBox;
    const std::size_t n = cloud.valueCount;
    std::vector<double> sums(n, 0.0);
    stats.values.resize(n);
    for (const qz::PointSample* base : cloud.samples) {
        const auto& sample = static_cast<const qz::FloatArrayPointSample&>(*base);
        // A sample may hold fewer or more values than the cloud's count: missing ones are not
        // counted and surplus ones are ignored.
        const std::size_t count = std::min(n, sample.values.size());
        for (std::size_t i = 0; i < count; ++i) {
            const double v = sample.values[i];
            ValueStatistics& s = stats.values[i];
            if (std::isnan(v)) {
                ++s.nan;
                continue;
            }
            // The first number sets both bounds, or the initial 0 would remain the minimum of 3
            // and 5. Values 3, NaN, 5 give minimum 3, maximum 5, mean 8 / 2 = 4, counted 2 and nan
            // 1.
            if (s.counted == 0 || v < s.minimum) s.minimum = v;
            if (s.counted == 0 || v > s.maximum) s.maximum = v;
            sums[i] += v;
            ++s.counted;
        }
    }
    // A value without any number keeps mean 0 instead of dividing by 0; its counted of 0 tells
    // that from a real mean.
    for (std::size_t i = 0; i < n; ++i)
        if (stats.values[i].counted > 0)
            stats.values[i].mean = sums[i] / static_cast<double>(stats.values[i].counted);
    return stats;
}

} // namespace qzpc
