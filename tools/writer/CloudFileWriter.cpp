/*
 * Turns a cloud held in memory into binary or XML bytes, or into a file. headerFields and recordOf
 * translate the header and each sample into the encoder's structures, and both encoders,
 * xmlProblems and writeCloud go through them, so defaults are filled in alike on every path. The
 * header goes first, then the records in sample order. Counts set explicitly are passed on even
 * where they contradict the samples, which is how broken files are made.
 */
#include "writer/CloudFileWriter.h"

#include "io/FileFormat.h"
#include "writer/CloudEncoding.h"
#include "writer/CloudStreamWriter.h"
#include "writer/StagedFile.h"
#include "writer/XmlFidelity.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace qzwrite {

namespace {

std::uint32_t sampleSize(const Sample& s) {
    return s.size.value_or(static_cast<std::uint32_t>(s.values.size()));
}

// The header as the encoder writes it: the counts and the record size the cloud leaves open
// are derived from its samples and variables.
qz::FileHeaderFields headerFields(const Cloud& cloud) {
    const Header& h = cloud.header;
    qz::FileHeaderFields out;
    // Copies only the base part that both types share; the three counts are optional in Header, so
    // each is resolved below.
    static_cast<qz::FileHeaderContent&>(out) = h;
    out.pointCount = h.pointCount.value_or(static_cast<std::uint32_t>(cloud.samples.size()));
    // Follows the "values" variable, not the samples: a count of 3 gives 32 + 4 x 3 = 44 even if a
    // sample holds 5 values.
    out.pointSize = h.pointSize.value_or(floatArrayRecordSize(valuesCount(h)));
    out.variableCount = h.variableCount.value_or(static_cast<std::uint32_t>(h.variables.size()));
    return out;
}

qz::FileRecord recordOf(const Sample& s) {
    qz::FileRecord r;
    r.position = s.position;
    r.index = s.index;
    r.normal = s.normal;
    r.size = sampleSize(s);
    // Points into the sample's own vector, so the sample must outlive the record and its values
    // must not be resized meanwhile.
    r.values = s.values.data();
    r.valueCount = s.values.size();
    return r;
}

} // namespace

Cloud makeFloatArrayCloud(std::uint32_t valueCount) {
    Cloud cloud;
    cloud.header.variables = qz::floatArrayVariables(valueCount);
    return cloud;
}

std::uint32_t valuesCount(const Header& header) {
    for (const Variable& v : header.variables)
        if (v.name == qz::format::kValuesVariable) return v.count;
    return 0;
}

std::uint32_t floatArrayRecordSize(std::uint32_t valueCount) {
    return static_cast<std::uint32_t>(qz::format::floatArrayRecordSize(valueCount));
}

std::vector<std::uint8_t> encodeBinary(const Cloud& cloud) {
    std::string out;
    qz::appendBinaryHeader(out, headerFields(cloud));
    for (const Sample& s : cloud.samples)
        qz::appendBinaryRecord(out, recordOf(s));
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::string encodeXml(const Cloud& cloud) {
    std::string out;
    qz::appendXmlHeader(out, headerFields(cloud));
    for (const Sample& s : cloud.samples)
        qz::appendXmlRecord(out, cloud.header.type, recordOf(s));
    qz::appendXmlEnd(out);
    return out;
}

std::vector<std::string> xmlProblems(const Cloud& cloud) {
    std::vector<std::string> problems;
    qz::appendXmlHeaderProblems(headerFields(cloud), problems);
    for (std::size_t i = 0; i < cloud.samples.size(); ++i)
        qz::appendXmlRecordProblems(i, recordOf(cloud.samples[i]), problems);
    return problems;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Staged like the writer library's files: the name holds the whole file or what it held before.
void writeFile(const std::string& path, const std::string& text) {
    // The chain below stops at the first step that fails, so the error reported is that step's.
    qz::StagedFile file;
    if (!file.open(path) || !file.write(text.data(), text.size()) || !file.commit())
        throw std::runtime_error("cannot write " + path + " (" + file.error() + ")");
}

// Streamed through the writer library's writer, record by record, as encodeBinary and
// encodeXml would encode them.
void writeCloud(const std::string& path, const Cloud& cloud) {
    qz::CloudStreamWriter writer(path, headerFields(cloud));
    for (const Sample& s : cloud.samples)
        if (!writer.addRecord(recordOf(s))) break;
    // Closing can fail too, so failed() is asked again afterwards.
    if (!writer.failed()) writer.close();
    if (writer.failed())
        throw std::runtime_error("cannot write " + path + " (" + writer.error() + ")");
}

} // namespace qzwrite
