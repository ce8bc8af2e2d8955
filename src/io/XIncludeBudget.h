#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qz {

class ByteSource;

// Inclusion budget. Every inclusion streams its target again, so a few small files that include
// each other ten times over, or one file that includes a large part of itself thousands of
// times, would make a short file read for hours. The bytes streamed (the document, plus every
// inclusion's target each time it is included) may be at most kIncludeGrowthFactor times the
// bytes of the distinct files involved, plus kIncludeAllowance; inclusions may nest
// kMaxIncludeDepth deep; a document may not include itself (or a part of itself that holds the
// inclusion) again while it is being included.
inline constexpr std::uint64_t kIncludeGrowthFactor = 8;
inline constexpr std::uint64_t kIncludeAllowance = std::uint64_t(64) << 10;
inline constexpr std::uint32_t kMaxIncludeDepth = 40;
// A text inclusion is read through to check its characters, though no element reads its text
// (the inclusion's mark stands before it): a text beyond this size is refused.
inline constexpr std::uint64_t kMaxIncludedTextBytes = std::uint64_t(16) << 20;

class InclusionBudget {
public:
    // For a document of `documentBytes` bytes at `url`.
    InclusionBudget(const std::string& url, std::uint64_t documentBytes);

    // Counts one more copy of the `bytes` bytes at `url`; false when it would take the streamed
    // bytes out of proportion.
    bool admit(const std::string& url, std::uint64_t bytes);
    // The bytes the inclusions admitted so far stream.
    std::uint64_t includedBytes() const { return streamed - document; }

private:
    std::map<std::string, std::uint64_t> files;
    std::uint64_t document;
    std::uint64_t distinct;
    std::uint64_t streamed;
};

// The URL an inclusion's href names, resolved against the including document's URL as XInclude
// resolves it, without its fragment; empty when it cannot be resolved.
std::string resolveInclusion(const std::string& href, const std::string& base);

// Whether a text inclusion's file, open and read from where it stands, holds only XML
// characters once read in `encoding` (empty: the default, UTF-8). Read through libxml2's own
// input and encoding conversion, character by character, stopping at the first bad one. False
// as well when the encoding is unknown.
bool textHoldsOnlyXmlCharacters(ByteSource& file, const std::string& encoding, bool& readable);

} // namespace qz
