#include "io/XmlSampleBudget.h"

#include "cloud/PointSample.h"
#include "io/ValueCountLimits.h"
#include "io/XmlElements.h"
#include "io/XmlValueReaders.h"
#include "support/MessageLog.h"

#include <libxml/tree.h>

#include <limits>

namespace qz {

namespace {

// A sample as the cloud keeps it: its slot, its place in the cloud's list and in the octree.
constexpr std::uint64_t kBytesPerSample = 64;

// Floats beyond the few a sample keeps in place live in a heap block of their own: the floats,
// its capacity word and the allocator's header.
std::uint64_t valueBytes(std::uint64_t count) {
    return count > SampleValues::kInPlace ? 4 * (count + 1) + 16 : 0;
}

// The "size" a sample element gives itself, or `preset` without one.
std::uint32_t sizeOf(const xmlNode* sample, std::uint32_t preset) {
    std::uint32_t size = preset;
    for (const xmlNode* child = sample->children; child; child = child->next)
        if (isElementNamed(child, "size")) readUnsignedValue(elementText(child), size);
    return size;
}

} // namespace

std::uint64_t sampleBytes(const xmlNode* first, std::string_view type, std::uint32_t valueCount) {
    std::uint64_t bytes = 0;
    for (const xmlNode* node = first; node; node = node->next) {
        if (!isElementNamed(node, type)) continue;
        const std::uint32_t size = valueCount ? sizeOf(node, valueCount) : 0;
        if (size > kMaxXmlValueCount) break;
        bytes += kBytesPerSample + valueBytes(size);
    }
    return bytes;
}

bool samplesFitDocument(const std::string& path, std::uint64_t bytes, std::uint64_t documentBytes) {
    const std::uint64_t most =
        documentBytes > (std::numeric_limits<std::uint64_t>::max() - kSampleBytesAllowance) /
                            kSampleBytesPerDocumentByte
            ? std::numeric_limits<std::uint64_t>::max()
            : kSampleBytesPerDocumentByte * documentBytes + kSampleBytesAllowance;
    if (bytes <= most) return true;
    logMessage(Error, kLogCategory,
               "Samples in file %s would take %llu bytes, more than the XML reader allows for a "
               "document of %llu bytes (%llu)",
               path.c_str(), static_cast<unsigned long long>(bytes),
               static_cast<unsigned long long>(documentBytes),
               static_cast<unsigned long long>(most));
    return false;
}

} // namespace qz
