#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qz {

// A file written under a temporary name in the folder of its final name and given the final
// name only once complete, so that the final name holds either what it held before or the whole
// new file. The temporary name is the final one followed by ".partial-" and two numbers; a
// StagedFile that goes away without a commit removes its temporary file. The final name must
// name nothing or a regular file; a symbolic link to a regular file stands for that file, which
// is then the one replaced (the link stays). The commit syncs the file to the disk before the
// rename and the folder after it.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file. False when it cannot be made or the final path names
    // something other than a regular file; error() tells why.
    bool open(const std::string& finalPath);
    // Appends bytes. False on a write error, which also discards the file.
    bool write(const char* data, std::size_t size);
    // Overwrites bytes already written at `offset`; later writes still append.
    bool overwrite(std::uint64_t offset, const char* data, std::size_t size);
    // Closes the file and moves it to its final name. False (the file discarded) on failure;
    // also false, the file in place, when only the folder's sync after the rename failed.
    bool commit();
    // Closes and removes the temporary file, if there is one.
    void discard() noexcept;

    bool isOpen() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

private:
    bool fail(const std::string& what);
    bool failCommit(const std::string& message);

    std::FILE* file_ = nullptr;
    std::string finalPath_;
    std::string temporaryPath_;
    std::string error_;
};

} // namespace qz
