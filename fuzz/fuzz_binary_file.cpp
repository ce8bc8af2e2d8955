// libFuzzer target: the input is a binary cloud file.
#include "FileFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return qzfuzz::runFileInput(data, size, ".qzpc");
}
