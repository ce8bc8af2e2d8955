// libFuzzer target: the input decodes to samples and queries (IndexFuzzCase.h); both lookups
// must agree with a plain scan.
#include "IndexFuzzCase.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = qzfuzz::checkIndexCase(qzfuzz::decodeIndexCase(data, size));
    if (!problem.empty()) {
        std::fprintf(stderr, "index disagreement: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
