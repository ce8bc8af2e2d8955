// Every kept input of the index fuzz target, checked again: the seed corpus (fuzz/corpus/index)
// and every input that ever failed (tests/corpus/index). Both lookups must agree with a plain
// scan of the same samples in leaf order.
#include "common/IndexFuzzCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();

int replay(const fs::path& directory) {
    std::vector<fs::path> files;
    if (fs::is_directory(directory))
        for (const auto& entry : fs::directory_iterator(directory))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        const qztest::IndexCase c = qztest::decodeIndexCase(bytes.data(), bytes.size());
        EXPECT_FALSE(c.queries.empty()) << file;
        EXPECT_EQ(qztest::checkIndexCase(c), "") << file;
    }
    return static_cast<int>(files.size());
}

TEST(IndexCorpusReplay, EverySeedInputAgreesWithThePlainScan) {
    EXPECT_GE(replay(kSourceRoot / "fuzz/corpus/index"), 5);
}

TEST(IndexCorpusReplay, EveryInputThatOnceFailedAgreesWithThePlainScan) {
    EXPECT_GE(replay(kSourceRoot / "tests/corpus/index"), 1);
}

} // namespace
