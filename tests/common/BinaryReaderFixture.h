#pragma once

// The fixture of the binary reader's tests: a file of the test's own, read into a header or a
// cloud with what the reader logged, and the lines the reader logs.

#include "cloud/PointCloud.h"
#include "io/PointCloudBinaryReader.h"
#include "io/PointCloudHeader.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include "common/TestDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qztest {

class PointCloudBinaryReaderTest : public testing::Test {
protected:
    void write(const std::vector<std::uint8_t>& bytes) { qzwrite::writeFile(path, bytes); }

    // Reads the file's header with a reader of its own; returns what was logged.
    std::string readHeader(qz::PointCloudHeader& header) {
        return qzpc::captureOutput([&] {
            qz::PointCloudBinaryReader reader(path);
            ASSERT_TRUE(reader.isOpen());
            header.accept(reader);
        });
    }

    // Reads the whole file into the cloud; returns what was logged.
    std::string readCloud(qz::PointCloud& cloud) {
        return qzpc::captureOutput([&] {
            qz::PointCloudBinaryReader reader(path);
            ASSERT_TRUE(reader.isOpen());
            cloud.accept(reader);
        });
    }

    static std::string errorLine(const std::string& text) { return "[ERROR]    " + text + "\n"; }
    static std::string warningLine(const std::string& text) { return "[WARNING]  " + text + "\n"; }
    std::string notValid() const {
        return errorLine("File " + path + " is not a valid binary point could file!");
    }
    std::string endOfFile() const { return errorLine("Unexpected end of file in " + path + "!"); }
    static std::string mismatch(std::uint32_t pointSize, std::uint64_t bytesRead) {
        return warningLine("Point data size mismatch. Point size in file is " +
                           std::to_string(pointSize) + " bytes, but " + std::to_string(bytesRead) +
                           " bytes where read");
    }

    TestDirectory dir;
    std::string path = dir.file("cloud.pc");
};

// A float-array record at (base, base + 1, base + 2) with the normal (0, 1, 0).
inline qzwrite::Sample recordAt(float base, std::uint32_t index, std::vector<float> values) {
    qzwrite::Sample s;
    s.position[0] = base;
    s.position[1] = base + 1;
    s.position[2] = base + 2;
    s.index = index;
    s.normal[0] = 0;
    s.normal[1] = 1;
    s.normal[2] = 0;
    s.values = std::move(values);
    return s;
}

} // namespace qztest
