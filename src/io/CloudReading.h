#pragma once

#include <string>

namespace qz {

class PointCloud;
struct PointCloudHeader;

// The steps both readers take between reading a cloud's header and its samples: the version
// warnings, the warning for a sample kind other than the cloud's, and the copy of the header's
// object-to-world matrix into the cloud (element i to element i). Reading always goes on.
void prepareCloudForSamples(const PointCloudHeader& header, PointCloud& cloud,
                            const std::string& path);

} // namespace qz
