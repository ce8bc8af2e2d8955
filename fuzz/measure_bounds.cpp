// Loads cloud files through QZCreateCloud, and converts PLY files as qzpc convert converts them
// to a binary file, and reports, for each encoding, the largest ratio of peak memory growth to
// the document's size and the longest load (or conversion) time per megabyte. The size of a
// binary or PLY file is its own; that of an XML file is the size of the document as parsed: the
// file with what XInclude brings into it (each copy counted), written out by libxml2.
//
//   measure_bounds [--generate DIRECTORY [MEGABYTES]] PATH...
//
// PATH is a file or a directory (searched recursively); a name ending in ".xml" is an XML file,
// one ending in ".ply" a PLY file, any other a binary file. --generate first writes larger files
// into DIRECTORY (by default 10 MB each, the XML worst cases smaller, see below) and measures
// them too.
//
// Each file is loaded in a child process of its own: the peak resident size is reset
// (/proc/self/clear_refs) just before QZCreateCloud or readPly, and the growth is the peak after
// the load (for PLY files, after the conversion) minus the resident size before it. Small files
// mostly measure fixed costs, so the ratios are given for files of at least 64 KiB, and the
// largest growth and time of smaller files as a fixed part of their own.
#include "QZPointCloudLib.h"

#include "CommandLine.h"
#include "PlyReader.h"
#include "PlyRecords.h"
#include "common/PeakMemory.h"
#include "writer/CloudFileWriter.h"
#include "writer/CloudStreamWriter.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xinclude.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSmallFile = 64 * 1024;

enum class Encoding { Binary, Xml, Ply };
const char* const kEncodingNames[] = {"binary", "xml", "ply"};

struct Measurement {
    bool ran = false;
    bool loaded = false;
    std::int32_t valueSize = 0;
    std::uint64_t growthBytes = 0;
    double seconds = 0;
};

// A PLY file converted as qzpc convert converts it to a binary file (with --values x, a property
// every convertible file has): read, then its records streamed through the writer. Loaded when
// it is read; the file written is removed.
Measurement convertPlyFile(const std::string& path) {
    Measurement m;
    const std::string out =
        (fs::temp_directory_path() / ("measure_bounds-" + std::to_string(getpid()) + ".qzpc"))
            .string();
    try {
        qzpc::PlyVertices vertices = qzpc::readPly(path);
        m.loaded = true;
        qzpc::PlyRecords records(std::move(vertices), {"x"}, path);
        qz::CloudStreamWriter writer(out, records.header());
        for (std::size_t i = 0; i < records.count() && !writer.failed(); ++i)
            writer.addRecord(records.record(i));
        if (!writer.failed()) writer.close();
    } catch (const qzpc::PlyError&) {
    } catch (const qzpc::Failure&) {
    }
    std::remove(out.c_str());
    return m;
}

// The load, in a child process; its output goes nowhere.
Measurement measure(const std::string& path, Encoding encoding) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(3);
        Measurement m;
        if (!qztest::resetPeakResident()) _exit(4);
        const std::uint64_t before = qztest::residentBytes();
        const auto start = std::chrono::steady_clock::now();
        QZCloud* cloud = nullptr;
        if (encoding == Encoding::Ply) {
            m = convertPlyFile(path);
        } else {
            cloud = QZCreateCloud(path.c_str());
            m.loaded = cloud != nullptr;
            m.valueSize = QZGetPointValueSize(cloud);
        }
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::uint64_t peak = qztest::peakResidentBytes();
        m.ran = true;
        m.growthBytes = peak > before ? peak - before : 0;
        QZDestroyCloud(cloud);
        const ssize_t written = write(channel[1], &m, sizeof m);
        _exit(written == sizeof m ? 0 : 5);
    }
    close(channel[1]);
    Measurement m;
    const ssize_t got = read(channel[0], &m, sizeof m);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof m || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return m;
}

