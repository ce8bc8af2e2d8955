#pragma once

// What an XML file cannot carry so that the XML reader reads the same cloud back, for callers
// that write headers and records as they stand and must know before they write: qzpc convert
// refuses such a cloud, the tools' writer lists the problems (xmlProblems). Each problem is one
// line for people.

#include "writer/CloudEncoding.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qz {

// A type that is no element name, texts of 32 characters or more or with characters other than
// printable ASCII, variable names of more than one word, a variable count other than the
// number of definitions, NaN in the box or the matrix.
void appendXmlHeaderProblems(const FileHeaderFields& header, std::vector<std::string>& problems);

// NaN in the position, the normal or the values of record `number` (one line for each), and a
// size other than its number of values.
void appendXmlRecordProblems(std::size_t number, const FileRecord& record,
                             std::vector<std::string>& problems);

} // namespace qz
