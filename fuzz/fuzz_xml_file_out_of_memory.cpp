// libFuzzer target: the input is an XML cloud file, loaded with one of its allocations
// failing.
#include "OutOfMemoryFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return qzfuzz::runOutOfMemoryInput(data, size, ".xml");
}
