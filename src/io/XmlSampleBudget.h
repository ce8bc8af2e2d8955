#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct _xmlNode;

namespace qz {

// The memory bound of an XML cloud read. Every sample element, however short, becomes a sample
// that holds the cloud's value count of floats (or its own "size"), so a small document could
// ask for memory far out of proportion to itself. Before the body is read, the memory its
// samples will take is counted and held against the bytes of the document as parsed (the file,
// plus what XInclude brought in, each copy counted): at most kSampleBytesPerDocumentByte times
// those bytes, plus kSampleBytesAllowance. With the document's own tree that keeps a load's
// peak memory growth within about 64 times the document's bytes plus a few MB (README).
inline constexpr std::uint64_t kSampleBytesPerDocumentByte = 8;
inline constexpr std::uint64_t kSampleBytesAllowance = std::uint64_t(1) << 20;

// The memory that the samples from `first` on will take: each following sibling named `type`
// (`first` included) is one sample of `valueCount` floats, or of its "size" where it has one
// (the last one counts, as when it is read). A size beyond the XML reader's limit ends the
// count there, as it ends the reading. A valueCount of 0 counts the samples without floats.
std::uint64_t sampleBytes(const _xmlNode* first, std::string_view type, std::uint32_t valueCount);

// Whether samples of `bytes` fit a document of `documentBytes`. Logs an Error when not.
bool samplesFitDocument(const std::string& path, std::uint64_t bytes, std::uint64_t documentBytes);

} // namespace qz
