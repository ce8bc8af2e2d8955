#include "support/WarningLimit.h"

#include "support/MessageLog.h"

#include <cstring>

namespace qz {

namespace {

// The limit that counts the calling thread's warnings, or null.
thread_local WarningLimit* tLimit = nullptr;

} // namespace

WarningLimit::WarningLimit() : active_(tLimit == nullptr) {
    if (active_) tLimit = this;
}

WarningLimit::~WarningLimit() {
    if (!active_) return;
    // The summaries are written once this limit no longer counts, so that they are never
    // dropped themselves.
    tLimit = nullptr;
    for (int i = 0; i < kindCount_; ++i) {
        const Kind& kind = kinds_[i];
        if (kind.seen <= kWarningsOfAKind) continue;
        logMessage(Warning, kLogCategory, "%llu more warnings like \"%s\" were left out",
                   static_cast<unsigned long long>(kind.seen - kWarningsOfAKind), kind.format);
    }
}

bool WarningLimit::admits(const char* format) {
    WarningLimit* limit = tLimit;
    if (!limit) return true;
    // The kind by its format text: the same message from any place counts as one kind.
    for (int i = 0; i < limit->kindCount_; ++i) {
        Kind& kind = limit->kinds_[i];
        if (kind.format != format && std::strcmp(kind.format, format) != 0) continue;
        return ++kind.seen <= kWarningsOfAKind;
    }
    if (limit->kindCount_ == kKinds) return true;
    limit->kinds_[limit->kindCount_++] = Kind{format, 1};
    return true;
}

} // namespace qz
