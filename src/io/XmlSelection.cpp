/*
 * Turns a pointer into a selection and then decides at each start tag, without looking ahead,
 * whether that element begins a selected subtree. The decision rests on two arrays indexed by
 * depth: how many siblings have been seen and whether the path down to there matches. They hold
 * only if start tags are told in document order and the ends are told through leave. One object
 * therefore serves one pass over one document.
 */
#include "io/XmlSelection.h"

#include <cctype>

namespace qz {

namespace {

bool isNameText(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '(' || c == ')' ||
            c == '[' || c == ']' || c == '@' || c == '=' || c == '\'' || c == '"')
            return false;
    return true;
}

// "/1/2/3" into its numbers; false for anything else.
bool parseSequence(std::string_view text, std::vector<std::uint32_t>& sequence) {
    while (!text.empty()) {
        if (text[0] != '/') return false;
        text.remove_prefix(1);
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
            value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
            // Checked after each digit, so the 64-bit value cannot overflow before it is refused.
            if (value > 0xFFFFFFFFu) return false;
            ++digits;
        }
        // Positions count from 1, so "/0" is refused, and so are "//2" and "/1/", which lack a
        // number.
        if (digits == 0 || value == 0) return false;
        sequence.push_back(static_cast<std::uint32_t>(value));
        text.remove_prefix(digits);
    }
    return true;
}

} // namespace

bool XmlSelection::fromPointer(std::string_view pointer, XmlSelection& selection) {
    selection = XmlSelection();
    // A bare name: the element whose xml:id it is.
    if (isNameText(pointer)) {
        selection.kind = Kind::Id;
        selection.id = std::string(pointer);
        return true;
    }
    // Takes what stands between the scheme's parentheses: "element(/1/2)" has 13 characters, so
    // the body is the 13 - 7 - 2 = 4 from position 8, "/1/2".
    auto scheme = [&](std::string_view name, std::string_view& body) {
        if (pointer.size() < name.size() + 2 || pointer.substr(0, name.size()) != name ||
            pointer[name.size()] != '(' || pointer.back() != ')')
            return false;
        body = pointer.substr(name.size() + 1, pointer.size() - name.size() - 2);
        return true;
    };
    std::string_view body;
    if (scheme("element", body)) {
        selection.kind = Kind::ChildSequence;
        const std::size_t slash = body.find('/');
        // A body that does not start with a slash names an anchor first: "intro/2" gives the id
        // "intro" and the sequence "/2".
        if (slash != 0) {
            const std::string_view name = body.substr(0, slash);
            if (!isNameText(name)) return false;
            selection.id = std::string(name);
            body = slash == std::string_view::npos ? std::string_view() : body.substr(slash);
        }
        if (!parseSequence(body, selection.sequence)) return false;
        if (selection.id.empty() && selection.sequence.empty()) return false;
        // An id without a sequence selects that element itself, just as a bare name does.
        if (!selection.id.empty() && selection.sequence.empty()) selection.kind = Kind::Id;
        return true;
    }
    if (scheme("xpointer", body)) {
        // An absolute path of names: /a/b/c.
        if (body.empty() || body[0] != '/') return false;
        selection.kind = Kind::NamePath;
        while (!body.empty()) {
            if (body[0] != '/') return false;
            body.remove_prefix(1);
            const std::size_t end = body.find('/');
            const std::string_view step = body.substr(0, end);
            if (step != "*" && !isNameText(step)) return false;
            selection.steps.emplace_back(step);
            // A trailing slash leaves "/" here, whose empty step is refused in the next round.
            body = end == std::string_view::npos ? std::string_view() : body.substr(end);
        }
        return true;
    }
    return false;
}

bool XmlSelection::selects(std::uint32_t depth, std::string_view name, std::string_view elementId) {
    if (kind == Kind::Whole) return true;
    if (finished) return false;
    // Two more than the depth, because the count of the element's children is reset below as well.
    if (childCounts.size() < depth + 2) {
        childCounts.resize(depth + 2, 0);
        matching.resize(depth + 2, false);
    }
    ++childCounts[depth];
    // Without this the children of a second sibling would go on from the count of the first one's.
    childCounts[depth + 1] = 0;

    switch (kind) {
    case Kind::Id:
        if (!elementId.empty() && elementId == id) {
            finished = true;
            return true;
        }
        return false;
    case Kind::ChildSequence: {
        // From the root (the document's first element) or from the anchor's children.
        std::int64_t base = 0;
        if (!id.empty()) {
            // Until the anchor is met nothing is selected, and the anchor itself is not either:
            // the sequence starts among its children.
            if (anchorDepth < 0) {
                if (!elementId.empty() && elementId == id) anchorDepth = depth;
                matching[depth] = true;
                return false;
            }
            if (depth <= anchorDepth) return false;
            base = anchorDepth + 1;
        } else if (depth == 0) {
            matching[0] = sequence[0] == childCounts[0];
            if (matching[0] && sequence.size() == 1) {
                finished = true;
                return true;
            }
            return false;
        }
        // With the anchor at depth 2 and the sequence /2/1, the base is 3: the second child at
        // depth 3 meets step 0, and its first child at depth 4 meets step 1 and is selected.
        const std::size_t step = static_cast<std::size_t>(depth - base);
        const bool parentMatches = depth == base || matching[depth - 1];
        matching[depth] =
            parentMatches && step < sequence.size() && sequence[step] == childCounts[depth];
        if (matching[depth] && step + 1 == sequence.size()) {
            finished = true;
            return true;
        }
        return false;
    }
    case Kind::NamePath: {
        if (depth >= steps.size()) return false;
        const bool parentMatches = depth == 0 || matching[depth - 1];
        matching[depth] = parentMatches && (steps[depth] == "*" || steps[depth] == name);
        // A path can select several elements, so finished stays unset: /a/b takes each b directly
        // under a root a.
        return matching[depth] && depth + 1 == steps.size();
    }
    case Kind::Whole:
        break;
    }
    return false;
}

void XmlSelection::leave(std::uint32_t depth) {
    // Children of the anchor's next sibling have the same depth as its own and could otherwise
    // match the sequence.
    if (kind == Kind::ChildSequence && !id.empty() &&
        anchorDepth == static_cast<std::int64_t>(depth))
        finished = true; // the anchor's children are behind
    if (depth < matching.size()) matching[depth] = false;
}

} // namespace qz
