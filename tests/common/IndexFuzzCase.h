#pragma once

// The index fuzz target's input format and its check, shared by the fuzz target and the corpus
// replay test (fuzz/make_fuzz_seeds writes inputs in this format).
//
// The input is a stream of records, each led by an operation byte:
//   bit 7 clear: a sample; bit 7 set: a query.
//   bits 5-6, the position: 0 or 1 a grid point, three bytes b giving (b - 128) / 16, so that
//   many positions fall on cell centre planes; 2 a copy of an earlier sample's position (one
//   byte picks it); 3 three raw little-endian floats (NaN, infinities and huge values
//   included).
// A sample then has three normal bytes ((b - 128) / 127) and one value byte. A query has three
// normal bytes, a tolerance byte (b / 100), a radius byte (b / 32, or 255 followed by a raw
// float) and a falloff byte ((b + 1) / 64). Bytes past the end of the input read as 0.
//
// The check builds a cloud of the samples (two values each: the sample's number and its value
// byte), then compares both lookups with the plain scan (PlainScan.h): the answers must be equal
// bit for bit. Queries with a negative radius are run but not compared.

#include "common/LookupQuery.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qztest {

constexpr std::uint32_t kIndexValues = 2;
constexpr std::size_t kMaxIndexSamples = 4096;
constexpr std::size_t kMaxIndexQueries = 256;

struct IndexSample {
    qz::Vec3 position, normal;
    float value = 0;
};

struct IndexCase {
    std::vector<IndexSample> samples;
    std::vector<LookupQuery> queries;
};

// The samples and queries of an input, at most kMaxIndexSamples and kMaxIndexQueries of them.
IndexCase decodeIndexCase(const std::uint8_t* data, std::size_t size);

// Empty when both lookups agree with the scan for every query; otherwise what differed first.
std::string checkIndexCase(const IndexCase& indexCase);

} // namespace qztest
