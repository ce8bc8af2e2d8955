// The staged file's commit: the file's bytes reach the disk before the rename and the folder's
// entry after it, and a final name that became something other than a regular file meanwhile is
// refused. The calls are watched by definitions of fsync and rename in this program, which run
// the C library's own.
#include "writer/StagedFile.h"

#include "common/TestDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the watched calls did while `watching` is set: "sync file", "sync folder", "rename".
std::mutex gEventsLock;
std::vector<std::string> gEvents;
bool gWatching = false;

void note(const char* event) {
    const std::lock_guard<std::mutex> hold(gEventsLock);
    if (gWatching) gEvents.push_back(event);
}

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    struct stat status {};
    if (fstat(fd, &status) == 0) note(S_ISDIR(status.st_mode) ? "sync folder" : "sync file");
    static const auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    note("rename");
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

namespace {

namespace fs = std::filesystem;

std::vector<std::string> watchedCommit(qz::StagedFile& file, bool& committed) {
    {
        const std::lock_guard<std::mutex> hold(gEventsLock);
        gEvents.clear();
        gWatching = true;
    }
    committed = file.commit();
    const std::lock_guard<std::mutex> hold(gEventsLock);
    gWatching = false;
    return gEvents;
}

TEST(StagedFile, CommitSyncsTheFileBeforeTheRenameAndTheFolderAfterIt) {
    qztest::TestDirectory dir;
    qz::StagedFile file;
    ASSERT_TRUE(file.open(dir.file("cloud.qzpc"))) << file.error();
    ASSERT_TRUE(file.write("bytes", 5));
    bool committed = false;
    const std::vector<std::string> events = watchedCommit(file, committed);
    EXPECT_TRUE(committed) << file.error();
    EXPECT_EQ(events, (std::vector<std::string>{"sync file", "rename", "sync folder"}));
    EXPECT_EQ(fs::file_size(dir.file("cloud.qzpc")), 5u);
}

// The final name is looked at again just before the rename: a FIFO put there meanwhile stays.
TEST(StagedFile, AFinalNameThatBecameAFifoIsRefusedAtTheCommit) {
    qztest::TestDirectory dir;
    const std::string path = dir.file("cloud.qzpc");
    qz::StagedFile file;
    ASSERT_TRUE(file.open(path)) << file.error();
    ASSERT_TRUE(file.write("bytes", 5));
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    bool committed = true;
    const std::vector<std::string> events = watchedCommit(file, committed);
    EXPECT_FALSE(committed);
    EXPECT_EQ(file.error(), "cannot write a cloud file named \"" + path +
                                "\": it is a FIFO (named pipe), not a "
                                "regular file");
    EXPECT_EQ(std::count(events.begin(), events.end(), "rename"), 0);
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

} // namespace
#endif
