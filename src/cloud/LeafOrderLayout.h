#pragma once

#include <cstdint>
#include <vector>

namespace qz {

class PointSample;

// Moving a cloud's FloatArrayPointSamples in memory into the order of the octree's leaves, so
// that each leaf's samples lie one after the other. `leafOrder[k]` is the list position of the
// sample at leaf position k; the sample moves into the place of list position k, which the
// leaves already hold. The samples are moved (the objects at the places change, not the list's
// order of samples), along the cycles of the permutation, one move per sample.

// The places are those of the cloud's list (a cloud whose samples do not follow its factory's
// arena; a freshly read one is built in place, spatial/OctreeKeyBuild.h). Afterwards the list is
// rewritten so that each entry names its sample at the sample's new place. Allocating the walk
// and the new list is all that can fail, before anything has moved; `leafOrder` is left as it
// came.
void layOutOverList(std::vector<PointSample*>& samples, std::vector<std::uint32_t>& leafOrder);

} // namespace qz
