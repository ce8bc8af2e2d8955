// Paths that name anything but a regular file: loading fails at once, as for a file that cannot
// be opened, in both encodings and for XInclude'd resources. Opening a FIFO for reading would
// wait for a writer for ever, so every load here runs under a watchdog.
#include "QZPointCloudLib.h"

#include "common/TestDirectory.h"
#include "common/Watchdog.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string binaryFailure(const std::string& path) {
    return "[ERROR]    Could not open file " + path +
           " for reading!\nFailed to read header from "
           "file " +
           path + "\n";
}

std::string xmlFailure(const std::string& path) {
    return "[ERROR]    Error opening file in xmlsource\n" + binaryFailure(path);
}

std::string includeFailure(const std::string& path) {
    return "[ERROR]    XInclude processing failed\n" + binaryFailure(path);
}

// A load that must fail: its output, and that it returned null.
std::string failingLoad(const std::string& path) {
    QZCloud* cloud = nullptr;
    const std::string out = qzpc::captureOutput([&] { cloud = QZCreateCloud(path.c_str()); });
    EXPECT_EQ(cloud, nullptr) << path;
    QZDestroyCloud(cloud);
    return out;
}

class NonRegularPaths : public testing::Test {
protected:
    // What the paths below name, made in the test directory.
    enum class Kind { Directory, Fifo, Socket, CharacterDevice };

    // Makes `name` a path of the kind; false where this system cannot make one.
    bool make(Kind kind, const std::string& name) {
        const std::string path = dir.file(name);
        switch (kind) {
        case Kind::Directory:
            return fs::create_directory(path);
#if !defined(_WIN32)
        case Kind::Fifo:
            return mkfifo(path.c_str(), 0600) == 0;
        case Kind::Socket: {
            const int s = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (s < 0 || path.size() >= sizeof address.sun_path) return false;
            path.copy(address.sun_path, path.size());
            const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            sockets.push_back(s);
            return bound;
        }
        case Kind::CharacterDevice:
            fs::create_symlink("/dev/null", path);
            return true;
#endif
        default:
            return false;
        }
    }

    ~NonRegularPaths() override {
#if !defined(_WIN32)
        for (int s : sockets)
            close(s);
#endif
    }

    qztest::TestDirectory dir;
    std::vector<int> sockets;
};

TEST_F(NonRegularPaths, LoadingFailsAtOnceAsForAFileThatDoesNotOpen) {
    const struct {
        Kind kind;
        const char* name;
    } cases[] = {{Kind::Directory, "directory.qzpc"},
                 {Kind::Directory, "directory.xml"},
                 {Kind::Fifo, "fifo.qzpc"},
                 {Kind::Fifo, "fifo.xml"},
                 {Kind::Socket, "socket.qzpc"},
                 {Kind::Socket, "socket.xml"},
                 {Kind::CharacterDevice, "device.qzpc"},
                 {Kind::CharacterDevice, "device.xml"}};
    const qztest::Watchdog watchdog(std::chrono::seconds(30));
    int made = 0;
    for (const auto& c : cases) {
        if (!make(c.kind, c.name)) continue;
        ++made;
        const std::string path = dir.file(c.name);
        const bool xml = fs::path(path).extension() == ".xml";
        EXPECT_EQ(failingLoad(path), xml ? xmlFailure(path) : binaryFailure(path)) << c.name;
    }
#if defined(_WIN32)
    EXPECT_EQ(made, 2);
#else
    EXPECT_EQ(made, 8);
    // A character device by its own name, for the binary reader.
    EXPECT_EQ(failingLoad("/dev/null"), binaryFailure("/dev/null"));
#endif
}

#if defined(_WIN32)
// The reserved device names open a device, never a file on disk.
TEST_F(NonRegularPaths, AReservedDeviceNameFailsAsAFileThatDoesNotOpen) {
    const qztest::Watchdog watchdog(std::chrono::seconds(30));
    EXPECT_EQ(failingLoad("NUL"), binaryFailure("NUL"));
}
#endif

// An inclusion of anything but a regular file fails the XInclude processing, for an XML and a
// text inclusion alike.
TEST_F(NonRegularPaths, AnInclusionOfOneFailsTheXIncludeProcessing) {
    const struct {
        Kind kind;
        const char* target;
    } cases[] = {{Kind::Directory, "included_directory"},
                 {Kind::Fifo, "included_fifo"},
                 {Kind::Socket, "included_socket"},
                 {Kind::CharacterDevice, "included_device"}};
    const qztest::Watchdog watchdog(std::chrono::seconds(30));
    for (const auto& c : cases) {
        if (!make(c.kind, c.target)) continue;
        for (const char* parse : {"xml", "text"}) {
            SCOPED_TRACE(std::string(c.target) + " as " + parse);
            const std::string path = dir.file(std::string(c.target) + "_" + parse + ".xml");
            qzwrite::writeFile(path, std::string("<r xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
                                                 "<header><typeId>7</typeId><description>"
                                                 "<xi:include href=\"") +
                                         c.target + "\" parse=\"" + parse +
                                         "\"/></description></header></r>");
            EXPECT_EQ(failingLoad(path), includeFailure(path));
        }
    }
}

#if defined(__linux__)
// Files of pseudo file systems are regular files to stat, but the kernel makes them up as they
// are read, and a read may wait for ever (/proc/kmsg): refused like the paths above, by their
// own names, under a name ending in .xml, and as inclusions.
TEST_F(NonRegularPaths, AFileOfAPseudoFileSystemIsRefusedAsAFileThatDoesNotOpen) {
    const qztest::Watchdog watchdog(std::chrono::seconds(30));
    std::vector<std::string> pseudo = {"/proc/self/status"};
    if (fs::exists("/sys/kernel/address_bits")) pseudo.push_back("/sys/kernel/address_bits");
    for (const std::string& target : pseudo) {
        SCOPED_TRACE(target);
        EXPECT_EQ(failingLoad(target), binaryFailure(target));
        const std::string named = dir.file(fs::path(target).filename().string() + ".xml");
        fs::create_symlink(target, named);
        EXPECT_EQ(failingLoad(named), xmlFailure(named));
        const std::string including = dir.file(fs::path(target).filename().string() + "_text.xml");
        qzwrite::writeFile(including,
                           "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><header><typeId>7"
                           "</typeId><description><xi:include href=\"" +
                               target + "\" parse=\"text\"/></description></header></r>");
        EXPECT_EQ(failingLoad(including), includeFailure(including));
    }
}
#endif

// The same file, regular, loads: the refusals above are for what the paths name.
TEST_F(NonRegularPaths, ARegularFileOfTheSameNameLoads) {
    for (const char* name : {"fifo.qzpc", "fifo.xml"}) {
        const std::string path = dir.file(name);
        qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(2);
        cloud.samples.resize(1);
        cloud.samples[0].values = {1.0f, 2.0f};
        qzwrite::writeCloud(path, cloud);
        QZCloud* loaded = nullptr;
        qzpc::captureOutput([&] { loaded = QZCreateCloud(path.c_str()); });
        EXPECT_NE(loaded, nullptr) << name;
        EXPECT_EQ(QZGetPointValueSize(loaded), 2) << name;
        QZDestroyCloud(loaded);
    }
}

} // namespace
