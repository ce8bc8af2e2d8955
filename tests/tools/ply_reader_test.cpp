// The PLY reader behind qzpc convert.
#include "PlyReader.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qzpc::readPly;

template <typename T> void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // the test machine is little-endian
    out.append(bytes, sizeof(T));
}

std::string readError(const std::string& path) {
    try {
        readPly(path);
    } catch (const qzpc::PlyError& e) {
        return e.what();
    }
    return "";
}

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
    EXPECT_EQ(v.count, 3u);
    EXPECT_EQ(v.names, (std::vector<std::string>{"x", "y", "red"}));
    EXPECT_EQ(*v.column("x"), (std::vector<double>{1.5, 2, -3.25}));
    EXPECT_EQ(*v.column("y"), (std::vector<double>{-2, 1e3, -0.0}));
    EXPECT_EQ(*v.column("red"), (std::vector<double>{255, 0, 17}));
    EXPECT_EQ(v.column("extra"), nullptr);
    EXPECT_EQ(v.column("z"), nullptr);
}

TEST(PlyReader, ReadsEveryBinaryLittleEndianType) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("b.ply");
    std::string data = "ply\nformat binary_little_endian 1.0\nelement edge 1\n"
                       "property list ushort uint ends\nelement vertex 2\n"
                       "property char a\nproperty uint8 b\nproperty short c\nproperty ushort d\n"
                       "property int32 e\nproperty uint f\nproperty float32 g\n"
                       "property float64 h\nend_header\n";
    put<std::uint16_t>(data, 2);
    put<std::uint32_t>(data, 7);
    put<std::uint32_t>(data, 8);
    for (int i = 0; i < 2; ++i) {
        const int sign = i ? -1 : 1;
        put<std::int8_t>(data, static_cast<std::int8_t>(-100 * sign));
        put<std::uint8_t>(data, 200);
        put<std::int16_t>(data, static_cast<std::int16_t>(-30000 * sign));
        put<std::uint16_t>(data, 60000);
        put<std::int32_t>(data, -2000000000 * sign);
        put<std::uint32_t>(data, 4000000000u);
        put<float>(data, 0.1f * float(sign));
        put<double>(data, 1e300 * sign);
    }
    qzwrite::writeFile(path, data);
    const qzpc::PlyVertices v = readPly(path);
    ASSERT_EQ(v.count, 2u);
    const std::vector<std::vector<double>> expected = {{-100, 100},
                                                       {200, 200},
                                                       {-30000, 30000},
                                                       {60000, 60000},
                                                       {-2000000000, 2000000000},
                                                       {4000000000.0, 4000000000.0},
                                                       {double(0.1f), double(-0.1f)},
                                                       {1e300, -1e300}};
    EXPECT_EQ(v.columns, expected);
}

TEST(PlyReader, RejectsWhatItCannotReadAndSaysWhy) {
    qztest::TestDirectory dir;
    const std::string vertexHeader = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\n";
    struct Case {
        std::string content;
        const char* reason;
    } cases[] = {
        {"PLY\nformat ascii 1.0\n", "not a PLY file"},
        {"ply\nformat binary_big_endian 1.0\nend_header\n", "big-endian PLY files are not read"},
        {"ply\nformat ascii 2.0\nend_header\n", "unknown format line"},
        {vertexHeader, "the header has no end_header line"},
        {vertexHeader + "1\n2\n", ":5: unknown header line \"1\""},
        {"ply\nelement vertex 1\nproperty float x\nend_header\n1\n", "no format line"},
        {"ply\nformat ascii 1.0\nelement face 1\nend_header\n", "no vertex element"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty half x\nend_header\n1\n",
         ":4: unknown property type half"},
        {"ply\nformat ascii 1.0\nproperty float x\nend_header\n", "a property before any element"},
        {vertexHeader + "end_header\n1\n", "the file ends inside vertex 1"},
        {vertexHeader + "end_header\n1\nabc\n", "\"abc\" in vertex 1 is not a number"},
        {"ply\nformat ascii 1.0\nelement vertex 99999999999\nproperty float x\nend_header\n1\n",
         "announces 99999999999 entries, more than the file can hold"},
        {"ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty double x\n"
         "end_header\n1234",
         "the file ends inside vertex 0"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.ply");
        qzwrite::writeFile(path, c.content);
        const std::string error = readError(path);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.reason << "\ngot: " << error;
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    }
    EXPECT_EQ(readError(dir.file("none.ply")), "cannot open " + dir.file("none.ply"));
}

} // namespace
