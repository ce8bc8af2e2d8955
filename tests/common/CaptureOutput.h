#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qztest {

// Runs `action` and returns what it wrote to standard output.
template <typename Action> std::string captureStdout(Action&& action) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace qztest
