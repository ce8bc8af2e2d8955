/*
 * Finds the value count a header declares by searching its variables by name and stopping at the
 * first match.
 */
#include "CloudRecords.h"

#include "io/FileFormat.h"

namespace qzpc {

std::uint32_t CloudRecords::headerValueCount() const {
    for (const qz::FileVariable& v : header_.variables)
        if (v.name == qz::format::kValuesVariable) return v.count;
    return 0;
}

} // namespace qzpc
