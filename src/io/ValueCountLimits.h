#pragma once

#include "io/FileFormat.h"

#include <cstdint>
#include <string>

namespace qz {

// The value count of a cloud sizes every sample the readers make for it (each starts with that
// many floats) and every result buffer of the host, so a count that the file cannot back is
// refused. These are the limits and the checks that apply them, for loading (before it makes a
// cloud) and for the readers (before they make the first sample).

// The most floats a sample of an XML file may ask for (io/FileFormat.h).
using format::kMaxXmlValueCount;

// A binary file announces values that its records must carry, 4 bytes each; a file that carries
// no record may still announce up to this many (it gives an empty cloud).
constexpr std::uint32_t kEmptyCloudValueFloor = 65536;

// Who checks the cloud's value count against the file: the reader, before its first sample, or
// loading, which has checked it before making the cloud (every XML count; a binary count above
// the floor, against the file's size), so that the reader does not check it again.
enum class ValueCountCheck { ByReader, DoneByLoading };

// Whether samples of an XML file may hold `count` floats each. Logs at level Error "Value count
// %u in file %s is more than the XML reader accepts (%u)" when not.
bool xmlValueCountAccepted(const std::string& path, std::uint32_t count);

// Whether one sample's `count` values fit in the `fileBytes` bytes of a binary file. Logs at
// level Error "Value count %u in file %s is more than the file holds" when not.
bool valueCountFitsFile(const std::string& path, std::uint32_t count, std::uint64_t fileBytes);

} // namespace qz
