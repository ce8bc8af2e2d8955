// Loads the cloud named on the command line and prints one lookup of each kind.
#include <QZPointCloudLib.h>

#include <cstdio>
#include <vector>

// Exits with 0 only when the nearest lookup finds a sample, with 2 on a wrong argument count and
// with 1 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    QZCloud* cloud = QZCreateCloud(argv[1]);
    if (!cloud || !QZIsValidCloud(cloud)) return 1;
    // Both lookups write through this one buffer, so it needs room for all values of a point; it
    // starts out as zeros.
    std::vector<float> values(static_cast<std::size_t>(QZGetPointValueSize(cloud)));
    const QZVec3 at = {2.0f, 2.0f, 0.0f};
    const QZVec3 up = {0.0f, 0.0f, 1.0f};
    const bool found = QZGetNearestPointValue(cloud, &at, &up, 0.5f, 0.2f, values.data());
    std::printf("%zu values, nearest %s %g", values.size(), found ? "found" : "none",
                double(values[0]));
    QZGetFilteredPointValue(cloud, &at, &up, 0.5f, 0.3f, 1.0f, values.data());
    std::printf(", filtered %g\n", double(values[0]));
    QZDestroyCloud(cloud);
    return found ? 0 : 1;
}
