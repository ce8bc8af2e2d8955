// libFuzzer target: the input is a query file for qzpc's batches. Its reader must give the same
// queries or the same first error however the text is cut into runs and on any number of
// threads, pass over no line that starts like a number, and read only fields that are numbers.
#include "tools/QueryFileCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem =
        qztest::checkQueryText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!problem.empty()) {
        std::fprintf(stderr, "query file reader: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
