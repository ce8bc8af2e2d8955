#pragma once

namespace qz {
class FloatArrayPointCloud;
}

namespace qzpy {

// The samples' fields in the cloud's list order, which is the order of the file, one row per
// sample: three floats for a position or a normal, the cloud's valueCount floats for values.

void copyPositions(const qz::FloatArrayPointCloud& cloud, float* rows);
void copyNormals(const qz::FloatArrayPointCloud& cloud, float* rows);
// A sample's values beyond valueCount are left out; floats it does not carry (an XML sample
// whose "size" is smaller) are NaN.
void copyValues(const qz::FloatArrayPointCloud& cloud, float* rows);

} // namespace qzpy
