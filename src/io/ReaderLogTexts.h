#pragma once

// The readers' log lines whose texts are misspelt on purpose ("point could file", "where read"):
// hosts search their logs for these lines as they stand, so the spelling stays as it is; and
// the lines that both readers write. The texts are printf formats, checked against their
// arguments where they are logged.

namespace qz {

// An Error, with the path and why (strerror): a read of the file failed.
inline constexpr char kReadFailedText[] = "Could not read file %s: %s";

// An Error, with the path: a binary header that does not start as it must.
inline constexpr char kNotValidBinaryFileText[] = "File %s is not a valid binary point could file!";

// A Warning, with the path, the file's version and the current one.
inline constexpr char kOtherVersionText[] =
    "Point could file %s is from another version (version = %d | current version = %d)";

// A Warning, with the header's point size and the bytes a record was read as.
inline constexpr char kPointSizeMismatchText[] =
    "Point data size mismatch. Point size in file is %u bytes, but %llu bytes where read";

} // namespace qz
