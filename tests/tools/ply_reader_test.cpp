// The PLY reader behind qzpc convert.
#include "PlyReader.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using qzpc::PlyType;
using qzpc::readPly;

// Appends the bytes of value as they lie in memory, with no padding or conversion. Callers name T
// explicitly, because the width written must be that of the property in the header, not that of
// the literal passed.
template <typename T> void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // the test machine is little-endian
    out.append(bytes, sizeof(T));
}

// Turns a refusal into its message and a successful read into an empty string. A test that
// searches the result for a reason therefore also fails when the file was wrongly accepted.
// Exceptions other than PlyError pass through.
std::string readError(const std::string& path) {
    try {
        readPly(path);
    } catch (const qzpc::PlyError& e) {
        return e.what();
    }
    return "";
}

// Every value of the column `name`; fails the test when there is no such column.
std::vector<double> columnValues(const qzpc::PlyVertices& v, const std::string& name) {
    const qzpc::PlyColumn* c = v.column(name);
    // This expectation does not stop the function, so the loop below tests c again before using
    // it; a missing column gives an empty vector.
    EXPECT_NE(c, nullptr) << name;
    std::vector<double> values;
    for (std::size_t i = 0; c && i < v.count(); ++i)
        values.push_back((*c)[i]);
    return values;
}

// Leaves the header open after a one-vertex element: users append their property lines, end_header
// and the body.
const std::string kAsciiVertex = "ply\nformat ascii 1.0\nelement vertex 1\n";

// The lists have to be measured to find what follows them. In the first vertex row, 1.5 is x, 2
// announces the two items 9 9, then come y = -2 and red = 255. The second row has an empty list,
// so 1e3 directly after the 0 is y. The face rows "3 0 1 2" and "0" must be consumed before any
// vertex is read.
TEST(PlyReader, ReadsAsciiVerticesAndPassesOverOtherElements) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("a.ply");
    // CRLF line ends, a comment, a face element before the vertices, a list inside them.
    qzwrite::writeFile(path, std::string("ply\r\nformat ascii 1.0\r\ncomment made by hand\r\n"
                                         "element face 2\r\nproperty list uchar int idx\r\n"
                                         "element vertex 3\r\nproperty float x\r\n"
                                         "property list uchar float extra\r\n"
                                         "property double y\r\nproperty uchar red\r\n"
                                         "end_header\r\n"
                                         "3 0 1 2\r\n0\r\n"
                                         "1.5 2 9 9 -2 255\r\n+2 0 1e3 0\r\n-3.25 1 7 -0 17\r\n"));
    const qzpc::PlyVertices v = readPly(path);
    EXPECT_EQ(v.count(), 3u);
    // The list property is passed over and gets no column, so extra is missing here and its lookup
    // below gives null.
    EXPECT_EQ(v.names(), (std::vector<std::string>{"x", "y", "red"}));
    EXPECT_EQ(columnValues(v, "x"), (std::vector<double>{1.5, 2, -3.25}));
    EXPECT_EQ(columnValues(v, "y"), (std::vector<double>{-2, 1e3, -0.0}));
    // The comparison above cannot tell -0.0 from 0.0, as they are equal; only the sign bit shows
    // that the minus of "-0" was kept.
    EXPECT_TRUE(std::signbit(columnValues(v, "y")[2]));
    EXPECT_EQ(columnValues(v, "red"), (std::vector<double>{255, 0, 17}));
    EXPECT_EQ(v.column("extra"), nullptr);
    EXPECT_EQ(v.column("z"), nullptr);
    EXPECT_FALSE(v.hasNormals());
}

// Columns are found by name among many, whatever the order of the names in the file; of two
// properties of one name the first is found.
TEST(PlyReader, FindsEachColumnByNameAmongManyAndTheFirstOfARepeatedName) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("many.ply");
    // Names out of sorted order ("p9" before "p10"), one of them given twice.
    const int count = 3000;
    std::string header = kAsciiVertex;
    std::string row;
    for (int k = 0; k < count; ++k) {
        // 7919 has no factor in common with 3000, so the product modulo 3000 takes each number
        // from 0 to 2999 exactly once, in scattered order: p0, p1919, p838 and so on. The largest
        // product, 2999 x 7919, still fits an int.
        header += "property int p" + std::to_string((k * 7919) % count) + "\n";
        // The value is the position k of the property in the row, so a lookup that lands on a
        // wrong column gives a wrong number.
        row += std::to_string(k) + " ";
    }
    // The second p5 holds -1 and x holds -2. The first p5 stands at k = 2395, so the loop below
    // expects 2395 for that name and would fail if the later property won.
    header += "property int p5\nproperty int x\nend_header\n";
    qzwrite::writeFile(path, header + row + "-1 -2\n");
    const qzpc::PlyVertices v = readPly(path);
    for (int k = 0; k < count; ++k)
        EXPECT_EQ(columnValues(v, "p" + std::to_string((k * 7919) % count)),
                  std::vector<double>{double(k)});
    EXPECT_EQ(columnValues(v, "x"), std::vector<double>{-2.0});
    // Near misses of names that exist: a bare prefix, the number one past the last, a trailing
    // blank. Only an exact match may find a column.
    for (const char* missing : {"", "p", "p3000", "p-1", "q", "x "})
        EXPECT_EQ(v.column(missing), nullptr) << missing;
}

