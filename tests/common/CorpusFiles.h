#pragma once

// What the corpus replay tests share: where the kept inputs are, the inputs of one folder in a
// fixed order, one check run over each of them, and whether memory figures mean anything in
// this build.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Under AddressSanitizer or ThreadSanitizer the allocator keeps freed memory in quarantine and
// adds shadow memory, so peak memory says nothing about the code under test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QZ_SANITIZED_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QZ_SANITIZED_MEMORY 1
#endif

namespace qztest {

// The project's top folder, from this header's own place (tests/common/).
inline std::filesystem::path sourceRoot() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// The regular files directly in `directory`, sorted by name; none when it does not exist.
inline std::vector<std::filesystem::path> corpusFiles(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(directory)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The whole content of a file, as bytes in a string.
inline std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs `check` on the bytes of every file in `directory` (in corpusFiles order) and expects it to
// return an empty text, the file's failure otherwise; returns the number of files checked.
template <typename Check>
int expectEveryCorpusFilePasses(const std::filesystem::path& directory, Check check) {
    const std::vector<std::filesystem::path> files = corpusFiles(directory);
    for (const std::filesystem::path& file : files)
        EXPECT_EQ(check(fileBytes(file)), "") << file;
    return static_cast<int>(files.size());
}

} // namespace qztest
