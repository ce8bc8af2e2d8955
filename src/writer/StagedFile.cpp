#include "writer/StagedFile.h"

#include "writer/platform/FileStaging.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace qz {

namespace {

// Distinct temporary names for the writers of one process; the process number keeps processes
// apart, and a name taken all the same (left by a process that died) is skipped.
std::atomic<unsigned long> nextTemporaryNumber{0};
constexpr int kNameAttempts = 100;

std::string errnoText() { return std::generic_category().message(errno); }

// What a path names when it is neither missing nor a regular file, in words ("a FIFO (named
// pipe)"); empty for a regular file or nothing.
std::string otherKind(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
    case file_type::not_found:
    case file_type::regular:
        return "";
    case file_type::directory:
        return "a directory";
    case file_type::fifo:
        return "a FIFO (named pipe)";
    case file_type::socket:
        return "a socket";
    case file_type::character:
        return "a character device";
    case file_type::block:
        return "a block device";
    default:
        return "a file of an unknown kind";
    }
}

// The path the file is given at the end: `path` when it names nothing or a regular file, the
// file a symbolic link leads to when that is a regular file. Anything else is refused, since
// the rename would put a regular file in its place (a device, a FIFO, a folder, a link that
// leads nowhere): empty, with `why` set.
std::string finalPathFor(const std::string& path, std::string& why) {
    namespace fs = std::filesystem;
    const std::string refused = "cannot write a cloud file named \"" + path + "\"";
    if (path.empty()) {
        why = refused;
        return "";
    }
    // A path that cannot be looked at (a folder that may not be searched) is left to the
    // creation of the temporary file, which tells why it fails.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error && status.type() != fs::file_type::not_found) return path;
    if (status.type() != fs::file_type::symlink) {
        const std::string kind = otherKind(status.type());
        if (kind.empty()) return path;
        why = refused + ": it is " + kind + ", not a regular file";
        return "";
    }
    const fs::path target = fs::canonical(path, error);
    if (error) {
        why = refused + ": it is a symbolic link that leads to no file (" + error.message() + ")";
        return "";
    }
    const std::string kind = otherKind(fs::status(target, error).type());
    if (!kind.empty()) {
        why = refused + ": it is a symbolic link to " + kind + ", not to a regular file";
        return "";
    }
    return target.string();
}

} // namespace

StagedFile::~StagedFile() { discard(); }

bool StagedFile::open(const std::string& finalPath) {
    // Steps: find the file the final name stands for, then create a temporary file of a name
    // no other writer has, beside it.
    discard();
    error_.clear();
    std::string why;
    finalPath_ = finalPathFor(finalPath, why);
    if (finalPath_.empty()) {
        error_ = why;
        return false;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporaryPath_ = finalPath_ + ".partial-" + std::to_string(platform::processNumber()) +
                         "-" + std::to_string(nextTemporaryNumber++);
        file_ = platform::createNewFile(temporaryPath_, why);
        if (file_) return true;
        if (errno != EEXIST) break;
    }
    temporaryPath_.clear();
    error_ = "cannot create a file next to " + finalPath + ": " + why;
    return false;
}

bool StagedFile::write(const char* data, std::size_t size) {
    if (!file_) return false;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) return fail("cannot write");
    return true;
}

bool StagedFile::overwrite(std::uint64_t offset, const char* data, std::size_t size) {
    if (!file_) return false;
    if (std::fflush(file_) != 0) return fail("cannot write");
    // The offsets overwritten are those of a header, far below 2 GiB.
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fwrite(data, 1, size, file_) != size || std::fflush(file_) != 0 ||
        std::fseek(file_, 0, SEEK_END) != 0)
        return fail("cannot write");
    return true;
}

bool StagedFile::commit() {
    // Steps: the whole file on the disk and closed, the final name checked once more, the
    // rename, then the folder's entry on the disk.
    if (!file_) return false;
    std::FILE* file = file_;
    file_ = nullptr;
    std::string why;
    // What is still buffered is written now: a failure (a full disk) is a failed write.
    const bool synced = platform::syncFile(file, why);
    const bool closed = std::fclose(file) == 0;
    if (!synced || !closed)
        return failCommit("cannot write " + temporaryPath_ + ": " + (synced ? errnoText() : why));
    // Something other than a regular file may have been put under the final name since.
    if (finalPathFor(finalPath_, why).empty()) return failCommit(why);
    if (!platform::moveOnto(temporaryPath_, finalPath_, why))
        return failCommit("cannot move " + temporaryPath_ + " to " + finalPath_ + ": " + why);
    temporaryPath_.clear();
    if (!platform::syncFolderOf(finalPath_, why)) {
        error_ = "wrote " + finalPath_ + ", but its folder could not be synced, so a crash may " +
                 "still lose it: " + why;
        return false;
    }
    return true;
}

bool StagedFile::failCommit(const std::string& message) {
    error_ = message;
    std::remove(temporaryPath_.c_str());
    temporaryPath_.clear();
    return false;
}

void StagedFile::discard() noexcept {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporaryPath_.empty()) {
        std::remove(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

bool StagedFile::fail(const std::string& what) {
    error_ = what + " " + temporaryPath_ + ": " + errnoText();
    discard();
    return false;
}

} // namespace qz