// The edge element comes first and takes 2 + 2 x 4 = 10 bytes, which must be skipped exactly for
// the vertices to line up. Each vertex is then 1 + 1 + 2 + 2 + 4 + 4 + 4 + 8 = 26 bytes without
// padding, so most of its fields are not aligned. The header mixes both spellings of the type
// names, such as char and uint8.
TEST(PlyReader, ReadsEveryBinaryLittleEndianType) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("b.ply");
    std::string data = "ply\nformat binary_little_endian 1.0\nelement edge 1\n"
                       "property list ushort uint ends\nelement vertex 2\n"
                       "property char a\nproperty uint8 b\nproperty short c\nproperty ushort d\n"
                       "property int32 e\nproperty uint f\nproperty float32 g\n"
                       "property float64 h\nend_header\n";
    // The list length is a ushort and its two items are uints, as the edge element declares.
    put<std::uint16_t>(data, 2);
    put<std::uint32_t>(data, 7);
    put<std::uint32_t>(data, 8);
    for (int i = 0; i < 2; ++i) {
        // The signed and floating-point fields swap sign between the two vertices, -100 then 100
        // for a, so each is read both negative and positive.
        const int sign = i ? -1 : 1;
        put<std::int8_t>(data, static_cast<std::int8_t>(-100 * sign));
        put<std::uint8_t>(data, 200);
        put<std::int16_t>(data, static_cast<std::int16_t>(-30000 * sign));
        put<std::uint16_t>(data, 60000);
        put<std::int32_t>(data, -2000000000 * sign);
        // Like 200 and 60000 above, this is beyond the largest signed value of its width, so
        // reading it as signed would give a negative number.
        put<std::uint32_t>(data, 4000000000u);
        put<float>(data, 0.1f * float(sign));
        put<double>(data, 1e300 * sign);
    }
    qzwrite::writeFile(path, data);
    const qzpc::PlyVertices v = readPly(path);
    ASSERT_EQ(v.count(), 2u);
    // One row per column, with the value of vertex 0 first. The float is expected as double(0.1f),
    // since widening a float does not turn it into the double 0.1.
    const std::vector<std::vector<double>> expected = {{-100, 100},
                                                       {200, 200},
                                                       {-30000, 30000},
                                                       {60000, 60000},
                                                       {-2000000000, 2000000000},
                                                       {4000000000.0, 4000000000.0},
                                                       {double(0.1f), double(-0.1f)},
                                                       {1e300, -1e300}};
    std::vector<std::vector<double>> columns;
    // names() is expected to follow the header, so the columns come in the order a to h of the
    // table above.
    for (const std::string& name : v.names())
        columns.push_back(columnValues(v, name));
    EXPECT_EQ(columns, expected);
    // Each column keeps the type the header declares.
    const PlyType types[] = {PlyType::Int8,  PlyType::UInt8,  PlyType::Int16,   PlyType::UInt16,
                             PlyType::Int32, PlyType::UInt32, PlyType::Float32, PlyType::Float64};
    // Builds the names "a" to "h" from k, in step with the types listed above.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(v.column(std::string(1, char('a' + k)))->type(), types[k]) << k;
}

