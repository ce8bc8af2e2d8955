#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace qztest {

struct RunResult {
    int exitCode = -1; // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string directory;  // working directory; empty: the test's own
    std::string input;      // standard input
    std::string pathPrefix; // put before PATH
};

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
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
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
