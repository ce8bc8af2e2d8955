/*
 * Loads one point cloud file and compares what it holds with what its header announces, then
 * prints a verdict and the findings. runCheck hands an XmlChecker to loadFile, so XML elements are
 * examined while the load passes them. The header and samples are examined once the load is over,
 * and a last step depends on the encoding: checkBinary compares byte counts, XmlChecker::report
 * passes on what was gathered during the load. Everything ends up in one Findings, whose problems
 * decide the exit status while its notes leave it alone.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "LoadedFile.h"
#include "PrintableText.h"
#include "SampleAccess.h"

#include "cloud/PointSample.h"
#include "io/FileFormat.h"
#include "io/PointCloudXMLReader.h"
#include "io/XmlElements.h"
#include "io/XmlNode.h"
#include "io/XmlValueReaders.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace qzpc {

namespace {

namespace format = qz::format;

// Problems listed in full; the rest are counted.
constexpr std::size_t kMaxListed = 50;

// What check found, in the order found: problems (the file is not complete and consistent)
// and notes (it is, but a reader should know).
struct Findings {
    void add(const std::string& text) { problems.push_back(text); }
    void note(const std::string& text) { notes.push_back(text); }

    // An empty list is what runCheck takes as success, so whatever must fail the check belongs
    // here and not in the notes.
    std::vector<std::string> problems;
    std::vector<std::string> notes;
};

// "1 sample has WHAT" or "3 samples have WHAT", and which was first.
std::string samplesHave(std::size_t count, std::size_t first, const std::string& what) {
    return counted(count, "sample") + (count == 1 ? " has " : " have ") + what +
           " (the first is sample " + std::to_string(first) + ")";
}

// The comparison is exact: negative zero counts as zero, while a NaN component makes it false, so
// a normal is never tallied both as zero and as not finite.
bool isZero(const qz::Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Samples of one kind: how many, and the first.
struct Tally {
    std::size_t count = 0;
    // Means something only while count is above 0.
    std::size_t first = 0;

    void add(std::size_t i) {
        // The count is tested before it goes up, so only the first call stores its index.
        if (count++ == 0) first = i;
    }
};

std::string boxText(const qz::Vec3& min, const qz::Vec3& max) {
    return formatVec3(min) + " to " + formatVec3(max);
}

// Touching faces count as inside. A NaN in a corner makes its comparison false, so such a header
// box is reported as not containing the samples.
bool contains(const qz::Vec3& min, const qz::Vec3& max, const qz::BoundingBox& box) {
    return min.x <= box.min.x && min.y <= box.min.y && min.z <= box.min.z && box.max.x <= max.x &&
           box.max.y <= max.y && box.max.z <= max.z;
}

// The header against itself and against the records that were loaded, both encodings.
void checkHeader(const LoadedFile& file, Findings& findings) {
    const qz::PointCloudHeader& h = file.header;
    // The value count comes from the cloud the load made, so the header's own sizes are measured
    // against what is in memory.
    const std::uint32_t n = file.cloud->valueCount;
    std::uint64_t described = 0;
    for (const qz::VariableDefinition& v : h.variableDefinitions) {
        if (v.dataTypeSize != format::kUnsignedTypeCode && v.dataTypeSize != format::kFloatTypeCode)
            findings.add("variable \"" + std::string(qz::fieldText(v.variableName)) +
                         "\" has the unknown data type code " + std::to_string(v.dataTypeSize));
        // Each variable adds 4 bytes per element, even one whose type code was just reported as
        // unknown. Counts of 3 and 5 describe 32 bytes. The 4ull makes the product and the sum 64
        // bits wide, so large counts do not wrap.
        described += 4ull * v.dataTypeCount;
    }
    const std::uint64_t record = format::floatArrayRecordSize(n);
    if (described != record)
        findings.add("the variable definitions describe records of " + std::to_string(described) +
                     " bytes, a sample of " + counted(n, "value") + " takes " +
                     std::to_string(record));
    // A point size of 0 is accepted from an XML file only; any other size is compared in both
    // encodings.
    const bool xmlWithoutSize = file.kind == qz::FileKind::Xml && h.pointSize == 0;
    if (!xmlWithoutSize && h.pointSize != record)
        findings.add("the point size is " + counted(h.pointSize, "byte") + ", a sample of " +
                     counted(n, "value") + " takes " + std::to_string(record));
    if (h.compression != 0)
        findings.note("the header's compression is " + std::to_string(h.compression) +
                      ": the library decompresses nothing and reads the records as they stand");
}

// The loaded samples: numbers that are not finite and sizes other than the header's are
// problems; zero normals, and samples outside the header's box, are notes.
void checkSamples(const LoadedFile& file, Findings& findings) {
    const std::uint32_t n = file.cloud->valueCount;
    Tally otherSize, badPosition, badNormal, badValues, zeroNormal;
    std::size_t firstBadValue = 0;
    // Grows by finite positions only, so one broken sample cannot spoil the comparison with the
    // header's box.
    qz::BoundingBox box;
    for (std::size_t i = 0; i < file.cloud->samples.size(); ++i) {
        const qz::FloatArrayPointSample& s = sampleAt(*file.cloud, i);
        // Both the size the sample states and the length of its list have to match; a sample that
        // fails on both counts once.
        if (s.size != n || s.values.size() != n) otherSize.add(i);
        if (isFinite(s.position))
            box.expand(s.position);
        else
            badPosition.add(i);
        // The tests are independent: a sample may enter several tallies, but each of them at most
        // once.
        if (!isFinite(s.normal)) badNormal.add(i);
        if (isZero(s.normal)) zeroNormal.add(i);
        for (std::size_t k = 0; k < s.values.size(); ++k) {
            if (std::isfinite(s.values[k])) continue;
            // Remembered for the first affected sample only, to go with badValues.first. If sample
            // 4 has bad values 2 and 5, the finding names sample 4 and value 2, because the break
            // ends the scan at the first one.
            if (badValues.count == 0) firstBadValue = k;
            badValues.add(i);
            break;
        }
    }
    if (otherSize.count > 0)
        findings.add(counted(otherSize.count, "loaded sample") +
                     (otherSize.count == 1 ? " holds" : " hold") +
                     " a number of values other than the header's " + std::to_string(n) +
                     " (the first is sample " + std::to_string(otherSize.first) + ")");
    if (badPosition.count > 0)
        findings.add(
            samplesHave(badPosition.count, badPosition.first, "a position that is not finite"));
    if (badNormal.count > 0)
        findings.add(samplesHave(badNormal.count, badNormal.first, "a normal that is not finite"));
    if (badValues.count > 0)
        findings.add(samplesHave(badValues.count, badValues.first, "a value that is not finite") +
                     ", value " + std::to_string(firstBadValue) + " of it");
    if (zeroNormal.count > 0)
        findings.note(samplesHave(zeroNormal.count, zeroNormal.first, "a zero normal") +
                      ": lookups with a normal tolerance of 1 or less never find them");

    const qz::PointCloudHeader& h = file.header;
    // The first comparison fails for a box that no finite position has expanded, so a cloud
    // without such a position gets no note here.
    if (box.min.x <= box.max.x && !contains(h.boundingBoxMinCorner, h.boundingBoxMaxCorner, box))
        findings.note("the header's box " +
                      boxText(h.boundingBoxMinCorner, h.boundingBoxMaxCorner) +
                      " does not contain the samples, whose box is " + boxText(box.min, box.max));
}

// Binary files: the bytes on disk against what the header announces.
void checkBinary(const LoadedFile& file, Findings& findings) {
    const qz::PointCloudHeader& h = file.header;
    // Without a size there is nothing to compare, so this one problem stands for the whole byte
    // check and the sample count below is not compared either.
    if (!file.size) {
        findings.add("the file size cannot be told");
        return;
    }
    const std::uint64_t actual = *file.size;
    const std::uint64_t headerBytes = format::binaryHeaderSize(h.variableCount);
    // The cast makes the product 64 bits wide: 100,000 records of 50,000 bytes come to
    // 5,000,000,000, which 32 bits cannot hold.
    const std::uint64_t expected = headerBytes + std::uint64_t(h.pointCount) * h.pointSize;
    if (actual < expected) {
        findings.add("the file holds " + counted(actual, "byte") + "; the header and " +
                     counted(h.pointCount, "record") + " of " + counted(h.pointSize, "byte") +
                     " need " + std::to_string(expected));
        // The record the file ends inside, which the library drops.
        const std::uint64_t body = actual > headerBytes ? actual - headerBytes : 0;
        // With records of 40 bytes and a body of 100, cut is 20 and the broken record is number 2,
        // counted from 0. A point size of 0 gives a cut of 0, which also keeps the division in the
        // message from being reached with a zero divisor.
        const std::uint64_t cut = h.pointSize ? body % h.pointSize : 0;
        if (cut > 0)
            findings.add("the last record has " + std::to_string(cut) + " of its " +
                         counted(h.pointSize, "byte") + " (record " +
                         std::to_string(body / h.pointSize) + "; the library dropped it)");
    } else if (actual > expected) {
        const std::uint64_t extra = actual - expected;
        findings.add(counted(extra, "byte") + " after the last record announced by the header " +
                     (extra == 1 ? "is" : "are") + " not read");
    }
    // Compared whatever the byte counts said, since the load may stop short of a file that has its
    // full length.
    const std::size_t loaded = file.cloud->samples.size();
    if (loaded != h.pointCount)
        findings.add("the header announces " + counted(h.pointCount, "sample") +
                     ", the library loaded " + std::to_string(loaded));
}

// The text the XML reader takes for an element.
using qz::elementText;

std::string nameOf(const qz::XmlNode* node) { return node->name; }

// A number the reader takes in full: nothing before or after it but white space.
bool isCleanFloat(const char* text) {
    // Passes only if the reader accepts the text and a second, strict parse uses it up. For
    // "1.5abc" from_chars stops at the "a", short of the end, and the result is false. Null text
    // fails too.
    float value = 0.0f;
    if (!text || !qz::readFloatValue(text, value)) return false;
    std::string_view t = trimmedPart(text);
    // from_chars takes no leading plus sign, so one is removed first.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    const std::from_chars_result r = std::from_chars(t.data(), t.data() + t.size(), value);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool isCleanUnsigned(const char* text) {
    // Past the reader's own test only digits may remain after white space and one plus sign: "+7"
    // passes, "-1" and "12.0" do not.
    std::uint32_t value = 0;
    if (!text || !qz::readUnsignedValue(text, value)) return false;
    std::string_view t = trimmedPart(text);
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    // The test for empty text is needed because find_first_not_of also returns npos for it, which
    // would let a lone "+" through.
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

// The XML elements as the load passes them: the header element's fields and each element of
// the body against what the reader takes.
class XmlChecker final : public qz::XmlElementObserver {
public:
    // Has to run before the body elements are passed: bodyElement names the type kept here, and
    // checkSample falls back on the value count.
    void headerElement(const qz::XmlNode& element, const qz::PointCloudHeader& header) override {
        type = qz::fieldText(header.type);
        valueCount = headerValueCount(header);
        checkHeaderElement(&element);
    }

    void bodyElement(const qz::XmlNode& element, bool sample) override {
        // The caller decides what counts as a sample. Other elements become findings and do not
        // advance the sample number.
        if (!sample) {
            add(&element, "<" + nameOf(&element) + "> in the body is not a sample element (<" +
                              type + ">) and is not read");
            return;
        }
        // The counter goes up after use, so samples are numbered from 0, as in checkSamples, and
        // it ends as the total that report compares.
        checkSample(&element, samples++);
    }

    // What was found, with the count of sample elements against the cloud the load made.
    void report(const LoadedFile& file, Findings& into) const {
        // Call this after the load and only with a cloud present, since the sample count is read
        // from it. The line-by-line findings go in first, the count comparison last.
        for (const std::string& problem : findings.problems)
            into.add(problem);
        const std::size_t loaded = file.cloud->samples.size();
        if (loaded != samples)
            into.add("the body holds " + counted(samples, "sample element") +
                     ", the library loaded " + std::to_string(loaded));
    }

private:
    // Looks at direct children only and returns the first match, so a repeated element is not
    // examined a second time. Null means there is none.
    static const qz::XmlNode* child(const qz::XmlNode* parent, std::string_view name) {
        for (const qz::XmlNode* node = parent->children; node; node = node->next)
            if (qz::isElementNamed(node, name)) return node;
        return nullptr;
    }

    void add(const qz::XmlNode* node, const std::string& text) {
        findings.add("line " + std::to_string(node->line) + ": " + text);
    }

    // `what` names the element in a finding; it is made only for one.
    struct What {
        // The string is borrowed and has to outlive the call that takes the What, which is why
        // callers pass the address of a local.
        const std::string* head; // or, when null, "sample N"
        std::size_t sample;
        const char* part;
        // With a null head, sample 7 and part " normal" this gives "sample 7 normal". Building it
        // only on demand spares a string for every well-formed element of a large file.
        std::string text() const {
            return (head ? *head : "sample " + std::to_string(sample)) + part;
        }
    };

    void unsignedElement(const qz::XmlNode* node, const What& what) {
        if (!isCleanUnsigned(elementText(node)))
            add(node, what.text() + " is not a whole number: the reader keeps what it had");
    }

    void vecElement(const qz::XmlNode* node, const What& what) {
        // A missing component is reported at the line of the parent, a malformed one at its own
        // line. All components are gone through, so one vector can give several findings.
        for (const std::string_view name : format::xml::kVec3Elements) {
            const std::string field(name);
            const qz::XmlNode* component = child(node, field);
            if (!component)
                add(node, what.text() + " has no <" + field + ">");
            else if (!isCleanFloat(elementText(component)))
                add(component, what.text() + " <" + field + "> is not a number");
        }
    }

    // A list of "f" elements; returns how many there are.
    std::size_t floatList(const qz::XmlNode* node, const What& what) {
        std::size_t count = 0;
        for (const qz::XmlNode* f = node->children; f; f = f->next) {
            // Only elements matter here; text between the entries is passed over.
            if (f->kind != qz::XmlNodeKind::Element) continue;
            if (!qz::isElementNamed(f, format::xml::kListEntryElement)) {
                add(f, what.text() + " holds <" + nameOf(f) + ">, which is not read");
                // A foreign element is reported but not counted, so it neither shifts the entry
                // numbers nor fills in for a missing entry.
                continue;
            }
            if (!isCleanFloat(elementText(f)))
                add(f, what.text() + " entry " + std::to_string(count) + " is not a number");
            // A malformed entry still counts. A matrix with all its entries, one of them
            // unreadable, thus gives one finding and not a wrong total as well.
            ++count;
        }
        return count;
    }

    // Picks the check by element name. An element that matches none of the branches is passed over
    // without a finding.
    void checkHeaderElement(const qz::XmlNode* header) {
        for (const qz::XmlNode* node = header->children; node; node = node->next) {
            if (node->kind != qz::XmlNodeKind::Element) continue;
            const std::string name = nameOf(node);
            const std::string element = "header <" + name + ">";
            if (name == format::kVersionField || name == format::kTypeIdField ||
                name == format::kCompressionField || name == format::kPointSizeField) {
                // The sample number 0 is a filler: text() ignores it whenever head is set.
                unsignedElement(node, {&element, 0, ""});
            } else if (name == format::kBoxMinField || name == format::kBoxMaxField) {
                vecElement(node, {&element, 0, ""});
            } else if (name == format::kMatrixField) {
                const std::string matrix = "the matrix";
                const std::size_t count = floatList(node, {&matrix, 0, ""});
                if (count != format::kMatrixElements)
                    add(node, "the matrix holds " + counted(count, "number") + ", not " +
                                  std::to_string(format::kMatrixElements));
            } else if (name == format::xml::kVariableDefinitionElement) {
                // Each definition must have both elements, and each of them must be a whole
                // number. Nothing else in a definition is examined.
                for (const std::string_view field :
                     {format::xml::kDataTypeSizeElement, format::xml::kDataTypeCountElement}) {
                    const qz::XmlNode* v = child(node, field);
                    if (!v)
                        add(node, "a variable definition has no <" + std::string(field) + ">");
                    else {
                        const std::string tag = "<" + std::string(field) + ">";
                        unsignedElement(v, {&tag, 0, ""});
                    }
                }
            }
        }
    }

    void checkSample(const qz::XmlNode* sample, std::size_t number) {
        // A lambda, so that the name is put together only when a finding needs it.
        auto named = [&] { return "sample " + std::to_string(number); };
        const std::uint32_t n = valueCount;
        // The expected length of the value list: the header's count unless the sample has its own
        // size element. With 8 in the header, a size of 5 and five entries, nothing is reported
        // here; checkSamples is what compares the loaded sample with the common count.
        std::uint32_t size = n;
        // The size element is left out of this list because a sample may do without it.
        for (const std::string_view field : {format::kPositionField, format::kNormalField,
                                             format::kIndexField, format::kValuesField})
            if (!child(sample, field))
                add(sample, named() + " has no <" + std::string(field) + ">");
        if (const qz::XmlNode* node = child(sample, format::kPositionField))
            vecElement(node, {nullptr, number, " position"});
        if (const qz::XmlNode* node = child(sample, format::kNormalField))
            vecElement(node, {nullptr, number, " normal"});
        if (const qz::XmlNode* node = child(sample, format::kIndexField))
            unsignedElement(node, {nullptr, number, " index"});
        if (const qz::XmlNode* node = child(sample, format::kSizeField)) {
            unsignedElement(node, {nullptr, number, " size"});
            // The result can be ignored: text that is not a whole number has been reported by the
            // line above.
            qz::readUnsignedValue(elementText(node), size);
        }
        if (const qz::XmlNode* node = child(sample, format::kValuesField)) {
            const std::size_t count = floatList(node, {nullptr, number, " values"});
            if (count != size)
                add(node, named() + " holds " + counted(count, "value") + ", its size is " +
                              std::to_string(size));
        }
    }

    // Kept apart from the Findings of runCheck because these are gathered during the load, before
    // that one exists; report copies them over.
    Findings findings;
    std::string type;
    std::uint32_t valueCount = 0;
    // Sample elements seen so far, and so also the number of the next one.
    std::size_t samples = 0;
};

// The problems, at most kMaxListed of them, then the notes, one a line.
std::string listed(const Findings& findings) {
    std::string out;
    const std::vector<std::string>& problems = findings.problems;
    // With 53 problems this lists 50 and then "... and 3 more". Notes are not capped. Each text
    // goes through printable because it may quote names taken from the file.
    for (std::size_t i = 0; i < problems.size() && i < kMaxListed; ++i)
        out += "  " + printable(problems[i]) + "\n";
    if (problems.size() > kMaxListed)
        out += "  ... and " + std::to_string(problems.size() - kMaxListed) + " more\n";
    for (const std::string& note : findings.notes)
        out += "  note: " + printable(note) + "\n";
    return out;
}

int runCheck(const Arguments& parsed) {
    if (parsed.positional.size() != 1) throw UsageError("expected one FILE");
    // Filled by loadFile through the observer calls and read again by report, so it has to live
    // through both.
    XmlChecker xml;
    const LoadedFile file = loadFile(parsed.positional[0], &xml);

    // What the loader said, then what the file holds against its header.
    Findings findings;
    if (!file.cloud) {
        // The stated refusal comes first, the way the document ended is the fallback, and with
        // neither the finding carries no reason. A problem is added in each case, which the
        // verdict below relies on.
        std::string reason = file.refusalReason();
        if (reason.empty()) reason = file.documentEnd;
        findings.add("the library refused the file" + (reason.empty() ? "" : ": " + reason));
    }
    for (const std::string& line : file.report)
        if (isProblemLine(line)) findings.add("the loader reported: " + line);
    // Report lines that were left out count as one problem, so a file whose loader report is cut
    // short cannot pass.
    if (file.reportLeftOut > 0) findings.add(reportLeftOutText(file));
    if (file.cloud) {
        checkHeader(file, findings);
        checkSamples(file, findings);
        if (file.kind == qz::FileKind::Binary)
            checkBinary(file, findings);
        else
            xml.report(file, findings);
    }

    // The verdict, then the list.
    std::string out = printable(file.path) + ": ";
    // No problems implies a cloud, because a missing one was added as a problem above; that is
    // what allows the cloud to be dereferenced here.
    if (findings.problems.empty())
        out += "complete and consistent, " + counted(file.cloud->samples.size(), "sample") +
               " of " + counted(file.cloud->valueCount, "value");
    else
        out += counted(findings.problems.size(), "problem");
    if (!findings.notes.empty()) out += ", " + counted(findings.notes.size(), "note");
    out += "\n" + listed(findings);
    std::fputs(out.c_str(), stdout);
    // Notes alone still give kExitOk.
    return findings.problems.empty() ? kExitOk : kExitFailed;
}

} // namespace

const Command& checkCommand() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The braces follow the order of Command's members. The option list is empty, so
    // helpText never uses the column 0 after it.
    static const Command command = {
        "check",
        "whether a file is complete and consistent",
        R"(usage: qzpc check FILE

Loads a point cloud file and lists every problem found: what the loader warned
about or gave up on (and why, where the file tells), records that were not read
or that the file ends inside, sizes and counts that disagree with the header,
and positions, normals or values that are not finite. Notes tell what a
complete and consistent file may still hold: samples with a zero normal, a
compression other than 0, a header box that does not contain the samples.
)",
        {},
        0,
        R"(Exit status: 0 complete and consistent (notes or not), 1 problems found, 2 usage
error.
)",
        runCheck};
    return command;
}

} // namespace qzpc
