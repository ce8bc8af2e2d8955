// A damaged binary file whose header gives a point size of 4 over a body of zeros: every 4 bytes
// are a record of the wrong size. The host's log gets the first hundred warnings as they always
// were and one line with the count of the others, not one line per 4 bytes of the file.
#include "QZPointCloudLib.h"

#include "common/TestDirectory.h"
#include "common/WarningFloodFile.h"
#include "qzpc/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(WarningFlood, AHundredWarningsOfAKindThenTheirCount) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("flood.qzpc");
    qztest::writeWarningFloodFile(path, 20000);

    QZCloud* loaded = nullptr;
    const std::string out = qzpc::captureOutput([&] { loaded = QZCreateCloud(path.c_str()); });
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(QZGetPointValueSize(loaded), 1);
    QZDestroyCloud(loaded);

    std::string expected = "[INFO]     Reading file " + path + " from disk...\n";
    for (int i = 0; i < 100; ++i)
        expected += "[WARNING]  Point data size mismatch. Point size in file is 4 bytes, but 32 "
                    "bytes where read\n";
    expected += "[WARNING]  19900 more warnings like \"Point data size mismatch. Point size in "
                "file is %u bytes, but %llu bytes where read\" were left out\n";
    EXPECT_EQ(out, expected);
}

// Each load has a limit of its own: the next load of the same file starts counting afresh.
TEST(WarningFlood, EachLoadCountsItsOwn) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("flood.qzpc");
    qztest::writeWarningFloodFile(path, 60);
    for (int load = 0; load < 3; ++load) {
        QZCloud* loaded = nullptr;
        const std::string out = qzpc::captureOutput([&] { loaded = QZCreateCloud(path.c_str()); });
        QZDestroyCloud(loaded);
        EXPECT_EQ(out.find("left out"), std::string::npos) << load;
        std::size_t warnings = 0;
        for (std::size_t at = out.find("[WARNING]"); at != std::string::npos;
             at = out.find("[WARNING]", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, 60u) << load;
    }
}

} // namespace
