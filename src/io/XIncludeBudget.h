#pragma once

struct _xmlDoc;

namespace qz {

// Inclusion budget. Every inclusion copies its target, so a few small files that include each
// other ten times over, or one file that includes a large element of itself thousands of
// times, grow into gigabytes. Before XInclude runs, the tree it would build is estimated from
// above: a document weighs its own nodes, plus its own node count for each inclusion within
// itself, plus the weight of every other document or text it includes (a text weighs one node
// per 64 bytes). Processing is refused when that weight exceeds eight times the weight of the
// distinct documents and texts involved, plus a fixed allowance; documents that include each
// other, or nest deeper than any real use, are refused as well. The allowance stays small: every
// node it admits may be a sample element of the cloud's full value count (up to 4 KiB of
// floats), so a few kilobytes of file could otherwise grow into gigabytes.

enum class IncludeVerdict { Accepted, OutOfProportion, InvalidText };

// OutOfProportion when the inclusions of `document` would grow it out of proportion, nest
// deeper than any real use or include each other; InvalidText when one of its texts (or one of
// the texts of the documents it includes) holds a character that is not XML. Runs before
// XInclude processing, with the ResourceBarrier in place.
IncludeVerdict judgeInclusions(_xmlDoc* document);

} // namespace qz
