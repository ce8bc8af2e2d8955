#include "io/XmlSampleBudget.h"

#include "cloud/PointSample.h"
#include "io/FileFormat.h"
#include "io/XmlElements.h"
#include "io/XmlNode.h"
#include "io/XmlValueReaders.h"
#include "support/MessageLog.h"
#include "support/SaturatingArithmetic.h"

namespace qz {

namespace {

// A sample as the cloud keeps it: its slot, its place in the cloud's list and in the octree.
constexpr std::uint64_t kBytesPerSample = 64;

// Floats beyond the few a sample keeps in place live in a heap block of their own: the floats,
// its capacity word and the allocator's header.
std::uint64_t valueBytes(std::uint64_t count) {
    return count > SampleValues::kInPlace ? 4 * (count + 1) + 16 : 0;
}

} // namespace

std::uint64_t sampleBytes(const XmlNode* sample, std::uint32_t valueCount, std::uint32_t& size) {
    size = valueCount;
    if (valueCount)
        for (const XmlNode* child = sample->children; child; child = child->next)
            if (isElementNamed(child, format::kSizeField))
                readUnsignedValue(elementText(child), size);
    return kBytesPerSample + (valueCount ? valueBytes(size) : 0);
}

std::uint64_t sampleBytesAllowed(std::uint64_t documentBytes) {
    return saturatingBound(kSampleBytesPerDocumentByte, documentBytes, kSampleBytesAllowance);
}

void logSamplesBeyondDocument(const std::string& path, std::uint64_t bytes,
                              std::uint64_t documentBytes) {
    logMessage(Error, kLogCategory,
               "Samples in file %s would take %llu bytes, more than the XML reader allows for a "
               "document of %llu bytes (%llu)",
               path.c_str(), static_cast<unsigned long long>(bytes),
               static_cast<unsigned long long>(documentBytes),
               static_cast<unsigned long long>(sampleBytesAllowed(documentBytes)));
}

} // namespace qz
