/*
 * Runs one subcommand: run() finds it by the first word, has parseArguments check the other words
 * against its options, calls its body and turns a standard exception into a message on standard
 * error and an exit code. Bodies can therefore report trouble by throwing. One list of commands
 * serves both the lookup and the overview, so a subcommand added to it appears in both.
 */
#include "Commands.h"

#include "CommandLine.h"
#include "PrintableText.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace qzpc {

namespace {

// The subcommands in the order the overview lists them.
const std::vector<const Command*>& commands() {
    // The list keeps addresses, so each function named here must return a reference to an object
    // that lives on, such as a function-local static.
    static const std::vector<const Command*> list = {&infoCommand(),    &checkCommand(),
                                                     &nearestCommand(), &filterCommand(),
                                                     &convertCommand(), &viewCommand()};
    return list;
}

void printOverview(std::FILE* out) {
    std::fprintf(out, "usage: qzpc COMMAND [ARGS...]\n\nLooks into, checks, queries, converts "
                      "and draws QZ point cloud files.\n\n");
    // The column is nine wide: a name of nine letters or more would run into its summary.
    for (const Command* command : commands())
        std::fprintf(out, "  %-9s%s\n", command->name, command->summary);
    std::fprintf(out, "\nqzpc COMMAND --help describes one command, qzpc --version the "
                      "library's version.\n");
}

// This looks at the raw words before parseArguments does, so help appears even when the other
// arguments are wrong or incomplete. After "--" the same words are ordinary arguments.
bool wantsHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

} // namespace

int run(int argc, char** argv) {
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty()) {
        printOverview(stderr);
        return kExitUsage;
    }
    if (all[0] == "--help" || all[0] == "-h" || all[0] == "help") {
        printOverview(stdout);
        return kExitOk;
    }
    if (all[0] == "--version") {
        std::printf("qzpc (QZPointCloudLib) %s\n", QZ_LIBRARY_VERSION);
        return kExitOk;
    }
    for (const Command* listed : commands()) {
        const Command& command = *listed;
        if (all[0] != command.name) continue;
        const std::vector<std::string> args(all.begin() + 1, all.end());
        if (wantsHelp(args)) {
            std::fputs(helpText(command).c_str(), stdout);
            return kExitOk;
        }
        try {
            // Parsing happens inside the try block so that its UsageError is reported just like
            // one from the body.
            return command.body(parseArguments(args, command.options));
        } catch (const UsageError& e) {
            // Results already printed are flushed first, so that they come before the message when
            // both streams go to the same place.
            std::fflush(stdout);
            std::fprintf(stderr, "qzpc %s: %s\n(qzpc %s --help tells more)\n", command.name,
                         printable(e.what()).c_str(), command.name);
            return kExitUsage;
        } catch (const Failure& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "qzpc %s: %s\n", command.name, printable(e.what()).c_str());
            return kExitFailed;
        } catch (const std::bad_alloc&) {
            // This handler has to stand before the one for std::exception, its base class, which
            // would otherwise take the error.
            std::fflush(stdout);
            std::fprintf(stderr, "qzpc %s: out of memory\n", command.name);
            return kExitFailed;
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "qzpc %s: %s\n", command.name, printable(e.what()).c_str());
            return kExitFailed;
        }
    }
    std::fprintf(stderr, "qzpc: unknown command %s\n\n", printable(all[0]).c_str());
    printOverview(stderr);
    return kExitUsage;
}

} // namespace qzpc
