/*
 * Puts together the help text of a command from its description, its options and its exit status
 * note. Each option becomes a label padded to a common column, with its help beside it. An option
 * table that contradicts itself throws std::logic_error, since that is a mistake in the program
 * and not in its input.
 */
#include "Command.h"

#include <stdexcept>

namespace qzpc {

namespace {

const std::string kDefaultMark = "(default)";

// "  -o, --output OUT   the help", its further lines indented to the column.
std::string optionLines(const CommandOption& option, std::size_t column) {
    std::string label = "  ";
    if (option.alias) label += std::string(option.alias) + ", ";
    label += option.name;
    if (option.valueName) label += std::string(" ") + option.valueName;
    // Equality is refused too: the padding below needs at least one space between label and help.
    if (label.size() >= column)
        throw std::logic_error(std::string(option.name) + " reaches past the help column");

    // The default where the help shows it.
    std::string help = option.help;
    const std::size_t mark = help.find(kDefaultMark);
    // True when exactly one of the two is there or missing on its own: a mark without a default
    // value, or a default value the help never shows.
    if ((mark != std::string::npos) == option.defaultValue.empty())
        throw std::logic_error(std::string(option.name) + ": a default and its mark go together");
    if (mark != std::string::npos)
        help.replace(mark, kDefaultMark.size(), "(default " + option.defaultValue + ")");

    std::string lines = label + std::string(column - label.size(), ' ');
    for (const char c : help) {
        lines += c;
        // Further help lines start at the column of the first, so the help text itself must not
        // carry the indentation.
        if (c == '\n') lines += std::string(column, ' ');
    }
    return lines + "\n";
}

} // namespace

std::string helpText(const Command& command) {
    std::string text = std::string(command.description) + "\n";
    for (const CommandOption& option : command.options)
        text += optionLines(option, command.optionColumn);
    if (!command.options.empty()) text += "\n";
    return text + command.exitStatus;
}

} // namespace qzpc
