#pragma once

#include "cloud/PointCloud.h"
#include "cloud/PointSampleFactory.h"

#include <functional>
#include <utility>

namespace qztest {

// A factory of samples of any kind, each made by `make`.
class KindFactory final : public qz::PointSampleFactory {
public:
    explicit KindFactory(std::function<qz::PointSample*()> make) : make_(std::move(make)) {}
    qz::PointSample* createSample() const override { return make_(); }

private:
    std::function<qz::PointSample*()> make_;
};

// A cloud whose factory makes samples of one of the other kinds, so that a reader's visits of
// that kind run in its cloud loop like those of float-array samples.
class KindCloud final : public qz::PointCloud {
public:
    explicit KindCloud(std::function<qz::PointSample*()> make) : factory_(std::move(make)) {}
    const qz::PointSampleFactory& getSampleFactory() const override { return factory_; }

private:
    KindFactory factory_;
};

} // namespace qztest
