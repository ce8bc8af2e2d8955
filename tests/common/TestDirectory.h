#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qztest {

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes away. Tests running in parallel each get their own.
class TestDirectory {
public:
    TestDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qzpc-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TestDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace qztest
