#pragma once

#include <cstdint>
#include <string>

namespace qz {

struct XmlNode;

// The memory bound of an XML cloud read. Every sample element, however short, becomes a sample
// that holds the cloud's value count of floats (or its own "size"), so a small document could
// ask for memory far out of proportion to itself. The memory its samples take is counted as
// they are read and held against the bytes of the document (the file, plus what XInclude
// brought in so far, each copy counted): at most kSampleBytesPerDocumentByte times those bytes,
// plus kSampleBytesAllowance. A body that goes beyond is counted to its end and refused whole.
inline constexpr std::uint64_t kSampleBytesPerDocumentByte = 8;
inline constexpr std::uint64_t kSampleBytesAllowance = std::uint64_t(1) << 20;

// The memory that the sample of element `sample` will take: `valueCount` floats, or its own
// "size" where it has one (the last one counts, as when it is read). A valueCount of 0 counts
// the sample without floats. `size` receives the size the sample asks for.
std::uint64_t sampleBytes(const XmlNode* sample, std::uint32_t valueCount, std::uint32_t& size);

// The most bytes samples may take for a document of `documentBytes`.
std::uint64_t sampleBytesAllowed(std::uint64_t documentBytes);

// Logs the Error line of samples of `bytes` that do not fit a document of `documentBytes`.
void logSamplesBeyondDocument(const std::string& path, std::uint64_t bytes,
                              std::uint64_t documentBytes);

} // namespace qz
