// Runs every command that README.md and the pages of docs/ show and compares what it prints with
// what the page says, and checks that the pages' links lead somewhere.
//
// The pages are read in order: README.md, then docs/*.md by name. A ```console block is a
// session: "$ " lines are commands, run by /bin/sh in one scratch directory shared by all pages
// (holding a copy of examples/data) with the built qzpc first on the PATH; the lines after a
// command are its standard output, and it must exit 0. A block whose info string names a file
// after the language (```xml small.xml) is written to that file before any command runs, so
// that every page may use it.
#include "RunTool.h"
#include "common/TestDirectory.h"
#include "support/MessageLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Block {
    std::string language;
    std::string fileName;
    std::vector<std::string> lines;
    std::size_t line = 0; // where it starts in its page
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

// A page of the documentation: its name relative to the source tree, its text and its blocks.
struct Page {
    std::string name;
    std::string text;
    std::vector<Block> blocks;
};

// README.md, then docs/*.md in name order.
std::vector<Page> documentationPages() {
    const fs::path root(QZ_SOURCE_DIR);
    std::vector<std::string> names = {"README.md"};
    std::vector<std::string> reference;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "docs"))
        if (entry.path().extension() == ".md")
            reference.push_back("docs/" + entry.path().filename().string());
    std::sort(reference.begin(), reference.end());
    names.insert(names.end(), reference.begin(), reference.end());

    std::vector<Page> pages;
    for (const std::string& name : names) {
        Page page{name, qztest::readWholeFile((root / name).string()), {}};
        page.blocks = fencedBlocks(page.text);
        pages.push_back(std::move(page));
    }
    return pages;
}

struct Command {
    std::string text;
    std::string expected;
    std::size_t line;
};

std::vector<Command> sessionCommands(const std::string& page, const Block& block) {
    std::vector<Command> commands;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        const std::string& line = block.lines[i];
        if (line.rfind("$ ", 0) == 0) {
            commands.push_back({line.substr(2), "", block.line + 1 + i});
        } else if (!commands.empty()) {
            commands.back().expected += line + "\n";
        } else {
            ADD_FAILURE() << page << " line " << block.line + 1 + i << ": output before a command";
        }
    }
    return commands;
}

TEST(Readme, EveryShownCommandRunsAndPrintsWhatThePageSays) {
    const std::vector<Page> pages = documentationPages();
    ASSERT_FALSE(pages.front().text.empty()) << "README.md";
    ASSERT_GT(pages.size(), 1u) << "no page in docs/";

    // The scratch directory: the example clouds, and the files the pages spell out.
    qztest::TestDirectory dir;
    fs::create_directories(dir.path() / "examples" / "data");
    for (const char* name : {"wave.qzpc", "wave.xml"})
        fs::copy_file(qztest::exampleFile(name), dir.path() / "examples" / "data" / name);
    for (const Page& page : pages)
        for (const Block& block : page.blocks) {
            if (block.fileName.empty()) continue;
            std::ofstream out(dir.file(block.fileName), std::ios::binary);
            for (const std::string& line : block.lines)
                out << line << "\n";
        }

    // Every session of every page in order, in the same directory.
    const std::string toolDirectory = fs::path(QZPC_BINARY).parent_path().string();
    std::vector<std::string> commandsRun;
    for (const Page& page : pages)
        for (const Block& block : page.blocks) {
            if (block.language != "console") {
                // Commands of the tool belong in sessions, where they are run.
                for (const std::string& line : block.lines)
                    EXPECT_EQ(line.find("qzpc "), std::string::npos)
                        << page.name << " line " << block.line
                        << ": a qzpc command outside a console block";
                continue;
            }
            for (const Command& command : sessionCommands(page.name, block)) {
                const qztest::RunResult r = qztest::runProgram(
                    {"/bin/sh", "-c", command.text}, {dir.path().string(), "", toolDirectory});
                EXPECT_EQ(r.exitCode, 0)
                    << page.name << " line " << command.line << ": " << command.text << "\n"
                    << r.err;
                EXPECT_EQ(r.out, command.expected)
                    << page.name << " line " << command.line << ": " << command.text;
                commandsRun.push_back(command.text);
            }
        }
    // The reference shows the help of every subcommand.
    for (const char* name : {"info", "check", "nearest", "filter", "convert", "view"}) {
        const std::string help = std::string("qzpc ") + name + " --help";
        EXPECT_NE(std::find(commandsRun.begin(), commandsRun.end(), help), commandsRun.end())
            << "no page shows " << help;
    }
}

