// libFuzzer target: the input decodes to samples and queries (tests/common/IndexFuzzCase.h);
// both lookups must agree with a plain scan.
#include "common/IndexFuzzCase.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = qztest::checkIndexCase(qztest::decodeIndexCase(data, size));
    if (!problem.empty()) {
        std::fprintf(stderr, "index disagreement: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
