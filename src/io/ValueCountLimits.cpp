/*
 * Two limits on a value count, each logging an Error that names the file before it returns false.
 */
#include "io/ValueCountLimits.h"

#include "io/FileFormat.h"
#include "support/MessageLog.h"

namespace qz {

bool xmlValueCountAccepted(const std::string& path, std::uint32_t count) {
    if (count <= kMaxXmlValueCount) return true;
    logMessage(Error, kLogCategory,
               "Value count %u in file %s is more than the XML reader accepts (%u)", count,
               path.c_str(), kMaxXmlValueCount);
    return false;
}

bool valueCountFitsFile(const std::string& path, std::uint32_t count, std::uint64_t fileBytes) {
    // Compares with the whole file's bytes, other content included, so passing doesn't prove that
    // all the values are there.
    if (format::kNumberSize * count <= fileBytes) return true;
    logMessage(Error, kLogCategory, "Value count %u in file %s is more than the file holds", count,
               path.c_str());
    return false;
}

} // namespace qz
