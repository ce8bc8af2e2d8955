// libFuzzer target: the input is a PLY file, read by qzpc's PLY reader. The read must end in
// vertices or a PlyError; every value of every column must be readable; and the heap the read
// takes at its peak must stay within kFixedBytes + kRatio x the input's size, whatever its
// header announces.
#include "FileFuzzTarget.h"

#include "PlyReader.h"

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// The reader's measured bound is about 4 x the file (measure_bounds); this leaves a margin.
constexpr std::size_t kFixedBytes = 64 * 1024;
constexpr std::size_t kRatio = 6;

// The largest heap seen since the last reset, as the allocator counts it.
std::atomic<std::size_t> peakBytes{0};

void onMalloc(const volatile void*, std::size_t) {
    const std::size_t now = __sanitizer_get_current_allocated_bytes();
    std::size_t seen = peakBytes.load(std::memory_order_relaxed);
    while (now > seen && !peakBytes.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void*) {}

// Every value of every column, and each column found again by its name.
void readEverything(const qzpc::PlyVertices& vertices) {
    double sum = 0;
    for (const std::string& name : vertices.names()) {
        const qzpc::PlyColumn* column = vertices.column(name);
        if (!column) {
            std::fprintf(stderr, "the column %s is not found by its name\n", name.c_str());
            std::abort();
        }
        for (std::size_t i = 0; i < vertices.count(); ++i)
            sum += (*column)[i];
    }
    const bool normals = vertices.column("nx") && vertices.column("ny") && vertices.column("nz");
    if (normals != vertices.hasNormals()) std::abort();
    volatile double kept = sum;
    (void)kept;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = qzfuzz::scratchDirectory() + "/input.ply";
    qzfuzz::writeInput(path, data, size);

    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    peakBytes.store(before);
    std::size_t peak = 0;
    try {
        const qzpc::PlyVertices vertices = qzpc::readPly(path);
        peak = peakBytes.load();
        readEverything(vertices);
    } catch (const qzpc::PlyError&) {
        peak = peakBytes.load();
    }
    const std::size_t growth = peak > before ? peak - before : 0;
    if (growth > kFixedBytes + kRatio * size) {
        std::fprintf(stderr, "reading %zu bytes took %zu bytes of heap at the peak\n", size,
                     growth);
        std::abort();
    }
    return 0;
}
