// Writes examples/data/wave.qzpc and wave.xml: a wavy 4 x 4 surface of 50 x 50 samples with
// surface normals and three values each (a colour that follows the position and the height).
#include "writer/CloudFileWriter.h"

#include <cmath>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "examples/data";
    constexpr int kSide = 50;
    constexpr float kSize = 4.0f;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(3);
    cloud.header.description = "QZ Point Cloud";
    cloud.header.boxMin[2] = -0.3f;
    cloud.header.boxMax[0] = kSize;
    cloud.header.boxMax[1] = kSize;
    cloud.header.boxMax[2] = 0.3f;
    for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) {
            const float x = kSize * float(i) / float(kSide - 1);
            const float y = kSize * float(j) / float(kSide - 1);
            // z = 0.3 sin(x) cos(y); the normal is (-dz/dx, -dz/dy, 1), normalised.
            const float z = 0.3f * std::sin(x) * std::cos(y);
            const float dx = 0.3f * std::cos(x) * std::cos(y);
            const float dy = -0.3f * std::sin(x) * std::sin(y);
            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            qzwrite::Sample s;
            s.position[0] = x;
            s.position[1] = y;
            s.position[2] = z;
            s.normal[0] = -dx / length;
            s.normal[1] = -dy / length;
            s.normal[2] = 1.0f / length;
            s.index = static_cast<std::uint32_t>(j * kSide + i);
            s.values = {x / kSize, y / kSize, (z + 0.3f) / 0.6f};
            cloud.samples.push_back(s);
        }
    }
    qzwrite::writeCloud(dir + "/wave.qzpc", cloud);
    qzwrite::writeCloud(dir + "/wave.xml", cloud);
    std::printf("wrote %zu samples to %s/wave.qzpc and %s/wave.xml\n", cloud.samples.size(),
                dir.c_str(), dir.c_str());
    return 0;
}
