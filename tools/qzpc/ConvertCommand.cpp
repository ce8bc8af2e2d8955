/*
 * Converts a cloud in three steps: read IN into CloudRecords, check or adjust them for the format
 * of OUT, then write. runConvert chooses both formats from the file names and settles the options
 * before it opens a file. The PLY reader and the library's loader both end in the CloudRecords
 * interface, so the later steps need not know where a cloud came from. What stops a conversion is
 * thrown as UsageError or Failure; notes go to standard error, which leaves standard output to the
 * closing summary line.
 */
#include "CloudRecords.h"
#include "CommandLine.h"
#include "Commands.h"
#include "InputFile.h"
#include "LoadedFile.h"
#include "LoadedFileRecords.h"
#include "PlyReader.h"
#include "PlyRecords.h"
#include "PlyWriter.h"
#include "PrintableText.h"

#include "io/FileFormat.h"
#include "writer/CloudStreamWriter.h"
#include "writer/XmlFidelity.h"

#include <cstdio>
#include <memory>
#include <set>

namespace qzpc {

namespace {

// The text may quote a file's own description, hence the detour through printable().
void note(const std::string& text) {
    std::fprintf(stderr, "qzpc convert: %s\n", printable(text).c_str());
}

// The cloud of a binary or XML file, as the library loaded it.
std::unique_ptr<CloudRecords> readCloudFile(const std::string& path, bool force) {
    // forwardProblems is called ahead of both tests, so it also runs for a file that gave no
    // cloud.
    LoadedFile file = loadFile(path);
    const bool problems = forwardProblems(file, "convert");
    if (!file.cloud) throw Failure(file.cannotLoad());
    // --force helps only when there is a cloud: a file the library refused has nothing to convert
    // and has already failed above.
    if (problems && !force)
        throw Failure("the loader reported problems with " + path +
                      " (qzpc check tells more; --force converts what was loaded)");
    // The loaded file moves into the records here and must not be used afterwards.
    return std::make_unique<LoadedFileRecords>(std::move(file));
}

// The vertices of a PLY file.
std::unique_ptr<CloudRecords> readPlyFile(const std::string& path, const Arguments& parsed) {
    // The option has no default, so nullopt means that it was not given.
    const std::optional<std::string> names = parsed.value("--values");
    if (!names) throw UsageError("PLY input needs --values NAMES");
    std::vector<std::string> valueNames;
    for (const std::string& name : splitList(*names, ','))
        valueNames.push_back(trimmed(name));
    // Empty names come from input such as "a,,b" or a trailing comma. An empty list ends here too,
    // because splitList returns at least one part.
    for (const std::string& name : valueNames)
        if (name.empty()) throw UsageError("--values: an empty property name");
    requireRegularFile(path);
    PlyVertices vertices;
    try {
        vertices = readPly(path);
    } catch (const PlyError& e) {
        // Failure is the type a body throws for a file that failed, so the reader's own exception
        // type is replaced by it.
        throw Failure(e.what());
    }
    auto records = std::make_unique<PlyRecords>(std::move(vertices), valueNames, path);
    if (records->lacksNormals())
        note("the vertices have no normals (nx, ny, nz): the samples get zero normals, "
             "which lookups with a normal tolerance of 1 or less never find");
    return records;
}

// Binary and PLY files (`kind`) hold records of one size: a sample of another size is refused,
// or with --force left out. Returns the number of samples kept.
std::size_t keepHeaderSize(CloudRecords& records, bool force, const char* kind) {
    // This only counts and changes nothing in the records, so whatever writes them must skip the
    // same samples, as writeRecords does with the same comparison. With a header count of 3 and
    // samples of 3, 3, 2 and 3 values, the call throws at sample 2 without force, and with it
    // returns 3.
    const std::uint32_t n = records.headerValueCount();
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < records.count(); ++i) {
        const std::size_t size = records.valueCount(i);
        if (size == n) continue;
        if (!force)
            throw Failure("sample " + std::to_string(i) + " holds " + counted(size, "value") +
                          ", the header " + std::to_string(n) + "; " + kind +
                          " holds records of one size (--force drops such samples)");
        ++dropped;
    }
    if (dropped > 0) note("dropped " + counted(dropped, "sample") + " of another size");
    return records.count() - dropped;
}

// Binary files need the signature in the description and records of one size. Returns the
// number of samples written.
std::size_t prepareBinary(CloudRecords& records, bool force) {
    // h refers to the header inside the records, the one that writeRecords later hands to the
    // writer. The changes below take effect only if this function runs before that.
    qz::FileHeaderFields& h = records.header();
    const std::string signature(qz::format::kSignature);
    if (h.description != signature) {
        note("the description \"" + h.description + "\" becomes \"" + signature +
             "\", which binary files must carry");
        h.description = signature;
    }
    const std::size_t kept = keepHeaderSize(records, force, "a binary file");
    // The header must state the samples that will be written, not those loaded: with 10 loaded and
    // 2 dropped it says 8.
    h.pointCount = static_cast<std::uint32_t>(kept);
    return kept;
}

// Every sample goes to an XML file, unless something would not read back the same: then
// nothing does, and each problem is told.
std::size_t prepareXml(CloudRecords& records) {
    // All problems are collected before any is reported, so one run shows the whole list. The
    // output is opened only later, in writeRecords, so a refusal here leaves an existing OUT as it
    // was.
    std::vector<std::string> problems;
    qz::appendXmlHeaderProblems(records.header(), problems);
    for (std::size_t i = 0; i < records.count(); ++i)
        qz::appendXmlRecordProblems(i, records.record(i), problems);
    if (problems.empty()) return records.count();
    for (const std::string& problem : problems)
        note("cannot be written as XML: " + problem);
    throw Failure("the cloud cannot be written as XML without changing it");
}

// The records streamed to OUT, as prepared; for a binary file those of the header's size.
void writeRecords(CloudRecords& records, const std::string& out, bool toXml) {
    qz::CloudStreamWriter writer(out, records.header());
    const std::uint32_t n = records.headerValueCount();
    // The loop stops at the first write error. Records of another size are skipped for binary
    // output only; XML output takes each record as it is.
    for (std::size_t i = 0; i < records.count() && !writer.failed(); ++i)
        if (toXml || records.valueCount(i) == n) writer.addRecord(records.record(i));
    // Closing can fail as well, so the error test comes after it and covers both the records and
    // the close.
    if (!writer.failed()) writer.close();
    if (writer.failed()) throw Failure("cannot write " + out + " (" + writer.error() + ")");
}

// The PLY options: value names and the coloured value. Names are PLY words, and none repeats
// another property's.
PlyWriteOptions plyOptions(const Arguments& parsed) {
    PlyWriteOptions o;
    o.ascii = parsed.has("--ascii");
    if (const auto names = parsed.value("--value-names")) {
        // The names of the position, normal and colour properties are reserved from the start, and
        // the colour ones even without --color-by.
        std::set<std::string> taken(kPlyGeometryProperties.begin(), kPlyGeometryProperties.end());
        taken.insert(kPlyColourProperties.begin(), kPlyColourProperties.end());
        for (const std::string& name : splitList(*names, ',')) {
            const std::string t = trimmed(name);
            if (t.empty()) throw UsageError("--value-names: an empty name");
            // Allowed are the characters from "!" to "~". Bytes above 127 fail in either case: as
            // negative values where char is signed, otherwise as values beyond "~".
            for (const char c : t)
                if (c <= ' ' || c > '~')
                    throw UsageError("--value-names: \"" + t +
                                     "\" is no PLY property name (printable, without spaces)");
            if (taken.count(t))
                throw UsageError("--value-names: \"" + t + "\" names another property");
            // Names given earlier are kept apart from `taken`, so that a repeat gets a message of
            // its own.
            for (const std::string& before : o.valueNames)
                if (before == t) throw UsageError("--value-names: \"" + t + "\" is given twice");
            o.valueNames.push_back(t);
        }
    }
    // Only the form of the number is checked here, as the cloud and its number of values are not
    // known yet.
    if (const auto channel = parsed.value("--color-by"))
        o.colourBy = parseCount(*channel, "--color-by");
    return o;
}

int runConvert(const Arguments& parsed) {
    if (parsed.positional.size() != 2) throw UsageError("expected IN and OUT");
    const std::string& in = parsed.positional[0];
    const std::string& out = parsed.positional[1];
    const bool force = parsed.has("--force");
    const bool toPly = isPlyPath(out);
    // These options are refused for other outputs and not silently ignored.
    for (const char* option : {"--ascii", "--value-names", "--color-by"})
        if (parsed.has(option) && !toPly)
            throw UsageError(std::string(option) + " applies to PLY output (OUT.ply)");
    // For output other than PLY this yields the default options, since the loop above has ruled
    // out the three options it reads.
    const PlyWriteOptions ply = plyOptions(parsed);
    const bool fromPly = isPlyPath(in);
    if (parsed.has("--values") && !fromPly) throw UsageError("--values applies to PLY input");

    // The cloud to write, where it was read.
    const std::unique_ptr<CloudRecords> records =
        fromPly ? readPlyFile(in, parsed) : readCloudFile(in, force);

    // Written in the encoding OUT names, once it is sure the file can carry the cloud.
    if (toPly) {
        // The returned count is not needed: the call is made for its refusal or its note, and
        // writePly reports how many samples it wrote.
        keepHeaderSize(*records, force, "a PLY file");
        const std::size_t written = writePly(*records, out, ply);
        std::printf("wrote %s of %s to %s (PLY, %s)\n", counted(written, "sample").c_str(),
                    counted(records->headerValueCount(), "value").c_str(), out.c_str(),
                    ply.ascii ? "ASCII" : "binary");
        return kExitOk;
    }
    const bool toXml = isXmlPath(out);
    // The preparation has to come before writeRecords: it may throw while OUT is still untouched,
    // and for a binary file it sets the header that gets written.
    const std::size_t written = toXml ? prepareXml(*records) : prepareBinary(*records, force);
    writeRecords(*records, out, toXml);
    std::printf("wrote %s of %s to %s (%s)\n", counted(written, "sample").c_str(),
                counted(records->headerValueCount(), "value").c_str(), printable(out).c_str(),
                toXml ? "XML" : "binary");
    return kExitOk;
}

} // namespace

