#pragma once

// A test with a directory of its own and the files it writes there by name.

#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace qztest {

class WrittenFilesTest : public testing::Test {
protected:
    // Writes `text` as the file `name` of the test's directory; returns its path.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        qzwrite::writeFile(path, text);
        return path;
    }

    TestDirectory dir;
};

} // namespace qztest