TEST(PlyReader, ManyVerticesSpanSeveralStorageBlocks) {
    // 3 x 20 000 floats of 4 bytes: past the first blocks of rows, and a last one that is
    // partly used.
    qztest::TestDirectory dir;
    const std::string path = dir.file("many.ply");
    const int n = 20000;
    std::string data = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(n) +
                       "\nproperty float x\nproperty uchar k\nproperty float nx\n"
                       "property float ny\nproperty float nz\nend_header\n";
    // A vertex takes 4 + 1 + 4 + 4 + 4 = 17 bytes in the file, and the order of the put calls must
    // stay that of the properties in the header.
    for (int i = 0; i < n; ++i) {
        put<float>(data, float(i) * 0.5f);
        // The pattern repeats every 251 rows, an odd length, so rows mixed up by a power of two,
        // such as 256, would show different values.
        put<std::uint8_t>(data, std::uint8_t(i % 251));
        put<float>(data, 1.0f);
        put<float>(data, float(-i));
        put<float>(data, 0.0f);
    }
    qzwrite::writeFile(path, data);
    const qzpc::PlyVertices v = readPly(path);
    ASSERT_EQ(v.count(), std::size_t(n));
    // nx, ny and nz are all declared here, unlike in the first test, where hasNormals() is false.
    EXPECT_TRUE(v.hasNormals());
    const qzpc::PlyColumn& x = *v.column("x");
    const qzpc::PlyColumn& k = *v.column("k");
    const qzpc::PlyColumn& ny = *v.column("ny");
    // The numbers are small enough for a float to hold exactly (at most 9999.5 in x), so plain
    // equality is right. ASSERT ends the test at the first wrong row instead of reporting
    // thousands.
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(x[std::size_t(i)], double(float(i) * 0.5f)) << i;
        ASSERT_EQ(k[std::size_t(i)], double(i % 251)) << i;
        ASSERT_EQ(ny[std::size_t(i)], double(-i)) << i;
    }
}

// Each case is a file of one vertex with one property v of the given type. Messages name the type
// in its short form whatever the header says: the int8 case expects "char" and the uint16 case
// "ushort".
TEST(PlyReader, ChecksAsciiNumbersAgainstTheirDeclaredType) {
    qztest::TestDirectory dir;
    struct Case {
        const char* type;
        // A std::string rather than a C string, because some cases hold a NUL byte that would end
        // the latter; they are built with an explicit length for the same reason.
        std::string text;
        double value;       // when read
        const char* reason; // when refused
    } cases[] = {
        // Each integer type to its limits and one beyond.
        {"uchar", "255", 255, nullptr},
        {"uchar", "300", 0, "\"300\" in vertex 0 is out of the range of uchar"},
        {"uchar", "256", 0, "out of the range of uchar"},
        {"uchar", "-1", 0, "out of the range of uchar"},
        {"char", "-128", -128, nullptr},
        {"char", "-129", 0, "\"-129\" in vertex 0 is out of the range of char"},
        {"int8", "128", 0, "out of the range of char"},
        {"ushort", "65535", 65535, nullptr},
        {"uint16", "65536", 0, "out of the range of ushort"},
        {"short", "-32769", 0, "out of the range of short"},
        {"uint", "4294967295", 4294967295.0, nullptr},
        {"uint", "-5", 0, "\"-5\" in vertex 0 is out of the range of uint"},
        {"uint32", "4294967296", 0, "out of the range of uint"},
        {"int", "-2147483648", -2147483648.0, nullptr},
        {"int", "2147483648", 0, "out of the range of int"},
        {"int", "99999999999999999999", 0, "out of the range of int"},
        {"uint", "-0", 0, nullptr},
        {"uchar", "+5", 5, nullptr},
        {"uchar", "007", 7, nullptr},
        {"int", "1.5", 0, "\"1.5\" in vertex 0 is not a number of type int"},
        {"int", "1e3", 0, "not a number of type int"},
        {"int", "0x10", 0, "not a number of type int"},
        // Floats: read in their own type, to its range; what is too small for it is zero.
        {"float", "0.1", double(0.1f), nullptr},
        {"float", "3.4028235e38", double(std::numeric_limits<float>::max()), nullptr},
        {"float", "3.5e38", 0, "\"3.5e38\" in vertex 0 is out of the range of float"},
        {"float", "-1e39", 0, "out of the range of float"},
        {"float", "1e-50", 0, nullptr},
        {"float", "1e-40", double(1e-40f), nullptr},
        {"float", "inf", std::numeric_limits<double>::infinity(), nullptr},
        {"float", "+.5", 0.5, nullptr},
        {"double", "1e300", 1e300, nullptr},
        {"double", "1e309", 0, "out of the range of double"},
        {"double", "-1e-400", -0.0, nullptr},
        // Signs: one '+' at most, and no sign after it.
        {"float", "+-1.5", 0, "\"+-1.5\" in vertex 0 is not a number of type float"},
        {"float", "++1", 0, "not a number of type float"},
        {"float", "-+1", 0, "not a number of type float"},
        {"float", "+", 0, "not a number of type float"},
        {"uchar", "+-1", 0, "not a number of type uchar"},
        // Only spaces, tabs and line ends separate numbers: a NUL byte is part of the word.
        {"uchar", std::string("1\0 2", 4), 0,
         "\"1\\x00\" in vertex 0 is not a number of type uchar"},
        {"float", std::string("1\0", 2), 0, "not a number of type float"},
        {"float", "1\v", 0, "not a number of type float"},
        {"float", "1,5", 0, "not a number of type float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        const std::string path = dir.file("number.ply");
        qzwrite::writeFile(path, kAsciiVertex + "property " + c.type + " v\nend_header\n" + c.text +
                                     "\n");
        // A null reason marks a text that must be read; value is then compared. With a reason,
        // value is not looked at.
        if (c.reason) {
            const std::string error = readError(path);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        } else {
            const std::vector<double> values = columnValues(readPly(path), "v");
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0], c.value);
            // Needed for the zeros, which compare equal whatever their sign: "-1e-400" as a double
            // must come out as -0.0, while "-0" as a uint must be a plain 0.
            EXPECT_EQ(std::signbit(values[0]), std::signbit(c.value));
        }
    }
}

