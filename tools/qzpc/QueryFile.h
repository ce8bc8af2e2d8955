#pragma once

#include "spatial/Vec3.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qzpc {

// One query of a batch: a position, and a normal when the line gives one.
struct Query {
    qz::Vec3 position;
    bool hasNormal = false;
    qz::Vec3 normal;
    // The line's x, y and z as written (blanks around them left out), for the answer line; they
    // point into the text the queries were read from.
    std::string_view positionText[3];
};

// The queries of a query file in file order, in consecutive runs of lines that can be answered
// and written apart (in parallel, each run in order).
struct QueryList {
    std::vector<std::vector<Query>> runs;
    std::size_t count = 0;
    // "SOURCE:LINE: skipped the column header "TEXT"" when the first line was one, else empty.
    std::string skippedHeader;
};

// Reads a query file: one query a line, fields separated by commas, x,y,z or x,y,z,nx,ny,nz.
// A byte order mark before the first line, blanks around fields, blank lines and lines whose
// first character other than a blank is "#" are skipped. The first other line is a column
// header, and skipped, only when it does not start like a number (after blanks, a sign, a digit
// or a point) and none of its fields reads as one in any form strtof reads, inf and nan
// included. Every other line must parse: otherwise Failure "SOURCE:LINE: what is wrong" for the
// first such line. A field too small for a float rounds as strtof rounds it; one beyond the
// float range fails its line.
//
// The text is cut into runs of about `runBytes` bytes (0: a size fitting `threads`) at line
// ends, parsed on up to `threads` threads; the result does not depend on either.
QueryList readQueryText(std::string_view text, const std::string& source, unsigned threads,
                        std::size_t runBytes = 0);

} // namespace qzpc