// The size of an XML document as parsed, XInclude processed, written out by libxml2 (in a child
// process, so that the parse leaves nothing in this one); the file's size when it does not
// parse, or when that is larger. For a file whose inclusions the library refuses, this is what
// they would have made.
std::uint64_t parsedBytes(const std::string& path, std::uint64_t fileBytes) {
    int channel[2];
    if (pipe(channel) != 0) return fileBytes;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::uint64_t bytes = 0;
        if (xmlDoc* document = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET)) {
            if (xmlXIncludeProcessFlags(document, XML_PARSE_NONET) >= 0) {
                xmlChar* text = nullptr;
                int length = 0;
                xmlDocDumpMemory(document, &text, &length);
                bytes = length > 0 ? static_cast<std::uint64_t>(length) : 0;
                xmlFree(text);
            }
            xmlFreeDoc(document);
        }
        const ssize_t written = write(channel[1], &bytes, sizeof bytes);
        _exit(written == sizeof bytes ? 0 : 1);
    }
    close(channel[1]);
    std::uint64_t bytes = 0;
    const ssize_t got = read(channel[0], &bytes, sizeof bytes);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == sizeof bytes ? std::max(bytes, fileBytes) : fileBytes;
}

// PLY files. Typical: a scan with normals and colours, binary and ASCII. Worst cases: ASCII
// doubles of one digit (eight bytes kept for two read), headers of nothing but property or
// element lines, and the two crafted files that the reader once took far beyond their size: a
// header announcing many vertices of many properties over a short body, and a long element
// name over many entries.
void generatePly(const fs::path& directory, std::size_t target) {
    auto header = [](const std::string& format, const std::string& lines) {
        return "ply\nformat " + format + " 1.0\n" + lines + "end_header\n";
    };
    const std::string scan = "property float x\nproperty float y\nproperty float z\n"
                             "property float nx\nproperty float ny\nproperty float nz\n"
                             "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    std::uint32_t state = 20261222u;
    auto unit = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    };
    {
        const std::size_t n = target / 27;
        std::string text =
            header("binary_little_endian", "element vertex " + std::to_string(n) + "\n" + scan);
        for (std::size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 6; ++k) {
                const float f = k < 3 ? 100.0f * unit() : unit();
                char bytes[4];
                std::memcpy(bytes, &f, 4);
                text.append(bytes, 4);
            }
            for (int k = 0; k < 3; ++k)
                text += char(unit() * 255.0f);
        }
        qzwrite::writeFile((directory / "typical_binary.ply").string(), text);
    }
    {
        std::string body;
        std::size_t n = 0;
        char line[160];
        while (body.size() < target) {
            std::snprintf(line, sizeof line, "%.6g %.6g %.6g %.4f %.4f %.4f %d %d %d\n",
                          100.0f * unit(), 100.0f * unit(), 100.0f * unit(), unit(), unit(), unit(),
                          int(unit() * 255), int(unit() * 255), int(unit() * 255));
            body += line;
            ++n;
        }
        qzwrite::writeFile((directory / "typical_ascii.ply").string(),
                           header("ascii", "element vertex " + std::to_string(n) + "\n" + scan) +
                               body);
    }
    {
        std::string body;
        for (std::size_t i = 0; i < target / 2; ++i)
            body += char('0' + i % 10), body += '\n';
        qzwrite::writeFile((directory / "worst_ascii_doubles.ply").string(),
                           header("ascii", "element vertex " + std::to_string(target / 2) +
                                               "\nproperty double x\n") +
                               body);
    }
    {
        const std::size_t n = target / 17;
        std::string lines = "element vertex 1\n";
        for (std::size_t i = 0; i < n; ++i)
            lines += "property char a\n";
        qzwrite::writeFile((directory / "worst_header_properties.ply").string(),
                           header("binary_little_endian", lines) + std::string(n, '\0'));
    }
    {
        const std::size_t n = target / 29;
        std::string lines = "element vertex 0\nproperty float x\n";
        for (std::size_t i = 0; i < n; ++i)
            lines += "element a 1\nproperty char v\n";
        qzwrite::writeFile((directory / "worst_header_elements.ply").string(),
                           header("binary_little_endian", lines) + std::string(n, '\0'));
    }
    {
        const std::size_t n = target / 16;
        std::string lines = "element vertex 1024\n";
        for (std::size_t i = 0; i < n; ++i)
            lines += "property char a\n";
        qzwrite::writeFile((directory / "announced_vertices_of_many_properties.ply").string(),
                           header("binary_little_endian", lines) + std::string(1024, '\0'));
    }
    {
        const std::size_t n = target / 2;
        qzwrite::writeFile(
            (directory / "long_element_name.ply").string(),
            header("binary_little_endian", "element vertex 0\nproperty float x\nelement " +
                                               std::string(n, 'e') + " " + std::to_string(n) +
                                               "\nproperty uchar v\n") +
                std::string(n, '\1'));
    }
}

