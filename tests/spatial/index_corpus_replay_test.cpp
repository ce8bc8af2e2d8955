// Every kept input of the index fuzz target, checked again: the seed corpus (fuzz/corpus/index)
// and every input that ever failed (tests/corpus/index). Both lookups must agree with a plain
// scan of the same samples in leaf order.
#include "common/CorpusFiles.h"
#include "common/IndexFuzzCase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = qztest::sourceRoot();

int replay(const fs::path& directory) {
    return qztest::expectEveryCorpusFilePasses(directory, [](const std::string& bytes) {
        const qztest::IndexCase c = qztest::decodeIndexCase(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (c.queries.empty()) return std::string("the input decodes to no query");
        return qztest::checkIndexCase(c);
    });
}

TEST(IndexCorpusReplay, EverySeedInputAgreesWithThePlainScan) {
    EXPECT_GE(replay(kSourceRoot / "fuzz/corpus/index"), 5);
}

TEST(IndexCorpusReplay, EveryInputThatOnceFailedAgreesWithThePlainScan) {
    EXPECT_GE(replay(kSourceRoot / "tests/corpus/index"), 1);
}

} // namespace
