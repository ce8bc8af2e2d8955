// qzpc convert: binary and XML both ways, PLY to either, and the files it refuses to write.
#include "RunTool.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"
#include "writer/CloudStreamWriter.h"

#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using qztest::readWholeFile;
using qztest::runQzpc;

// Matches part exactly, case and blanks included, so the callers below can test one stretch of a
// message and leave the rest of its wording free.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The loader runs with stdout captured and the captured text is dropped, so what it prints stays
// out of the test log. Captures of stdout cannot nest in gtest: do not call this while another one
// is open. The cloud may come back null, so callers assert it before they dereference.
std::unique_ptr<qz::FloatArrayPointCloud> load(const std::string& path) {
    testing::internal::CaptureStdout();
    std::unique_ptr<qz::FloatArrayPointCloud> cloud = qz::loadCloud(path.c_str());
    testing::internal::GetCapturedStdout();
    return cloud;
}

// at() throws for an index past the end, but the cast to the float-array sample is unchecked and
// rests on the cloud's type. The reference points into the cloud, which must outlive it.
const qz::FloatArrayPointSample& sampleOf(const qz::FloatArrayPointCloud& cloud, std::size_t i) {
    return static_cast<const qz::FloatArrayPointSample&>(*cloud.samples.at(i));
}

// The helper returns void because ASSERT_EQ needs that. A failed assertion leaves only this
// function: the calling test goes on with its next line, where the output file may be absent or
// left from an earlier step. The empty stderr means that even a warning fails the test.
void convert(const std::string& in, const std::string& out) {
    const qztest::RunResult r = runQzpc({"convert", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// Every header field away from its default, and floats that are easy to lose on the way.
qzwrite::Cloud unusualCloud() {
    // Six values per sample, to match the six floats of tricky below.
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(6);
    qzwrite::Header& h = cloud.header;
    h.type = "Baked_Sample-2.v";
    h.compression = 5;
    // The first three floats are the min corner, the last three the max corner. The box is not
    // that of the samples: their z is about 123457 while the box ends at 7, and on y the min 0.25
    // lies above the max 0.001. A conversion that recomputed the box instead of carrying it over
    // would change the bytes.
    const float box[6] = {-1.5f, 0.25f, -3.0f, 2.0f, 1e-3f, 7.0f};
    std::memcpy(h.boxMin, box, sizeof h.boxMin);
    std::memcpy(h.boxMax, box + 3, sizeof h.boxMax);
    // Sixteen different values, from -3 in steps of 0.5 up to 4.5, so a transposed or shifted
    // matrix cannot pass for the right one.
    for (int i = 0; i < 16; ++i)
        h.matrix[i] = 0.5f * float(i) - 3.0f;
    const float inf = std::numeric_limits<float>::infinity();
    // Each of these is lost by a different shortcut: the sign of -0 by printing it as 0, the
    // smallest denormal by flushing to zero, the largest float by rounding up to infinity, 1/3 by
    // printing too few digits.
    const float tricky[6] = {-0.0f,
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::max(),
                             -inf,
                             inf,
                             1.0f / 3.0f};
    for (std::uint32_t i = 0; i < 3; ++i) {
        qzwrite::Sample s;
        s.position[0] = 0.1f * float(i);
        s.position[1] = -1e-20f;
        s.position[2] = 123456.789f;
        s.normal[0] = 0.6f;
        s.normal[1] = -0.8f;
        s.normal[2] = 0.0f;
        // The indices are 0, 4294967295 and 2: the middle one does not fit a signed 32-bit
        // integer, and the sequence shows whether a cloud's own indices are kept instead of being
        // numbered anew.
        s.index = i == 1 ? 4294967295u : i;
        s.values.assign(tricky, tricky + 6);
        // Sample i has its value i replaced, so the samples differ from each other and swapped
        // ones would show. Every tricky float still occurs in at least two of the three: -0, for
        // one, is gone from sample 0 but stays in samples 1 and 2.
        s.values[i] = 2.5f;
        cloud.samples.push_back(s);
    }
    return cloud;
}

// Comparing bytes after two conversions covers the header and the samples at once, without a list
// of fields to keep up to date. The second source goes through the same step.xml and back.qzpc as
// the first, so convert must also replace an existing output completely.
TEST(QzpcConvert, BinaryToXmlToBinaryGivesTheSameBytes) {
    qztest::TestDirectory dir;
    qzwrite::writeCloud(dir.file("unusual.qzpc"), unusualCloud());
    for (const std::string& source : {qztest::exampleFile("wave.qzpc"), dir.file("unusual.qzpc")}) {
        convert(source, dir.file("step.xml"));
        convert(dir.file("step.xml"), dir.file("back.qzpc"));
        EXPECT_EQ(readWholeFile(dir.file("back.qzpc")), readWholeFile(source)) << source;
    }
    // And the other way round, for an XML file the writer made.
    qzwrite::writeCloud(dir.file("unusual.xml"), unusualCloud());
    // This direction can only be compared byte by byte when the source already has the spelling
    // and the layout that convert uses: another text for the same float would load equal and still
    // come back different.
    convert(dir.file("unusual.xml"), dir.file("step.qzpc"));
    convert(dir.file("step.qzpc"), dir.file("back.xml"));
    EXPECT_EQ(readWholeFile(dir.file("back.xml")), readWholeFile(dir.file("unusual.xml")));
}

// The same three vertices as binaryPly(), so one table of expected samples serves both; change
// them together. Here the face follows the vertices, and red stands before intensity, the reverse
// of the order in which the test asks for them.
std::string asciiPly() {
    return "ply\nformat ascii 1.0\ncomment three vertices and a face\nelement vertex 3\n"
           "property float x\nproperty float y\nproperty float z\n"
           "property float nx\nproperty float ny\nproperty float nz\n"
           "property uchar red\nproperty float intensity\n"
           "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
           "0 0 0 0 0 1 255 0.5\n"
           "2 -1 0.5 1 0 0 0 0.25\n"
           "1 3 -2 0 -1 0 128 1e-3\n"
           "3 0 1 2\n";
}

// Differs from asciiPly() in layout, not in content: the face comes first, so the reader has to
// step over its bytes to reach the vertices, and the positions are doubles that must be narrowed
// to float. The coordinates are exact in both types. Numbers are appended in the host's byte
// order, so the header's little-endian claim holds on a little-endian host.
std::string binaryPly() {
    std::string data = "ply\nformat binary_little_endian 1.0\nelement face 1\n"
                       "property list uchar int vertex_indices\nelement vertex 3\n"
                       "property double x\nproperty double y\nproperty double z\n"
                       "property float nx\nproperty float ny\nproperty float nz\n"
                       "property uchar red\nproperty float intensity\nend_header\n";
    // A one-byte count of 3, then the indices 0, 1 and 2 as four-byte little-endian integers: 1 +
    // 3 * 4 = 13 bytes.
    const unsigned char face[13] = {3, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    data.append(reinterpret_cast<const char*>(face), sizeof face);
    const double positions[3][3] = {{0, 0, 0}, {2, -1, 0.5}, {1, 3, -2}};
    const float normals[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}};
    const unsigned char red[3] = {255, 0, 128};
    const float intensity[3] = {0.5f, 0.25f, 1e-3f};
    // PLY records have no padding, so the fields are appended one by one in the order of the
    // header: 24 + 12 + 1 + 4 = 41 bytes a vertex. A struct copied whole could bring padding along
    // after the single byte of red.
    for (int i = 0; i < 3; ++i) {
        data.append(reinterpret_cast<const char*>(positions[i]), sizeof positions[i]);
        data.append(reinterpret_cast<const char*>(normals[i]), sizeof normals[i]);
        data.push_back(static_cast<char>(red[i]));
        data.append(reinterpret_cast<const char*>(&intensity[i]), 4);
    }
    return data;
}

// Runs both PLY formats into both encodings against one set of expected samples. The upper-case
// suffix of binary.PLY must count as PLY input as well, since --values is refused for other input.
TEST(QzpcConvert, APlyFileGivesTheSamplesItHolds) {
    qztest::TestDirectory dir;
    qzwrite::writeFile(dir.file("ascii.ply"), asciiPly());
    qzwrite::writeFile(dir.file("binary.PLY"), binaryPly());
    const float positions[3][3] = {{0, 0, 0}, {2, -1, 0.5f}, {1, 3, -2}};
    const float normals[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}};
    // Columns follow the order given to --values, intensity then red, not the order of the file. A
    // uchar becomes the float of the same number: 255 stays 255 and is not scaled to 1.
    const float values[3][2] = {{0.5f, 255}, {0.25f, 0}, {1e-3f, 128}};
    for (const char* ply : {"ascii.ply", "binary.PLY"}) {
        for (const char* out : {"out.qzpc", "out.xml"}) {
            const qztest::RunResult r =
                runQzpc({"convert", dir.file(ply), dir.file(out), "--values", "intensity,red"});
            ASSERT_EQ(r.exitCode, 0) << ply << " " << r.err;
            EXPECT_EQ(r.out, "wrote 3 samples of 2 values to " + dir.file(out) +
                                 (std::string(out) == "out.xml" ? " (XML)\n" : " (binary)\n"));
            const auto cloud = load(dir.file(out));
            ASSERT_TRUE(cloud) << ply << " " << out;
            ASSERT_EQ(cloud->valueCount, 2u);
            ASSERT_EQ(cloud->samples.size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) {
                const qz::FloatArrayPointSample& s = sampleOf(*cloud, i);
                // PLY vertices carry no index, so each sample gets its place in the file, counted
                // from 0.
                EXPECT_EQ(s.index, i);
                EXPECT_EQ(s.position.x, positions[i][0]);
                EXPECT_EQ(s.position.y, positions[i][1]);
                EXPECT_EQ(s.position.z, positions[i][2]);
                EXPECT_EQ(s.normal.x, normals[i][0]);
                EXPECT_EQ(s.normal.y, normals[i][1]);
                EXPECT_EQ(s.normal.z, normals[i][2]);
                EXPECT_EQ(s.values, std::vector<float>(values[i], values[i] + 2));
            }
            // The written file is well formed, its header box that of the positions.
            const qztest::RunResult check = runQzpc({"check", dir.file(out)});
            EXPECT_EQ(check.exitCode, 0) << check.out;
            const qztest::RunResult info = runQzpc({"info", dir.file(out)});
            // Traced per axis over the three vertices: x takes 0, 2, 1, y takes 0, -1, 3 and z
            // takes 0, 0.5, -2, which gives the corners (0, -1, -2) and (2, 3, 0.5).
            EXPECT_TRUE(contains(info.out, "  box          (0, -1, -2) to (2, 3, 0.5)\n"))
                << info.out;
        }
    }
}

// Samples without normals are found only by lookups that skip the normal test; convert says
// so when the PLY file gives none, and only then.
TEST(QzpcConvert, APlyFileWithoutNormalsIsConvertedWithAWarning) {
    qztest::TestDirectory dir;
    qzwrite::writeFile(dir.file("bare.ply"),
                       std::string("ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\n"
                                   "property float y\nproperty float z\nproperty float v\n"
                                   "end_header\n1 2 3 4\n5 6 7 8\n"));
    qzwrite::writeFile(dir.file("normals.ply"), asciiPly());
    qztest::RunResult r =
        runQzpc({"convert", dir.file("bare.ply"), dir.file("bare.qzpc"), "--values", "v"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole of stderr is compared, so a second warning would fail here too. The exit code
    // stays 0, as missing normals do not stop the conversion.
    EXPECT_EQ(r.err, "qzpc convert: the vertices have no normals (nx, ny, nz): the samples get "
                     "zero normals, which lookups with a normal tolerance of 1 or less never "
                     "find\n");
    EXPECT_EQ(r.out, "wrote 2 samples of 1 value to " + dir.file("bare.qzpc") + " (binary)\n");
    const auto cloud = load(dir.file("bare.qzpc"));
    ASSERT_TRUE(cloud);
    EXPECT_EQ(sampleOf(*cloud, 1).normal.z, 0.0f);
    // As check says too.
    const qztest::RunResult check = runQzpc({"check", dir.file("bare.qzpc")});
    // For check, zero normals are a note on a file that still passes, not a defect that changes
    // its exit code.
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_TRUE(contains(check.out, "note: 2 samples have a zero normal")) << check.out;

    // The counterpart: this file has all of nx, ny and nz, so the same command must say nothing.
    r = runQzpc({"convert", dir.file("normals.ply"), dir.file("n.qzpc"), "--values", "red"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(QzpcConvert, PlyInputProblemsAreRefusedWithTheirReasonAndNothingIsWritten) {
    qztest::TestDirectory dir;
    qzwrite::writeFile(dir.file("a.ply"), asciiPly());
    // Only nx is there. Missing all three normal columns is allowed with a warning, but a partial
    // set is refused instead of being filled up with zeros.
    qzwrite::writeFile(dir.file("nonormal.ply"),
                       std::string("ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
                                   "property float y\nproperty float z\nproperty float nx\n"
                                   "property float v\nend_header\n1 2 3 4 5\n"));
    // The exit codes split the cases: 2 when the command line itself is wrong (--values missing,
    // holding an empty name, or given for input that is not PLY), 1 when the arguments are fine
    // but the input file cannot be opened or does not have what they ask for.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* err;
    } cases[] = {
        {{"convert", dir.file("a.ply"), dir.file("o.qzpc")}, 2, "PLY input needs --values"},
        {{"convert", dir.file("a.ply"), dir.file("o.qzpc"), "--values", "red,,intensity"},
         2,
         "an empty property name"},
        {{"convert", dir.file("a.ply"), dir.file("o.qzpc"), "--values", "green"},
         1,
         "the vertices have no property \"green\" (they have: x, y, z, nx, ny, nz, red, "
         "intensity)"},
        {{"convert", dir.file("nonormal.ply"), dir.file("o.qzpc"), "--values", "v"},
         1,
         "some of nx, ny, nz but not all three"},
        {{"convert", dir.file("missing.ply"), dir.file("o.qzpc"), "--values", "v"},
         1,
         "cannot open "},
        {{"convert", qztest::exampleFile("wave.qzpc"), dir.file("o.xml"), "--values", "v"},
         2,
         "--values applies to PLY input"},
    };
    for (const Case& c : cases) {
        const qztest::RunResult r = runQzpc(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.err << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        // The cases share one directory, so an o.qzpc left behind by one of them makes the
        // following ones fail as well: look at the first failure.
        EXPECT_FALSE(std::filesystem::exists(dir.file("o.qzpc"))) << c.err;
    }
}

// A header of thousands of properties, or of one very long name, must not turn a missing
// property's message into a copy of the header.
TEST(QzpcConvert, AMissingPropertysMessageListsAShortExcerptOfTheNames) {
    // The header names 3004 properties: x, y, z, one of 5000 letters, and p0 to p2999.
    qztest::TestDirectory dir;
    std::string header = "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
                         "property float y\nproperty float z\nproperty float " +
                         std::string(5000, 'w') + "\n";
    for (int i = 0; i < 3000; ++i)
        header += "property uchar p" + std::to_string(i) + "\n";
    // The vertex line gets a number for every property, four and then 3000 zeros, so the file is
    // complete and the unknown name is all there is to complain about.
    header += "end_header\n1 2 3 4";
    for (int i = 0; i < 3000; ++i)
        header += " 0";
    qzwrite::writeFile(dir.file("wide.ply"), header + "\n");

    const qztest::RunResult r =
        runQzpc({"convert", dir.file("wide.ply"), dir.file("o.qzpc"), "--values", "green"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // A long name is cut to its first 40 characters and marked with dots, so that it cannot fill
    // the message alone.
    EXPECT_TRUE(contains(r.err, "the vertices have no property \"green\" (they have: x, y, z, " +
                                    std::string(40, 'w') + "..., p0, p1,"))
        << r.err;
    // Sixteen names are listed, x, y, z, the cut one and p0 to p11, which leaves 3004 - 16 = 2988
    // for the count.
    EXPECT_TRUE(contains(r.err, ", p11, and 2988 more)")) << r.err;
    EXPECT_LT(r.err.size(), 500u) << r.err;
}

TEST(QzpcConvert, ABrokenInputIsRefusedUnlessForced) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(2);
    for (int i = 0; i < 5; ++i) {
        qzwrite::Sample s;
        s.position[0] = float(i);
        s.values = {float(i), 1.0f};
        cloud.samples.push_back(s);
    }
    // Set after the samples are added, and the writer must store this number as it stands instead
    // of counting the samples, or the file would not be broken.
    cloud.header.pointCount = 7; // two records more than the file holds
    qzwrite::writeCloud(dir.file("short.qzpc"), cloud);

    qztest::RunResult r = runQzpc({"convert", dir.file("short.qzpc"), dir.file("out.xml")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "Unexpected end of file in ")) << r.err;
    EXPECT_TRUE(contains(r.err, "--force converts what was loaded")) << r.err;
    // Has to be checked before the forced run, which writes to the same path.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.xml")));

    // Forced, what the library loaded is written: the five records the file holds, in a file
    // that is consistent again.
    r = runQzpc({"convert", dir.file("short.qzpc"), dir.file("out.xml"), "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 5 samples of 2 values to " + dir.file("out.xml") + " (XML)\n");
    // Passes only if the header now says 5: a count of 7 carried over from the input would make
    // the new file as inconsistent as the old one.
    EXPECT_EQ(runQzpc({"check", dir.file("out.xml")}).exitCode, 0);
}

// XML floats have one text wherever the project writes them: the shortest that reads back to
// the same float. The writer library's file and qzpc convert's of the same cloud hold the same
// text, but for the blanks that end the box's lines in the writer's (they keep room to write the
// box at the close), and read back bit for bit.
TEST(QzpcConvert, XmlFloatsAreTheShortestTextWhoeverWritesThem) {
    // The flat arrays hold two samples: three floats each in positions and normals, two each in
    // values. Sample 0 is at (0.1, -0.9999864, 1e-45) and sample 1 at (3.4028235e+38, 1e+08, -0),
    // so the box's z runs from -0 to 1e-45 and its corners test the float text as well.
    qztest::TestDirectory dir;
    const float positions[6] = {0.1f, -0.99998641f, 1e-45f, 3.4028235e38f, 100000000.0f, -0.0f};
    const float normals[6] = {0.6f, -0.8f, 0.0f, 0.0f, 0.0f, 1.0f};
    const float values[4] = {1.0f / 3.0f, 2.5f, 1e-7f, -123456.79f};
    for (const char* name : {"writer.qzpc", "writer.xml"}) {
        // The suffix picks the encoding. The binary file then goes through convert while the XML
        // file comes straight from the writer, which gives two XML texts of one cloud to compare.
        qz::CloudStreamWriter writer(dir.file(name), 2);
        ASSERT_TRUE(writer.addMany(2, positions, normals, values) && writer.close())
            << writer.error();
    }
    convert(dir.file("writer.qzpc"), dir.file("converted.xml"));

    const std::string written = readWholeFile(dir.file("writer.xml"));
    const std::string converted = readWholeFile(dir.file("converted.xml"));
    for (const char* text :
         {"<boundingBoxMinCorner><x>0.1</x><y>-0.9999864</y><z>-0</z></boundingBoxMinCorner>\n",
          "<boundingBoxMaxCorner><x>3.4028235e+38</x><y>1e+08</y><z>1e-45</z>"
          "</boundingBoxMaxCorner>",
          "<values><f>0.33333334</f><f>2.5</f></values>", "<f>1e-07</f><f>-123456.79</f>"})
        EXPECT_TRUE(contains(converted, text)) << text << "\nin:\n" << converted;
    // The blank at the end of the searched text makes the search fail if there is no padding. The
    // closing tag is 23 characters long, so the erase starts just behind it and stops before the
    // newline, which stays. Equality afterwards shows that this is the one place where the two
    // files differ.
    std::string unpadded = written;
    const std::size_t blanks = unpadded.find("</boundingBoxMaxCorner> ");
    ASSERT_NE(blanks, std::string::npos) << written;
    const std::size_t end = unpadded.find('\n', blanks);
    unpadded.erase(blanks + 23, end - blanks - 23);
    EXPECT_EQ(unpadded, converted);

    const std::unique_ptr<qz::FloatArrayPointCloud> fromWriter = load(dir.file("writer.xml"));
    const std::unique_ptr<qz::FloatArrayPointCloud> fromConvert = load(dir.file("converted.xml"));
    ASSERT_TRUE(fromWriter && fromConvert);
    for (std::size_t i = 0; i < 2; ++i) {
        for (const qz::FloatArrayPointCloud* cloud : {fromWriter.get(), fromConvert.get()}) {
            const qz::FloatArrayPointSample& s = sampleOf(*cloud, i);
            // Compares bits, not numbers: == would take -0 for 0. The 12 bytes are the three
            // floats of the position, the 8 bytes below the sample's two values.
            EXPECT_EQ(std::memcmp(&s.position, positions + 3 * i, 12), 0) << i;
            EXPECT_EQ(std::memcmp(s.values.data(), values + 2 * i, 8), 0) << i;
        }
    }
}

// OUT must name nothing or a regular file: a FIFO, or a link to a device, is refused and left
// as it was; a link to a regular file has that file replaced.
TEST(QzpcConvert, AnOutputThatIsNoRegularFileIsRefusedAndALinkWritesItsTarget) {
    qztest::TestDirectory dir;
    const std::string wave = qztest::exampleFile("wave.qzpc");
    // Opening a FIFO for writing blocks until someone reads from it, and nobody does here: the
    // refusal has to come before OUT is opened, or the test hangs.
    ASSERT_EQ(mkfifo(dir.file("fifo.qzpc").c_str(), 0600), 0);
    // Writing through this link would appear to succeed while the device discards every byte, so
    // the link's target must be examined and not just its name.
    std::filesystem::create_symlink("/dev/null", dir.file("null.xml"));
    const struct {
        std::string out;
        std::string kind;
    } refused[] = {{dir.file("fifo.qzpc"), "it is a FIFO (named pipe), not a regular file"},
                   {dir.file("null.xml"),
                    "it is a symbolic link to a character device, not to a regular file"}};
    for (const auto& c : refused) {
        const qztest::RunResult r = runQzpc({"convert", wave, c.out});
        EXPECT_EQ(r.exitCode, 1) << c.out;
        EXPECT_EQ(r.err, "qzpc convert: cannot write " + c.out +
                             " (cannot write a cloud file named \"" + c.out + "\": " + c.kind +
                             ")\n");
    }
    // Neither entry may have been replaced by a regular file on the way to the refusal.
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo.qzpc")));
    EXPECT_EQ(std::filesystem::read_symlink(dir.file("null.xml")), "/dev/null");

    qzwrite::writeFile(dir.file("target.qzpc"), std::string("old content"));
    // The link's target is a relative name, which resolves against the directory of the link, not
    // the one the tool runs in.
    std::filesystem::create_symlink("target.qzpc", dir.file("link.qzpc"));
    const qztest::RunResult r = runQzpc({"convert", wave, dir.file("link.qzpc")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.qzpc")));
    EXPECT_EQ(qztest::readWholeFile(dir.file("target.qzpc")), qztest::readWholeFile(wave));
    // The four entries are fifo.qzpc, null.xml, target.qzpc and link.qzpc. A fifth would be a
    // temporary file that convert left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              4);
}

// A file cut inside a record: --force writes the records before the cut, the same bytes, and
// nothing made up for the cut one.
TEST(QzpcConvert, ForcedFromAFileCutInsideARecordWritesOnlyTheWholeRecords) {
    qztest::TestDirectory dir;
    const std::string wave = readWholeFile(qztest::exampleFile("wave.qzpc"));
    // The header takes 376 bytes and a record of 3 values 44, so 376 + 14 * 44 = 992 and the last
    // 8 bytes are the start of a fifteenth record.
    qzwrite::writeFile(dir.file("cut.qzpc"), wave.substr(0, 1000)); // 14 records and 8 bytes
    const qztest::RunResult r =
        runQzpc({"convert", dir.file("cut.qzpc"), dir.file("mended.qzpc"), "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 14 samples of 3 values to " + dir.file("mended.qzpc") + " (binary)\n");
    const std::string mended = readWholeFile(dir.file("mended.qzpc"));
    ASSERT_EQ(mended.size(), 376u + 14 * 44);
    // Only the records are compared with the source: the header has to differ, as its count must
    // now be 14.
    EXPECT_EQ(mended.substr(376), wave.substr(376, 14 * 44));
    const qztest::RunResult check = runQzpc({"check", dir.file("mended.qzpc")});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_EQ(check.out,
              dir.file("mended.qzpc") + ": complete and consistent, 14 samples of 3 values\n");
}

TEST(QzpcConvert, WhatAnEncodingCannotCarryIsAdjustedOrRefused) {
    qztest::TestDirectory dir;

    // An XML description becomes the signature that a binary file must carry.
    qzwrite::Cloud described = qzwrite::makeFloatArrayCloud(1);
    // The characters <, > and & have to be escaped in XML. The message expected below quotes them
    // plain, so it also shows that the text was unescaped on reading.
    described.header.description = "baked <light> & shadow";
    described.samples.push_back({});
    described.samples.back().values = {4.0f};
    qzwrite::writeCloud(dir.file("described.xml"), described);
    qztest::RunResult r = runQzpc({"convert", dir.file("described.xml"), dir.file("d.qzpc")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "the description \"baked <light> & shadow\" becomes \"QZ Point "
                                "Cloud\""))
        << r.err;
    EXPECT_EQ(runQzpc({"check", dir.file("d.qzpc")}).exitCode, 0);

    // NaN has no XML text: nothing is written.
    qzwrite::Cloud withNan = qzwrite::makeFloatArrayCloud(1);
    withNan.samples.push_back({});
    withNan.samples.back().values = {std::numeric_limits<float>::quiet_NaN()};
    // The source is binary because a binary record stores the float's bits, NaN included.
    qzwrite::writeCloud(dir.file("nan.qzpc"), withNan);
    // --force is given on purpose: it lets convert go on with a damaged input, but it cannot give
    // NaN a text, so the refusal stands.
    r = runQzpc({"convert", dir.file("nan.qzpc"), dir.file("nan.xml"), "--force"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "cannot be written as XML: sample 0 holds NaN")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("nan.xml")));

    // An XML sample of another size has no place among binary records of one size.
    qzwrite::Cloud mixed = qzwrite::makeFloatArrayCloud(2);
    for (int i = 0; i < 3; ++i) {
        mixed.samples.push_back({});
        mixed.samples.back().values = {float(i), 0.5f};
    }
    // The samples now hold 2, 3 and 2 values under a header that says 2. Only the XML file written
    // next can hold such a mixture.
    mixed.samples[1].values.push_back(9.0f);
    qzwrite::writeCloud(dir.file("mixed.xml"), mixed);
    r = runQzpc({"convert", dir.file("mixed.xml"), dir.file("m.qzpc")});
    EXPECT_EQ(r.exitCode, 1);
    // Samples are counted from 0 in the message, so sample 1 is the middle one.
    EXPECT_TRUE(contains(r.err, "sample 1 holds 3 values, the header 2")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("m.qzpc")));
    r = runQzpc({"convert", dir.file("mixed.xml"), dir.file("m.qzpc"), "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The odd sample is left out whole, not cut down to two values.
    EXPECT_TRUE(contains(r.err, "dropped 1 sample of another size")) << r.err;
    const auto cloud = load(dir.file("m.qzpc"));
    ASSERT_TRUE(cloud);
    ASSERT_EQ(cloud->samples.size(), 2u);
    // Of the samples 0, 1 and 2, the middle one is gone, so the second one left is the former
    // sample 2 with its values 2 and 0.5.
    EXPECT_EQ(sampleOf(*cloud, 1).values, (std::vector<float>{2.0f, 0.5f}));
}

} // namespace
