#pragma once

#include <cstddef>
#include <string>

namespace qzpc {

// Appends the base64 text (RFC 4648, with padding) of `size` bytes to `out`.
void appendBase64(std::string& out, const unsigned char* bytes, std::size_t size);

} // namespace qzpc