// Larger files. Typical: random positions, three values per sample. Worst cases: samples that
// cost the most memory for their bytes in the file: in binary files the shortest records (one
// value) in groups of 45 coincident samples, each group a chain of splits down to the depth
// limit; in XML files empty sample elements of a one-letter type, which every one gets the
// cloud's whole value count of floats (the reader's limit of 1024, or 3), once with the body
// copied into itself by XInclude; sample elements that just fit the reader's sample bound; and
// a document that is nothing but libxml2 nodes of the smallest kind (entity references between
// blanks), which costs libxml2 the most memory for its bytes.
void generate(const fs::path& directory, double megabytes) {
    fs::create_directories(directory);
    const auto target = static_cast<std::size_t>(megabytes * 1024 * 1024);
    std::uint32_t state = 20261222u;
    auto unit = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    };
    auto randomCloud = [&](std::uint32_t valueCount, std::size_t count, int group) {
        qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(valueCount);
        qzwrite::Sample s;
        for (std::size_t i = 0; i < count; ++i) {
            if (i % group == 0)
                for (float& c : s.position)
                    c = 100.0f * unit();
            s.index = std::uint32_t(i);
            s.values.assign(valueCount, unit());
            cloud.samples.push_back(s);
        }
        return cloud;
    };
    qzwrite::writeCloud((directory / "typical.qzpc").string(), randomCloud(3, target / 44, 1));
    qzwrite::writeCloud((directory / "worst.qzpc").string(), randomCloud(1, target / 36, 45));
    qzwrite::writeCloud((directory / "typical.xml").string(), randomCloud(3, target / 310, 1));

    auto emptyElements = [&](std::uint32_t valueCount, std::size_t bytes, int copies) {
        std::string text = "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><header><type>s</type>"
                           "<typeId>7</typeId><variableDefinition><variableName>values"
                           "</variableName><dataTypeCount>" +
                           std::to_string(valueCount) +
                           "</dataTypeCount></variableDefinition></header><body>";
        while (text.size() < bytes)
            text += "<s/>";
        for (int i = 0; i < copies; ++i)
            text += "<xi:include xpointer=\"xpointer(/r/body/s)\"/>";
        return text + "</body></r>";
    };
    qzwrite::writeFile((directory / "worst_3_values.xml").string(), emptyElements(3, target, 0));
    qzwrite::writeFile((directory / "worst_1024_values.xml").string(),
                       emptyElements(1024, target / 40, 0));
    // Seven copies of the body: as many as the inclusion budget lets a document make of itself.
    qzwrite::writeFile((directory / "worst_1024_values_xinclude.xml").string(),
                       emptyElements(1024, target / 160, 7));

    // 64 bytes per sample and 4 per float (plus 20) held against 8 per byte of the document:
    // 24 values take 180 bytes, 23 bytes of element allow 184.
    std::string within = "<r><header><type>s</type><typeId>7</typeId><variableDefinition>"
                         "<variableName>values</variableName><dataTypeCount>24</dataTypeCount>"
                         "</variableDefinition></header><body>";
    while (within.size() < target)
        within += "<s><index>0</index></s>";
    qzwrite::writeFile((directory / "worst_within_sample_bound.xml").string(),
                       within + "</body></r>");

    std::string nodes = "<!DOCTYPE r [<!ENTITY a \"\">]><r><header><typeId>7</typeId></header>"
                        "<body>";
    while (nodes.size() < target)
        nodes += "&a; ";
    qzwrite::writeFile((directory / "worst_libxml2_nodes.xml").string(), nodes + "</body></r>");
    generatePly(directory, target);
}

struct Row {
    std::string path;
    Encoding encoding;
    std::uint64_t size;
    std::uint64_t document; // the size that the ratio is taken of
    Measurement m;
};

void collect(const fs::path& path, std::vector<std::string>& files) {
    if (fs::is_directory(path)) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(path))
            if (entry.is_regular_file()) found.push_back(entry.path().string());
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(path)) {
        files.push_back(path.string());
    } else {
        std::fprintf(stderr, "no such file or directory: %s\n", path.string().c_str());
    }
}