// The anchor GitHub gives a heading: lower case, spaces to hyphens, other punctuation dropped.
std::string headingAnchor(const std::string& heading) {
    std::string anchor;
    for (const char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c == ' ' || c == '-')
            anchor += '-';
        else if (c == '_')
            anchor += '_';
    }
    return anchor;
}

// The anchors of a page's headings, outside code blocks.
std::vector<std::string> headingAnchors(const std::string& text) {
    std::vector<std::string> anchors;
    std::istringstream in(text);
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) inBlock = !inBlock;
        if (inBlock || line.empty() || line[0] != '#') continue;
        const std::size_t start = line.find_first_not_of('#');
        if (start == std::string::npos || line[start] != ' ') continue;
        anchors.push_back(headingAnchor(line.substr(start + 1)));
    }
    return anchors;
}

TEST(Readme, EveryLinkOfThePagesLeadsToAFileOfTheTreeAndAHeadingOfIt) {
    const std::vector<Page> pages = documentationPages();
    const fs::path root(QZ_SOURCE_DIR);
    std::size_t links = 0;
    for (const Page& page : pages) {
        const fs::path folder = (root / page.name).parent_path();
        // Links written as ](target); targets with a scheme lead outside the tree.
        for (std::size_t at = page.text.find("]("); at != std::string::npos;
             at = page.text.find("](", at + 2)) {
            const std::size_t end = page.text.find(')', at + 2);
            ASSERT_NE(end, std::string::npos) << page.name << ": a link that is not closed";
            const std::string target = page.text.substr(at + 2, end - at - 2);
            if (target.find("://") != std::string::npos) continue;
            const std::size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            const fs::path path = file.empty() ? root / page.name : folder / file;
            ++links;
            EXPECT_TRUE(fs::exists(path)) << page.name << ": the link " << target;
            if (hash == std::string::npos || !fs::is_regular_file(path)) continue;
            const std::vector<std::string> anchors =
                headingAnchors(qztest::readWholeFile(path.string()));
            EXPECT_NE(std::find(anchors.begin(), anchors.end(), target.substr(hash + 1)),
                      anchors.end())
                << page.name << ": the link " << target << " names no heading";
        }
    }
    EXPECT_GT(links, 0u);
}

// A virtual environment that the pages' ```sh commands make in the tree is ignored by git, and
// the tree keeps no benchmark results: the benchmark writes them under build/.
TEST(Readme, WhatThePagesCommandsLeaveInTheTreeIsIgnoredAndNoResultsAreKept) {
    const fs::path root(QZ_SOURCE_DIR);
    const std::vector<std::string> ignored =
        qztest::linesOf(qztest::readWholeFile((root / ".gitignore").string()));
    std::size_t environments = 0;
    for (const Page& page : documentationPages()) {
        for (const Block& block : page.blocks) {
            if (block.language != "sh") continue;
            for (const std::string& line : block.lines) {
                // "python3 -m venv [options] NAME": NAME is the last word.
                if (line.find(" -m venv ") == std::string::npos) continue;
                const std::string name = line.substr(line.find_last_of(' ') + 1);
                ++environments;
                EXPECT_NE(std::find(ignored.begin(), ignored.end(), name + "/"), ignored.end())
                    << page.name << ": " << line;
            }
        }
    }
    EXPECT_GT(environments, 0u);
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find("results.json"), std::string::npos)
            << entry.path();
}

// Every log line the page shows with a level starts with that level's prefix as the library
// writes it, so that it can be copied into a search.
TEST(Readme, LogMessagesPageShowsTheLibrarysOwnLevelPrefixes) {
    const std::string page =
        qztest::readWholeFile(std::string(QZ_SOURCE_DIR) + "/docs/log-messages.md");
    ASSERT_FALSE(page.empty());
    std::vector<std::string> prefixes;
    for (const qz::LogLevel level :
         {qz::Debug, qz::Verbose, qz::Progress, qz::Warning, qz::Info, qz::Bench, qz::Error})
        prefixes.push_back(qz::levelPrefix(level));
    std::size_t shown = 0;
    // Code spans that start with "[": the lines with a level.
    for (std::size_t open = page.find("`["); open != std::string::npos;
         open = page.find("`[", open + 1)) {
        const std::size_t close = page.find('`', open + 1);
        ASSERT_NE(close, std::string::npos);
        const std::string span = page.substr(open + 1, close - open - 1);
        const bool known = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
            return span.compare(0, p.size(), p) == 0;
        });
        EXPECT_TRUE(known) << "docs/log-messages.md: `" << span << "`";
        ++shown;
        open = close;
    }
    EXPECT_GT(shown, 20u);
}

} // namespace
