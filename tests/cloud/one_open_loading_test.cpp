// A load opens its file once: the header and the samples come from the same open file, so a
// file replaced between two opens cannot mix two files, and a read that fails (not the end of
// the file) fails the load with a line that names it. The file system's side is played by a
// preloaded shim (FileAccessShim.c) in a program that loads once (load_once.c).
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct ShimRun {
    std::string output; // the program's standard output
    std::string errors; // its standard error: the shim's count of opens
};

// Loads `path` in the load program under the shim with the given settings; the shim watches
// `watched` (by default the loaded file).
ShimRun loadUnderShim(const qztest::TestDirectory& dir, const std::string& path,
                      const std::string& settings, const std::string& watched = std::string()) {
    const std::string errors = dir.file("stderr.txt");
    const std::string command = "QZ_SHIM_PATH='" + (watched.empty() ? path : watched) + "' " +
                                settings + " LD_PRELOAD='" + QZ_SHIM_LIBRARY +
                                "' ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 '" +
                                QZ_LOAD_ONCE + "' '" + path + "' 2>'" + errors + "'";
    ShimRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.output.append(buffer, got);
        pclose(pipe);
    }
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    run.errors = text.str();
    return run;
}

qzwrite::Cloud cloudOf(std::uint32_t valueCount, int samples) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(valueCount);
    for (int i = 0; i < samples; ++i) {
        qzwrite::Sample s;
        s.position[0] = static_cast<float>(i);
        s.index = static_cast<std::uint32_t>(i);
        s.values.assign(valueCount, 0.5f);
        cloud.samples.push_back(s);
    }
    return cloud;
}

class OneOpenLoading : public testing::Test {
protected:
    qztest::TestDirectory dir;
};

TEST_F(OneOpenLoading, AFileReplacedAfterItsFirstOpenIsReadWhole) {
    for (const char* extension : {".qzpc", ".xml"}) {
        SCOPED_TRACE(extension);
        const std::string path = dir.file(std::string("cloud") + extension);
        const std::string other = dir.file(std::string("other") + extension);
        qzwrite::writeCloud(path, cloudOf(3, 4));
        qzwrite::writeCloud(other, cloudOf(64, 4));
        const ShimRun run = loadUnderShim(dir, path, "QZ_SHIM_REPLACEMENT='" + other + "'");
        EXPECT_EQ(run.errors, "opens 1\n");
        EXPECT_EQ(run.output,
                  "[INFO]     Reading file " + path + " from disk...\ncloud: 3 values\n");
    }
}

TEST_F(OneOpenLoading, AReadThatFailsFailsTheLoadWithALineThatNamesIt) {
    const struct {
        const char* name;
        std::string expected; // every "P" stands for the path
    } cases[] = {
        {"cloud.qzpc", "[INFO]     Reading file P from disk...\n"
                       "[ERROR]    Unexpected end of file in P!\n"
                       "[ERROR]    Could not read file P: Input/output error\n"
                       "Failed to read point cloud data from file P\ncloud: null\n"},
        {"cloud.xml", "[ERROR]    Could not read file P: Input/output error\n"
                      "[ERROR]    Could not open file P for reading!\n"
                      "Failed to read header from file P\ncloud: null\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // Far more than the first 64 KiB that read well.
        qzwrite::writeCloud(path, cloudOf(3, 5000));
        const ShimRun run = loadUnderShim(dir, path, "QZ_SHIM_FAIL_FROM=65536");
        std::string expected = c.expected;
        for (std::size_t at = 0; (at = expected.find('P', at)) != std::string::npos;
             at += path.size())
            expected.replace(at, 1, path);
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.errors, "opens 1\n");
    }
}

// What a document includes is opened once as well: an XML target for its kind, its head and
// its events, a text target for its kind, its head and its characters.
TEST_F(OneOpenLoading, EachXIncludedFileIsOpenedOnce) {
    const std::string path = dir.file("cloud.xml");
    qzwrite::writeFile(
        path, "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><header><version>1</version>"
              "<type>S</type><typeId>7</typeId><variableDefinition><variableName>values"
              "</variableName><dataTypeSize>7</dataTypeSize><dataTypeCount>3"
              "</dataTypeCount></variableDefinition></header><xi:include href=\"body.xml\"/>"
              "<note><xi:include href=\"words.txt\" parse=\"text\"/></note></r>");
    qzwrite::writeFile(dir.file("body.xml"), "<body><S/><S/></body>");
    qzwrite::writeFile(dir.file("words.txt"), "some words");
    for (const char* target : {"body.xml", "words.txt"}) {
        SCOPED_TRACE(target);
        const ShimRun run = loadUnderShim(dir, path, "", dir.file(target));
        EXPECT_EQ(run.errors, "opens 1\n");
        EXPECT_EQ(run.output, "[INFO]     Did XInclude inclusions\n[INFO]     Reading file " +
                                  path +
                                  " from disk...\n[INFO]     Did XInclude inclusions\n"
                                  "cloud: 3 values\n");
    }
}

} // namespace
