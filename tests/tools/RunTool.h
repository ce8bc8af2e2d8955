#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qztest {

struct RunResult {
    int exitCode = -1; // -1 when the program did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Exit code of a child that could not give up the file access override of root.
constexpr int kNoCapabilityDrop = 125;

struct RunOptions {
    std::string directory;  // working directory; empty: the test's own
    std::string input;      // standard input
    std::string pathPrefix; // put before PATH
    // The watchdog: a program still running after this long is killed, so that a program
    // that blocks fails its test instead of hanging the suite.
    int timeoutSeconds = 120;
    // Run without root's power to read any file, so that file permissions hold for it too.
    bool obeyFilePermissions = false;
};

// Gives up, for this process and what it runs, root's power to pass over file permissions.
inline bool dropFileAccessOverride() {
    if (geteuid() != 0) return true;
    return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
           prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a program with standard input, output and error in files beside each other, so that
// nothing can block however much it writes.
inline RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    char pattern[] = "/tmp/qzpc-run-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    std::ofstream(in, std::ios::binary) << options.input;

    const pid_t pid = fork();
    if (pid == 0) {
        const int fdIn = open(in.c_str(), O_RDONLY);
        const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0) _exit(126);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        if (options.obeyFilePermissions && !dropFileAccessOverride()) _exit(kNoCapabilityDrop);
        if (!options.pathPrefix.empty()) {
            const char* path = std::getenv("PATH");
            const std::string joined = options.pathPrefix + ":" + (path ? path : "/usr/bin:/bin");
            setenv("PATH", joined.c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    pid_t waited = 0;
    while (pid > 0 && (waited = waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waited = waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (waited == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = readWholeFile(out);
    result.err = readWholeFile(err);
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(dir.c_str());
    return result;
}

// Runs the built qzpc with the given arguments.
inline RunResult runQzpc(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> argv = {QZPC_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, options);
}

inline std::string exampleFile(const std::string& name) {
    return std::string(QZ_SOURCE_DIR) + "/examples/data/" + name;
}

// Splits text into lines (without their newlines).
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace qztest
