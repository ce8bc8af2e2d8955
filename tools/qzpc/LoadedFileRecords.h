#pragma once

#include "CloudRecords.h"
#include "LoadedFile.h"

#include <cstddef>

namespace qzpc {

// The header and samples of a loaded file, field for field, ready to be written again: each
// sample with its own index and values (its size the number of its values), the header with
// the box and matrix as loaded, and the point count, point size and variable count derived from
// the samples and the variable list.
class LoadedFileRecords : public CloudRecords {
public:
    explicit LoadedFileRecords(LoadedFile file);

    std::size_t count() const override;
    std::size_t valueCount(std::size_t i) const override;
    qz::FileRecord record(std::size_t i) override;

private:
    LoadedFile file_;
    float position_[3] = {0, 0, 0};
    float normal_[3] = {0, 0, 0};
};

} // namespace qzpc
