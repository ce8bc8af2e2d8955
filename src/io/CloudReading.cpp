/*
 * Checks a header already read against the cloud that will receive its samples, then hands over
 * the matrix. Mismatches only reach the log: nothing is returned, so the caller cannot tell from
 * here that one occurred.
 */
#include "io/CloudReading.h"

#include "cloud/PointCloud.h"
#include "io/FileFormat.h"
#include "io/PointCloudHeader.h"
#include "io/ReaderLogTexts.h"
#include "support/MessageLog.h"

namespace qz {

void prepareCloudForSamples(const PointCloudHeader& header, PointCloud& cloud,
                            const std::string& path) {
    // Older and newer versions are treated alike.
    if (header.version != format::kCurrentVersion) {
        logMessage(Warning, kLogCategory, kOtherVersionText, path.c_str(),
                   static_cast<int>(header.version), static_cast<int>(format::kCurrentVersion));
        logMessage(Warning, kLogCategory, "File might not be read correctly");
    }
    if (header.typeId != static_cast<std::uint32_t>(cloud.getSampleFactory().typeId)) {
        logMessage(Warning, kLogCategory,
                   "Point samples in file %s is of a different type, sample data will not be read "
                   "correctly",
                   path.c_str());
    }
    // The matrix is copied even after a warning above, replacing whatever the cloud held.
    for (std::size_t i = 0; i < format::kMatrixElements; ++i)
        cloud.objectToWorld[i] = header.objectToWorldMatrix[i];
}

} // namespace qz
