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

// Writes what the file holds through to the disk (fflush, then fsync or FlushFileBuffers).
// False on failure, with `why` set.
bool syncFile(std::FILE* file, std::string& why);

// Makes the folder that holds `path` keep its entries as they are now across a crash (fsync of
// the folder). On Windows the move onto the final name writes through already: nothing to do.
// A file system that cannot sync a folder counts as done. False on failure, with `why` set.
bool syncFolderOf(const std::string& path, std::string& why);

// A number that tells this process from the others running at the same time.
unsigned long processNumber();

} // namespace qz::platform
