#pragma once

#include <cstdio>
#include <string>

namespace qz::platform {

// Creates `path` and opens it for binary writing; fails when a file of that name exists
// already, so that no two writers ever share a file. Null on failure, with `why` set.
std::FILE* createNewFile(const std::string& path, std::string& why);

// Gives the file `from` the name `to` in one step, replacing a file of that name. False on
// failure, with `why` set; `from` is then still there.
bool moveOnto(const std::string& from, const std::string& to, std::string& why);

// A number that tells this process from the others running at the same time.
unsigned long processNumber();

} // namespace qz::platform
