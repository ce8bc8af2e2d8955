#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qzpc {

// Text from a file or the command line as a message may show it on a terminal: every control
// byte (below 0x20, and 0x7f; NUL and the newline too), every C1 control character and every
// byte that is not part of well-formed UTF-8 is written as \xHH; the rest, valid UTF-8 text
// included, stays as it is.
std::string printable(std::string_view text);

// The same in double quotes; a text of more than `maxBytes` bytes is cut there and followed by
// `..." (N characters)`, N its length in bytes.
std::string quotedExcerpt(std::string_view text, std::size_t maxBytes);

// Appends the byte as \xHH.
void appendEscapedByte(std::string& out, unsigned char byte);

} // namespace qzpc
