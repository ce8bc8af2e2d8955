/*
 * A child process loads one cloud and reports its memory growth as a line of text; the parent
 * starts that child, reads the line through a pipe and scales it to bytes per sample. The fresh
 * process keeps earlier allocations of the parent out of the figures.
 */
#include "MemoryProbe.h"

#include "cloud/PointCloud.h"
#include "common/PeakMemory.h"

#include <cstdio>
#include <memory>

namespace qzbench {

int measureMemory(const std::string& who, const std::string& path) {
    const std::uint64_t before = qztest::residentBytes();
    std::size_t count = 0;
    QZCloud* cloud = nullptr;
    std::unique_ptr<PeerIndex> peer;
    if (who == "qz") {
        cloud = QZCreateCloud(path.c_str());
        if (!cloud) return 1;
    } else {
        peer = std::make_unique<PeerIndex>(path);
        peer->build();
        count = peer->size();
    }
    // Both readings come while the cloud or the index is still alive; after its destruction the
    // resident figure would miss it.
    const std::uint64_t peak = qztest::peakResidentBytes();
    const std::uint64_t resident = qztest::residentBytes();
    if (cloud) count = reinterpret_cast<qz::FloatArrayPointCloud*>(cloud)->samples.size();
    std::fprintf(reportStream(), "memory %zu %llu %llu\n", count,
                 static_cast<unsigned long long>((peak - before) / 1024),
                 static_cast<unsigned long long>((resident - before) / 1024));
    std::fflush(reportStream());
    QZDestroyCloud(cloud);
    return 0;
}

void memoryOf(const std::string& self, const std::string& who, const Dataset& d, double& peak,
              double& resident) {
    const std::string command = "'" + self + "' --memory " + who + " '" + d.path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char line[256];
    peak = resident = 0;
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        unsigned long long count, p, r;
        if (std::sscanf(line, "memory %llu %llu %llu", &count, &p, &r) == 3 && count > 0) {
            // Kilobytes become bytes per sample: 78125 KB over 1000000 samples give 80.
            peak = 1024.0 * double(p) / double(count);
            resident = 1024.0 * double(r) / double(count);
        }
    }
    if (pipe) ::pclose(pipe);
}

} // namespace qzbench
