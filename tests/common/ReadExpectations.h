#pragma once

// What a reader read, field by field: vectors and variable definitions.

#include "io/PointCloudHeader.h"
#include "spatial/Vec3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qztest {

inline void expectVec(const qz::Vec3& v, float x, float y, float z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

// The three components are first, first + 1 and first + 2.
inline void expectVec(const qz::Vec3& v, float first) { expectVec(v, first, first + 1, first + 2); }

inline void expectVariable(const qz::VariableDefinition& variable, const std::string& name,
                           std::uint32_t typeCode, std::uint32_t count) {
    EXPECT_EQ(qz::fieldText(variable.variableName), name);
    EXPECT_EQ(variable.dataTypeSize, typeCode);
    EXPECT_EQ(variable.dataTypeCount, count);
}

} // namespace qztest
