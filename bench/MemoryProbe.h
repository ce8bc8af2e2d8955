#pragma once

#include "Datasets.h"

#include <string>

namespace qzbench {

// The child's side: loads `path` once with the library ("qz") or the peer ("peer") and prints
// "memory COUNT PEAK RESIDENT" (samples, kilobytes of peak and of resident growth). Returns the
// process's exit code.
int measureMemory(const std::string& who, const std::string& path);

// The parent's side: runs `self --memory who path` in a fresh process and turns its line into
// bytes per sample (0 when the child printed none).
void memoryOf(const std::string& self, const std::string& who, const Dataset& d, double& peak,
              double& resident);

} // namespace qzbench
