#pragma once

namespace qz {

// Three 32-bit floats: a position, a normal, a direction, a box corner or a difference.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
};

// Squared length of q - p, summed x, then y, then z, in 32-bit floats.
inline float squaredDistance(const Vec3& q, const Vec3& p) {
    const Vec3 d = q - p;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

} // namespace qz
