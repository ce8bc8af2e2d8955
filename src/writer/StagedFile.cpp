#include "writer/StagedFile.h"

#include "writer/platform/FileStaging.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace qz {

namespace {

// Distinct temporary names for the writers of one process; the process number keeps processes
// apart, and a name taken all the same (left by a process that died) is skipped.
std::atomic<unsigned long> nextTemporaryNumber{0};
constexpr int kNameAttempts = 100;

std::string errnoText() { return std::generic_category().message(errno); }

} // namespace

StagedFile::~StagedFile() { discard(); }

bool StagedFile::open(const std::string& finalPath) {
    discard();
    finalPath_ = finalPath;
    error_.clear();
    std::string why;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporaryPath_ = finalPath + ".partial-" + std::to_string(platform::processNumber()) + "-" +
                         std::to_string(nextTemporaryNumber++);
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
    if (!file_) return false;
    std::FILE* file = file_;
    file_ = nullptr;
    // Closing writes what is still buffered: its failure (a full disk) is a failed write.
    if (std::fclose(file) != 0) {
        error_ = "cannot write " + temporaryPath_ + ": " + errnoText();
        std::remove(temporaryPath_.c_str());
        temporaryPath_.clear();
        return false;
    }
    std::string why;
    if (!platform::moveOnto(temporaryPath_, finalPath_, why)) {
        error_ = "cannot move " + temporaryPath_ + " to " + finalPath_ + ": " + why;
        std::remove(temporaryPath_.c_str());
        temporaryPath_.clear();
        return false;
    }
    temporaryPath_.clear();
    return true;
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