// List items are not kept as columns, yet they are checked like kept values, both the length and
// each item.
TEST(PlyReader, ChecksListLengthsAndItemsAgainstTheirTypesAndTheFile) {
    qztest::TestDirectory dir;
    // The closing "1" is the x of the only vertex, so each body below starts right at the length
    // of face 0.
    const std::string faces = "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
                              "element face 1\nproperty list uchar int idx\nend_header\n1\n";
    struct Case {
        std::string body;
        const char* reason;
    } cases[] = {
        {"256 1 2 3\n", "\"256\" in face 0 is out of the range of uchar"},
        {"2 1 2147483648\n", "\"2147483648\" in face 0 is out of the range of int"},
        {"3 1 2\n", "the file ends inside face 0"},
        {"2 1 x\n", "\"x\" in face 0 is not a number of type int"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("list.ply");
        qzwrite::writeFile(path, faces + c.body);
        const std::string error = readError(path);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.reason << "\ngot: " << error;
    }
    {
        const std::string path = dir.file("list.ply");
        // -1 is within the range of char, so it passes the check of the type and must be refused
        // as a length instead.
        qzwrite::writeFile(path, "ply\nformat ascii 1.0\nelement vertex 1\n"
                                 "property list char float extra\nproperty float x\n"
                                 "end_header\n-1 2\n");
        EXPECT_NE(readError(path).find("list extra of vertex 0 has a bad length"),
                  std::string::npos);
    }
    // A negative length in a binary file, and one beyond the end of the file.
    const std::string binary = "ply\nformat binary_little_endian 1.0\nelement vertex 0\n"
                               "property float x\nelement face 1\nproperty list char int idx\n"
                               "end_header\n";
    const std::string path = dir.file("list.ply");
    // The byte 0xff read as a signed char is -1, the binary counterpart of the case above.
    qzwrite::writeFile(path, binary + "\xff");
    EXPECT_NE(readError(path).find("list idx of face 0 has a bad length"), std::string::npos);
    // 0x7f announces 127 ints of 4 bytes, 508 in all; only 504 follow, one item short.
    qzwrite::writeFile(path, binary + "\x7f" + std::string(4 * 126, '\0'));
    EXPECT_NE(readError(path).find("the file ends inside face 0"), std::string::npos);
    // With all 508 bytes there the same header is accepted, which shows that the refusal above
    // came from the missing item alone. The file declares no vertices, hence the count of 0.
    qzwrite::writeFile(path, binary + "\x7f" + std::string(4 * 127, '\0'));
    EXPECT_EQ(readPly(path).count(), 0u);
}

TEST(PlyReader, RejectsWhatItCannotReadAndSaysWhy) {
    qztest::TestDirectory dir;
    // Announces two vertices, so a body with a single number ends inside vertex 1, counted from 0.
    const std::string vertexHeader = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\n";
    // Has no element yet. In the case with two elements, 3 vertices of one byte and 3 faces of at
    // least one length byte need 6 bytes, but the body has 5.
    const std::string binaryHeader = "ply\nformat binary_little_endian 1.0\n";
    struct Case {
        std::string content;
        const char* reason;
    } cases[] = {
        {"PLY\nformat ascii 1.0\n", "not a PLY file"},
        {"ply \nformat ascii 1.0\n", "not a PLY file"},
        {"ply\nformat binary_big_endian 1.0\nend_header\n", "big-endian PLY files are not read"},
        {"ply\nformat ascii 2.0\nend_header\n", "unknown format line"},
        {vertexHeader, "the header has no end_header line"},
        {vertexHeader + "1\n2\n", ":5: unknown header line \"1\""},
        {"ply\nelement vertex 1\nproperty float x\nend_header\n1\n", "no format line"},
        {"ply\nformat ascii 1.0\nelement face 1\nend_header\n", "no vertex element"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty half x\nend_header\n1\n",
         ":4: unknown property type half"},
        {"ply\nformat ascii 1.0\nproperty float x\nend_header\n", "a property before any element"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty list float int x\nend_header\n",
         ":4: a list count must be an integer type"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x y\nend_header\n",
         ":4: expected property TYPE NAME"},
        {"ply\nformat ascii 1.0\nelement vertex 1 2\nend_header\n", ":3: expected element"},
        {"ply\nformat ascii 1.0\nelement vertex -1\nend_header\n",
         ":3: element count \"-1\" is not a whole number"},
        {vertexHeader + "end_header\n1\n", "the file ends inside vertex 1"},
        {vertexHeader + "end_header\n1\nabc\n", "\"abc\" in vertex 1 is not a number"},
        {"ply\nformat ascii 1.0\nelement vertex 99999999999\nproperty float x\nend_header\n1\n",
         "announces 99999999999 entries, more than the file can hold"},
        // Each element fits the file alone, both together do not.
        {binaryHeader +
             "element vertex 3\nproperty uchar x\nelement face 3\n"
             "property list uchar int idx\nend_header\n" +
             std::string(5, '\0'),
         "element face announces 3 entries, more than the file can hold"},
        // An element of no property, of more entries than the file has bytes.
        {binaryHeader + "element vertex 0\nproperty float x\nelement nothing 5\nend_header\n1234",
         "element nothing announces 5 entries"},
        {binaryHeader + "element vertex 1\nproperty double x\nend_header\n1234",
         "the file ends inside vertex 0"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.ply");
        qzwrite::writeFile(path, c.content);
        const std::string error = readError(path);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.reason << "\ngot: " << error;
        // Searching backwards from position 0 can match only at the very start, so this demands
        // that the message begin with the path of the file.
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    }
    // The whole message is compared here, since neither refusal depends on any content.
    EXPECT_EQ(readError(dir.file("none.ply")), "cannot open " + dir.file("none.ply"));
    // Only regular files are opened: a directory (or a FIFO, which would block) is refused.
    EXPECT_EQ(readError(dir.path().string()),
              "cannot open " + dir.path().string() + ": not a regular file");
}

// Puts a word of 1 MiB in each place from which a message quotes: header line, format, count,
// type, body value and element name. The element name is tried twice: 999 entries are too many for
// the short body, while 1 entry passes that check and then finds only a blank.
TEST(PlyReader, QuotesAtMostAShortExcerptOfWhatItRefuses) {
    qztest::TestDirectory dir;
    const std::string mib(1 << 20, 'q');
    struct Case {
        std::string content;
        const char* start;
    } cases[] = {
        {"ply\nformat ascii 1.0\n" + mib + "\nend_header\n", ":3: unknown header line \"qqq"},
        {"ply\nformat " + mib + " 1.0\nend_header\n", ":2: unknown format qqq"},
        {"ply\nformat ascii 1.0\nelement vertex " + mib + "\nend_header\n",
         ":3: element count \"qqq"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty " + mib + " x\nend_header\n",
         ":4: unknown property type qqq"},
        {kAsciiVertex + "property float x\nend_header\n" + mib + "\n", ": \"qqq"},
        {"ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nelement " + mib +
             " 999\nproperty float v\nend_header\n1 2\n",
         ": element qqq"},
        {"ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nelement " + mib +
             " 1\nproperty float v\nend_header\n ",
         ": the file ends inside qqq"},
    };
    for (const Case& c : cases) {
        // Traces the short expected start rather than the content, which would put the whole 1 MiB
        // word into a failure report.
        SCOPED_TRACE(c.start);
        const std::string path = dir.file("long.ply");
        qzwrite::writeFile(path, c.content);
        const std::string error = readError(path);
        // The message is cut for printing, so that a reader quoting in full does not flood the
        // test log.
        EXPECT_NE(error.find(c.start), std::string::npos) << error.substr(0, 300);
        // The dots directly after the letters show that the word was cut and that the cut is
        // marked.
        EXPECT_NE(error.find("qqq..."), std::string::npos) << error.substr(0, 300);
        // The path is taken out of the bound because its length depends on the temporary
        // directory; all the rest, excerpt included, has to stay under 140 characters.
        EXPECT_LT(error.size(), path.size() + 140) << error.substr(0, 300);
    }
}

} // namespace
