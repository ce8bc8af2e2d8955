// Runs every command the README shows and compares what it prints with what the README says.
//
// In README.md, a ```console block is a session: "$ " lines are commands, run by /bin/sh in one
// scratch directory (holding a copy of examples/data) with the built qzpc first on the PATH;
// the lines after a command are its standard output, and it must exit 0. A block whose info
// string names a file after the language (```xml small.xml) is written to that file first.
#include "RunTool.h"
#include "common/TestDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Block {
    std::string language;
    std::string fileName;
    std::vector<std::string> lines;
    std::size_t line = 0; // where it starts in the README
};

std::vector<Block> fencedBlocks(const std::string& text) {
    std::vector<Block> blocks;
    std::istringstream in(text);
    std::string line;
    Block* open = nullptr;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.rfind("```", 0) == 0) {
            if (open) {
                open = nullptr;
                continue;
            }
            std::istringstream info(line.substr(3));
            Block block;
            info >> block.language >> block.fileName;
            block.line = number;
            blocks.push_back(block);
            open = &blocks.back();
            continue;
        }
        if (open) open->lines.push_back(line);
    }
    return blocks;
}

struct Command {
    std::string text;
    std::string expected;
    std::size_t line;
};

std::vector<Command> sessionCommands(const Block& block) {
    std::vector<Command> commands;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const std::string& line = block.lines[i];
        if (line.rfind("$ ", 0) == 0) {
            commands.push_back({line.substr(2), "", block.line + 1 + i});
        } else if (!commands.empty()) {
            commands.back().expected += line + "\n";
        } else {
            ADD_FAILURE() << "README line " << block.line + 1 + i << ": output before a command";
        }
    }
    return commands;
}

TEST(Readme, EveryShownCommandRunsAndPrintsWhatTheReadmeSays) {
    const std::string readme = qztest::readWholeFile(std::string(QZ_SOURCE_DIR) + "/README.md");
    ASSERT_FALSE(readme.empty());
    const std::vector<Block> blocks = fencedBlocks(readme);

    // The scratch directory: the example clouds, and the files the README spells out.
    qztest::TestDirectory dir;
    std::filesystem::create_directories(dir.path() / "examples" / "data");
    for (const char* name : {"wave.qzpc", "wave.xml"})
        std::filesystem::copy_file(qztest::exampleFile(name),
                                   dir.path() / "examples" / "data" / name);
    for (const Block& block : blocks) {
        if (block.fileName.empty()) continue;
        std::ofstream out(dir.file(block.fileName), std::ios::binary);
        for (const std::string& line : block.lines)
            out << line << "\n";
    }

    // Every session in order, in the same directory.
    const std::string toolDirectory = std::filesystem::path(QZPC_BINARY).parent_path().string();
    std::vector<std::string> commandsRun;
    for (const Block& block : blocks) {
        if (block.language != "console") {
            // Commands of the tool belong in sessions, where they are run.
            for (const std::string& line : block.lines)
                EXPECT_EQ(line.find("qzpc "), std::string::npos)
                    << "README line " << block.line << ": a qzpc command outside a console block";
            continue;
        }
        for (const Command& command : sessionCommands(block)) {
            const qztest::RunResult r = qztest::runProgram(
                {"/bin/sh", "-c", command.text}, {dir.path().string(), "", toolDirectory});
            EXPECT_EQ(r.exitCode, 0)
                << "README line " << command.line << ": " << command.text << "\n"
                << r.err;
            EXPECT_EQ(r.out, command.expected)
                << "README line " << command.line << ": " << command.text;
            commandsRun.push_back(command.text);
        }
    }
    // The reference shows the help of every subcommand.
    for (const char* name : {"info", "check", "nearest", "filter", "convert", "view"}) {
        const std::string help = std::string("qzpc ") + name + " --help";
        EXPECT_NE(std::find(commandsRun.begin(), commandsRun.end(), help), commandsRun.end())
            << "the README shows no " << help;
    }
}

} // namespace