// The option names listed here must match the strings passed to has() and value() above. A
// mismatch raises no error there; the option would simply look as if it had not been given.
const Command& convertCommand() {
    static const Command command = {
        "convert",
        "between binary, XML and PLY files",
        R"(usage: qzpc convert IN OUT [--values NAMES] [--force] [PLY output options]

Writes the cloud of IN to OUT, in the encoding that OUT's name selects: a name
ending in .xml gives an XML file, one ending in .ply a PLY file, any other a
binary file. IN is a binary or XML cloud file, or a PLY file (name ending in
.ply; ASCII or binary little-endian) whose vertices become the samples: x, y, z
the position, nx, ny, nz the normal (zero when the file has none, which lookups
with a normal tolerance of 1 or less never find) and the properties NAMES the
values, in order. A PLY file written holds the vertices x, y, z, nx, ny, nz
and the values as float properties.
)",
        {{"--values", "NAMES",
          "comma-separated vertex properties holding the sample\n"
          "values (PLY input only, and needed there)"},
         {"--force", nullptr,
          "convert what the library loaded even when it reported\n"
          "problems: only the samples it loaded, less those that a\n"
          "binary or PLY file cannot hold"},
         {"--ascii", nullptr, "PLY output as text (default: binary little-endian)"},
         {"--value-names", "NAMES",
          "comma-separated names of the value properties of PLY\n"
          "output (default: value_0, value_1, ...)"},
         {"--color-by", "K",
          "PLY output: red, green and blue (uchar) from value K\n"
          "(from 0) through the colour map of qzpc view"}},
        24,
        R"(Exit status: 0 written, 1 the input could not be read or the output could not
be written, 2 usage error.
)",
        runConvert};
    return command;
}

} // namespace qzpc
