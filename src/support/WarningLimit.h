#pragma once

#include <cstdint>

namespace qz {

// While a WarningLimit lives, the log writes at most kWarningsOfAKind warnings of one kind (one
// format text) for the thread that made it, and drops the rest before formatting them; when it
// ends, one warning for each kind that had more says how many more were left out. Only the
// limit made first on a thread counts: one made while another lives changes nothing. A limit
// must be destroyed on the thread that made it.
class WarningLimit {
public:
    static constexpr std::uint64_t kWarningsOfAKind = 100;

    WarningLimit();
    ~WarningLimit();
    WarningLimit(const WarningLimit&) = delete;
    WarningLimit& operator=(const WarningLimit&) = delete;

    // Whether the calling thread's limit lets a warning of this format be written; counts it.
    // True on a thread without a limit.
    static bool admits(const char* format);

private:
    // The kinds a limit keeps apart; warnings of any further kind are written unlimited.
    static constexpr int kKinds = 16;
    struct Kind {
        const char* format = nullptr;
        std::uint64_t seen = 0;
    };

    bool active_;
    int kindCount_ = 0;
    Kind kinds_[kKinds];
};

} // namespace qz
