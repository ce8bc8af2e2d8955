// qzpc's option tables: the values a command reads, the help laid out from the same table, and
// every default the help shows being the one the command uses.
#include "Command.h"
#include "CommandLine.h"
#include "RunTool.h"
#include "common/TestDirectory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qzpc::Arguments;
using qzpc::CommandOption;
using qztest::runQzpc;

const std::vector<CommandOption> kOptions = {
    {"--size", "N", "how many (default)", "7"},
    {"--name", "TEXT", "a name"},
    {"--quiet", nullptr, "say less"},
    {"--output", "OUT", "where to write", "", "-o"},
};

TEST(QzpcCommandOptions, ValuesComeFromTheCommandLineElseFromTheDefault) {
    const Arguments none = qzpc::parseArguments({"file"}, kOptions);
    EXPECT_EQ(none.positional, std::vector<std::string>{"file"});
    EXPECT_FALSE(none.has("--size"));
    EXPECT_EQ(none.value("--size"), "7");
    EXPECT_EQ(none.value("--name"), std::nullopt);
    EXPECT_FALSE(none.has("--quiet"));

    const Arguments given =
        qzpc::parseArguments({"--size=9", "-o", "out", "--quiet", "--name", "x"}, kOptions);
    EXPECT_TRUE(given.has("--size"));
    EXPECT_EQ(given.value("--size"), "9");
    EXPECT_TRUE(given.has("--output"));
    EXPECT_EQ(given.value("--output"), "out");
    EXPECT_TRUE(given.has("--quiet"));
    EXPECT_EQ(given.value("--quiet"), std::nullopt);
    EXPECT_EQ(given.value("--name"), "x");

    // A default counts as no value given: the option may still be given once.
    EXPECT_THROW(qzpc::parseArguments({"--size", "1", "--size", "2"}, kOptions), qzpc::UsageError);
    EXPECT_EQ(qzpc::parseArguments({"--size", "1"}, kOptions).value("--size"), "1");
}

int noBody(const Arguments&) { return 0; }

qzpc::Command demoCommand(std::vector<CommandOption> options, std::size_t column) {
    return {"demo", "", "usage: demo FILE\n", std::move(options), column, "Exit.\n", noBody};
}

TEST(QzpcCommandHelp, OptionsAreLaidOutAtTheColumnWithTheirDefaults) {
    std::vector<CommandOption> options = kOptions;
    options.push_back({"--long", nullptr, "one line\nand the next (default) here", "z"});
    EXPECT_EQ(qzpc::helpText(demoCommand(options, 21)),
              "usage: demo FILE\n"
              "\n"
              "  --size N           how many (default 7)\n"
              "  --name TEXT        a name\n"
              "  --quiet            say less\n"
              "  -o, --output OUT   where to write\n"
              "  --long             one line\n"
              "                     and the next (default z) here\n"
              "\n"
              "Exit.\n");
    EXPECT_EQ(qzpc::helpText(demoCommand({}, 0)), "usage: demo FILE\n\nExit.\n");
}

// A table whose help would hide a default, show one that is not there, or run an option into
// its help is refused when the help is laid out.
TEST(QzpcCommandHelp, ATableThatTheHelpCannotShowIsRefused) {
    const std::vector<std::vector<CommandOption>> faulty = {
        {{"--size", "N", "how many (default)"}},
        {{"--size", "N", "how many", "7"}},
        {{"--output", "OUT", "where to write", "", "-o"}},
    };
    for (const std::vector<CommandOption>& options : faulty)
        EXPECT_THROW(qzpc::helpText(demoCommand(options, 18)), std::logic_error) << options[0].help;
}

// Left out, each option that the help gives a default acts as that default given.
TEST(QzpcCommandOptions, EachDefaultTheHelpShowsIsTheOneTheCommandUses) {
    qztest::TestDirectory dir;
    const std::string wave = qztest::exampleFile("wave.qzpc");
    const std::string query = "1,1,0.23,0,0,1\n2,2,0\n";
    const std::vector<std::vector<std::string>> lookups[] = {
        {{"nearest", wave, "--queries", "-", "--max-distance", "0.4"}, {"--tolerance", "1"}},
        {{"filter", wave, "--queries", "-", "--radius", "0.4"}, {"--tolerance", "1"}},
        {{"filter", wave, "--queries", "-", "--radius", "0.4"}, {"--falloff", "1"}},
    };
    for (const auto& lookup : lookups) {
        std::vector<std::string> explicitArgs = lookup[0];
        explicitArgs.insert(explicitArgs.end(), lookup[1].begin(), lookup[1].end());
        const qztest::RunResult left = runQzpc(lookup[0], {"", query, ""});
        const qztest::RunResult given = runQzpc(explicitArgs, {"", query, ""});
        ASSERT_EQ(left.exitCode, 0) << left.err;
        EXPECT_EQ(left.out, given.out) << lookup[1][0];
    }

    // The picture and the page, with their options left out and given as the help says.
    const std::vector<std::vector<std::string>> views[] = {
        {{"a.png", "b.png"}, {"--axis", "z", "--size", "512,512"}},
        {{"a.html", "b.html"}, {"--max-points", "2000000", "--value", "0"}},
    };
    for (const auto& view : views) {
        ASSERT_EQ(runQzpc({"view", wave, "-o", dir.file(view[0][0])}).exitCode, 0);
        std::vector<std::string> explicitArgs = {"view", wave, "-o", dir.file(view[0][1])};
        explicitArgs.insert(explicitArgs.end(), view[1].begin(), view[1].end());
        ASSERT_EQ(runQzpc(explicitArgs).exitCode, 0);
        EXPECT_EQ(qztest::readWholeFile(dir.file(view[0][0])),
                  qztest::readWholeFile(dir.file(view[0][1])))
            << view[0][0];
    }
}

} // namespace