Encoding encodingOf(const std::string& path) {
    auto endsWith = [&](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
    };
    return endsWith(".xml") ? Encoding::Xml : endsWith(".ply") ? Encoding::Ply : Encoding::Binary;
}

void summarize(const std::vector<Row>& rows, Encoding encoding) {
    double ratio = 0, perMegabyte = 0, smallGrowth = 0, smallTime = 0;
    std::string ratioFile, timeFile;
    int large = 0, small = 0;
    for (const Row& row : rows) {
        if (row.encoding != encoding || !row.m.ran) continue;
        if (row.size >= kSmallFile) {
            ++large;
            const double r = double(row.m.growthBytes) / double(row.document);
            const double t = row.m.seconds / (double(row.size) / (1024.0 * 1024.0));
            if (r > ratio) ratio = r, ratioFile = row.path;
            if (t > perMegabyte) perMegabyte = t, timeFile = row.path;
        } else {
            ++small;
            smallGrowth = std::max(smallGrowth, double(row.m.growthBytes));
            smallTime = std::max(smallTime, row.m.seconds);
        }
    }
    const char* const titles[] = {"binary", "XML", "PLY"};
    std::printf("%s files: %d of at least 64 KiB, %d smaller\n", titles[int(encoding)], large,
                small);
    if (large) {
        std::printf("  largest peak growth / %s: %.1f (%s)\n",
                    encoding == Encoding::Xml ? "document as parsed" : "file size", ratio,
                    ratioFile.c_str());
        std::printf("  longest load time per MB:        %.3f s (%s)\n", perMegabyte,
                    timeFile.c_str());
    }
    if (small) {
        std::printf("  files under 64 KiB: peak growth at most %.2f MB, load time at most %.4f s\n",
                    smallGrowth / (1024.0 * 1024.0), smallTime);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--generate") == 0 && i + 1 < argc) {
            const fs::path directory = argv[++i];
            double megabytes = 10;
            if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])))
                megabytes = std::atof(argv[++i]);
            // In a child, so that the encoder's buffers do not stay in this process's memory,
            // which every measuring child starts from.
            const pid_t child = fork();
            if (child == 0) {
                generate(directory, megabytes);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "could not write the generated files\n");
                return 1;
            }
            collect(directory, files);
        } else {
            collect(argv[i], files);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: measure_bounds [--generate DIRECTORY [MEGABYTES]] PATH...\n");
        return 2;
    }

    std::vector<Row> rows;
    std::printf("%-8s %12s %12s %7s %12s %10s %10s %10s  %s\n", "encoding", "bytes", "parsed",
                "loaded", "peak growth", "ratio", "seconds", "s per MB", "file");
    bool failed = false;
    for (const std::string& path : files) {
        const Encoding encoding = encodingOf(path);
        const std::uint64_t size = fs::file_size(path);
        const std::uint64_t document = encoding == Encoding::Xml ? parsedBytes(path, size) : size;
        Row row{path, encoding, size, document, measure(path, encoding)};
        const char* name = kEncodingNames[int(encoding)];
        if (!row.m.ran) {
            failed = true;
            std::printf("%-8s %12llu  the load did not finish: %s\n", name,
                        static_cast<unsigned long long>(row.size), path.c_str());
            continue;
        }
        const double megabytes = double(row.size) / (1024.0 * 1024.0);
        std::printf("%-8s %12llu %12llu %7s %10.2fMB %10.1f %10.4f %10.3f  %s\n", name,
                    static_cast<unsigned long long>(row.size),
                    static_cast<unsigned long long>(row.document), row.m.loaded ? "yes" : "no",
                    double(row.m.growthBytes) / (1024.0 * 1024.0),
                    row.document ? double(row.m.growthBytes) / double(row.document) : 0.0,
                    row.m.seconds, megabytes > 0 ? row.m.seconds / megabytes : 0.0, path.c_str());
        rows.push_back(row);
    }
    std::printf("\n");
    for (Encoding encoding : {Encoding::Binary, Encoding::Xml, Encoding::Ply})
        summarize(rows, encoding);
    return failed ? 1 : 0;
}
