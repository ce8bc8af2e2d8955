#pragma once

namespace qzpc {

class PlyInput;
class PlyRows;
struct PlyHeader;

// Reads the body that follows `header` in `input`, every element's entries in turn: the
// vertex element's scalars go into `rows` (unless it is null), everything else is read and
// passed over. Throws PlyError, naming the entry, for a value it cannot read.
void readPlyBody(PlyInput& input, const PlyHeader& header, PlyRows* rows);

} // namespace qzpc
