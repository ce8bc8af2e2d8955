// Every file qzpc reads (cloud files, PLY files, query files) must be a regular file: a FIFO, a
// socket, a device, a directory or a file of a pseudo file system is refused at once, without an
// open or a read that could block. Each
// run has a watchdog, so that a tool that blocks fails here instead of hanging the suite.
#include "RunTool.h"
#include "common/TestDirectory.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct SpecialFile {
    std::string path;
    std::string kind; // as the message names it
};

// A FIFO under both kinds of cloud name and a PLY name, a socket, a directory and a device.
std::vector<SpecialFile> specialFiles(const qztest::TestDirectory& dir) {
    std::vector<SpecialFile> files;
    for (const char* name : {"pipe.qzpc", "pipe.xml", "pipe.ply", "pipe.csv"}) {
        const std::string path = dir.file(name);
        if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path;
        files.push_back({path, "a FIFO (named pipe)"});
    }
    const std::string socketPath = dir.file("sock.qzpc");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "socket " << socketPath;
    if (fd >= 0) close(fd);
    files.push_back({socketPath, "a socket"});
    files.push_back({dir.path().string(), "a directory"});
    files.push_back({dir.file("folder.xml"), "a directory"});
    mkdir(dir.file("folder.xml").c_str(), 0700);
    files.push_back({"/dev/null", "a character device"});
    // Files of pseudo file systems, by their own names and under cloud, PLY and query names.
    files.push_back({"/proc/self/status", "a file of the procfs pseudo file system"});
    for (const char* name : {"proc.xml", "proc.ply", "proc.csv"}) {
        symlink("/proc/self/status", dir.file(name).c_str());
        files.push_back({dir.file(name), "a file of the procfs pseudo file system"});
    }
    if (access("/sys/kernel/address_bits", R_OK) == 0)
        files.push_back({"/sys/kernel/address_bits", "a file of the sysfs pseudo file system"});
    return files;
}

std::string refusal(const std::string& command, const SpecialFile& file) {
    return "qzpc " + command + ": " + file.path + ": is " + file.kind +
           ", not a regular file; qzpc reads regular files only\n";
}

TEST(QzpcInputPaths, AnInputThatIsNoRegularFileIsRefusedAtOnce) {
    qztest::TestDirectory dir;
    const std::string wave = qztest::exampleFile("wave.qzpc");
    qztest::RunOptions options;
    options.timeoutSeconds = 20;
    for (const SpecialFile& file : specialFiles(dir)) {
        // The file as the cloud of every command, as the PLY input of convert and as the
        // query file of a batch.
        const std::vector<std::vector<std::string>> runs = {
            {"info", file.path},
            {"info", file.path, "--json"},
            {"check", file.path},
            {"nearest", file.path, "--at", "0,0,0"},
            {"filter", file.path, "--at", "0,0,0", "--radius", "1"},
            {"view", file.path, "-o", dir.file("out.png")},
            {"convert", file.path, dir.file("out.qzpc")},
            {"nearest", wave, "--queries", file.path},
            {"filter", wave, "--radius", "1", "--queries", file.path, "--threads", "3"},
        };
        for (const std::vector<std::string>& args : runs) {
            std::vector<std::string> command = args;
            if (file.path.size() > 4 && file.path.substr(file.path.size() - 4) == ".ply" &&
                args[0] == "convert")
                command.insert(command.end(), {"--values", "v"});
            const qztest::RunResult r = qztest::runQzpc(command, options);
            ASSERT_FALSE(r.timedOut) << args[0] << " " << file.path << " blocked";
            EXPECT_EQ(r.exitCode, 1) << args[0] << " " << file.path << "\n" << r.err;
            EXPECT_EQ(r.err, refusal(args[0], file)) << args[0] << " " << file.path;
            EXPECT_EQ(r.out, "") << args[0] << " " << file.path;
        }
    }
    EXPECT_FALSE(std::ifstream(dir.file("out.png")).good());
    EXPECT_FALSE(std::ifstream(dir.file("out.qzpc")).good());
}

// Standard input stays a query source, whatever it is: here a pipe from the shell.
TEST(QzpcInputPaths, StandardInputStillGivesTheQueries) {
    qztest::RunOptions options;
    options.timeoutSeconds = 20;
    const qztest::RunResult r = qztest::runProgram(
        {"/bin/sh", "-c",
         "printf '1,1,0.23\\n' | '" + std::string(QZPC_BINARY) + "' nearest '" +
             qztest::exampleFile("wave.qzpc") + "' --queries - --max-distance 0.2"},
        options);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "x,y,z,found,v0,v1,v2\n1,1,0.23,1,0.244897962,0.244897962,0.731380284\n");
}

} // namespace
