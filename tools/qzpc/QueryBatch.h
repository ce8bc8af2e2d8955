#pragma once

#include "spatial/Vec3.h"

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace qzpc {

// One query of a batch: a position, and a normal when the line gives one.
struct Query {
    qz::Vec3 position;
    bool hasNormal = false;
    qz::Vec3 normal;
    std::string positionText; // the line's x,y,z as written, for the answer line
};

// Reads queries, one a line: x,y,z or x,y,z,nx,ny,nz. Blank lines and lines starting with "#"
// are skipped, and so is a first line that does not start with a number (a column header).
// Throws Failure naming `source` and the line for anything else.
std::vector<Query> readQueries(std::istream& in, const std::string& source);

// Runs answer(i) for every i below count on `threads` threads, each taking the next index
// in turn. When `progress` is set, a bar on standard error shows how far it got.
void runParallel(std::size_t count, unsigned threads, bool progress,
                 const std::function<void(std::size_t)>& answer);

} // namespace qzpc
