// What qzpc shows of its input reaches a terminal as printable text: control bytes, C1 controls
// and bytes that are not UTF-8 are written as \xHH wherever a message or a report shows a path,
// an argument, a field of a query file or a text of a cloud file, and a NUL no longer ends the
// message.
#include "PrintableText.h"
#include "RunTool.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qztest::runQzpc;

TEST(PrintableText, EscapesControlsAndBytesThatAreNotUtf8AndKeepsTheRest) {
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain text, 1.5 % \\ \"quoted\"", "plain text, 1.5 % \\ \"quoted\""},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[31mred\x07\t\n\r\x7f", "\\x1b[31mred\\x07\\x09\\x0a\\x0d\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        // C1 controls (the CSI U+009B among them), though well-formed UTF-8.
        {"\xc2\x9b"
         "2J\xc2\x85",
         "\\xc2\\x9b2J\\xc2\\x85"},
        {"\xc2\xa0", "\xc2\xa0"},
        // Lone, cut, overlong and surrogate sequences, and bytes beyond U+10FFFF.
        {"\x9b\xff\xfe", "\\x9b\\xff\\xfe"},
        {"\xe2\x82", "\\xe2\\x82"},
        {"\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qzpc::printable(c.text), c.shown) << c.shown;
        // What printable gives is printable already.
        EXPECT_EQ(qzpc::printable(c.shown), c.shown);
    }
    EXPECT_EQ(qzpc::quotedExcerpt(std::string("ab\0", 3), 4), "\"ab\\x00\"");
    EXPECT_EQ(qzpc::quotedExcerpt("\x1b"
                                  "bcdef",
                                  3),
              "\"\\x1bbc...\" (6 characters)");
}

// No byte of the output is a control byte other than the line end.
bool onlyPrintable(const std::string& text) {
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) return false;
    return true;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(QzpcPrintableText, MessagesQuoteTheControlBytesOfTheirInputWholeNulsIncluded) {
    qztest::TestDirectory dir;
    const std::string wave = qztest::exampleFile("wave.qzpc");
    const std::string evil = "\x1b]0;title\x07\x1b[2J";
    const std::string shown = "\\x1b]0;title\\x07\\x1b[2J";
    qzwrite::writeFile(dir.file("v.ply"), std::string("ply\nformat ascii 1.0\nelement vertex 1\n"
                                                      "property float x\nproperty float y\n"
                                                      "property float z\nend_header\n0 0 0\n"));
    const struct {
        std::vector<std::string> args;
        std::string input;
        int exitCode;
        std::string shows; // part of standard output or error
    } cases[] = {
        {{"nearest", wave, "--queries", "-"},
         std::string("1,") + evil + std::string("\0tail", 5) + ",3\n",
         1,
         "standard input:1: y: \"" + shown + "\\x00tail\" is not a number\n"},
        {{"nearest", wave, "--queries", "-"},
         "x" + evil + ",y,z\n1,1,0.23\n",
         0,
         "skipped the column header \"x" + shown + ",y,z\"\n"},
        {{"info", dir.file(evil + ".qzpc")}, "", 1, "Could not open file " + dir.file(shown)},
        {{"check", dir.file(evil)}, "", 1, dir.file(shown) + ": 3 problems\n"},
        {{"nearest", dir.file(evil), "--at", "0,0,0"}, "", 1, "cannot load " + dir.file(shown)},
        {{"nearest", wave, "--at", "1," + evil + ",3"}, "", 2, "--at: \"" + shown + "\""},
        {{"nearest", wave, "--" + evil}, "", 2, "unknown option --" + shown + "\n"},
        {{evil}, "", 2, "qzpc: unknown command " + shown + "\n"},
        {{"convert", dir.file("v.ply"), dir.file("out.qzpc"), "--values", evil},
         "",
         1,
         "no property \"" + shown + "\""},
    };
    for (const auto& c : cases) {
        const qztest::RunResult r = runQzpc(c.args, {"", c.input, ""});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.shows;
        EXPECT_TRUE(contains(r.out + r.err, c.shows)) << r.out << r.err;
        EXPECT_TRUE(onlyPrintable(r.err)) << r.err;
        EXPECT_TRUE(onlyPrintable(r.out)) << r.out;
    }
}

// The texts of a cloud file: a binary file's variable names are raw bytes; an XML file's
// description may hold tabs and line ends.
TEST(QzpcPrintableText, ReportsQuoteTheControlBytesOfTheFilesTexts) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    cloud.header.variables.push_back({"\x1b[2Jname", 7, 1});
    cloud.samples.push_back({});
    cloud.samples.back().values = {1.0f};
    const std::string binary = dir.file("names.qzpc");
    qzwrite::writeFile(binary, qzwrite::encodeBinary(cloud));
    cloud.header.variables.pop_back();
    cloud.header.description = "two\tparts\nand a line";
    const std::string xml = dir.file("texts.xml");
    qzwrite::writeFile(xml, qzwrite::encodeXml(cloud));

    const qztest::RunResult info = runQzpc({"info", binary});
    EXPECT_TRUE(contains(info.out, "\n    \\x1b[2Jname 1 x float\n")) << info.out;
    const qztest::RunResult check = runQzpc({"check", binary});
    const qztest::RunResult xmlInfo = runQzpc({"info", xml});
    EXPECT_TRUE(contains(xmlInfo.out, "  description  two\\x09parts\\x0aand a line\n"))
        << xmlInfo.out;
    const qztest::RunResult convert = runQzpc({"convert", xml, dir.file("out.qzpc")});
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_TRUE(contains(convert.err, "the description \"two\\x09parts\\x0aand a line\" becomes"))
        << convert.err;
    for (const qztest::RunResult* r : {&info, &check, &xmlInfo, &convert}) {
        EXPECT_TRUE(onlyPrintable(r->out)) << r->out;
        EXPECT_TRUE(onlyPrintable(r->err)) << r->err;
    }
}

} // namespace
