/*
 * Exercises a cloud in memory, with no file involved: its sample factory, bounding box, octree,
 * ownership of samples and write locking. Samples made with new pass to the cloud through
 * addSample, and the cloud deletes them when it is cleared or destroyed; the octree that
 * rebuildOctree makes only refers to them. Two helper classes make this observable. One counts
 * destructions in a global map, which a test has to clear before it starts, and the other takes
 * the place of the cloud's lock and records the calls in a string.
 */
#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "io/FileFormat.h"
#include "spatial/Octree.h"
#include "support/WindowsRWLock.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using qz::FloatArrayPointCloud;
using qz::FloatArrayPointSample;

// An empty box has F as its minimum and -F as its maximum, so the first ordinary coordinate is
// below the one and above the other and sets both.
constexpr float F = std::numeric_limits<float>::max();

// Counts how often each instance is destroyed.
std::map<int, int> gDestroyed;

// Records its destruction under an id, because the instance itself can't be asked once it is gone.
// Deleting it through a base pointer still gets here, as the destructor is virtual.
class CountedSample : public FloatArrayPointSample {
public:
    explicit CountedSample(int id) : id_(id) {}
    ~CountedSample() override { ++gDestroyed[id_]; }

private:
    int id_;
};

// The caller owns the returned sample until addSample takes it over.
FloatArrayPointSample* sampleAt(float x, float y, float z) {
    auto* s = new FloatArrayPointSample;
    s->position = {x, y, z};
    return s;
}

TEST(FloatArrayPointCloud, StartsEmptyWithItsFactoryAndARealLock) {
    FloatArrayPointCloud cloud(3);
    EXPECT_TRUE(cloud.samples.empty());
    // The identity is its own transpose, so this check holds for row and column order alike.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(cloud.objectToWorld[i], identity[i]) << i;
    EXPECT_EQ(cloud.boundingBox.min.x, F);
    EXPECT_EQ(cloud.boundingBox.min.z, F);
    EXPECT_EQ(cloud.boundingBox.max.y, -F);
    // No tree exists until the first rebuildOctree.
    EXPECT_EQ(cloud.octree, nullptr);
    EXPECT_NE(dynamic_cast<qz::WindowsRWLock*>(cloud.lock.get()), nullptr);

    EXPECT_EQ(cloud.getSampleFactory().typeId, 7);
}

// The factory's variables describe the record that a file holds for one of its samples: in
// field order, the cloud's value count last, sizes adding up to the binary record's.
TEST(FloatArrayPointCloud, FactoryVariablesDescribeTheFilesRecord) {
    for (std::uint32_t valueCount : {1u, 3u, 17u}) {
        SCOPED_TRACE(valueCount);
        FloatArrayPointCloud cloud(valueCount);
        const qz::PointSampleFactory& factory = cloud.getSampleFactory();
        std::uint64_t bytes = 0;
        std::string names;
        for (const auto& variable : factory.variables) {
            // The record's counters are unsigned integers, everything else floats.
            const bool counter = variable.name == "index" || variable.name == "size";
            EXPECT_EQ(static_cast<std::uint32_t>(variable.typeCode),
                      counter ? qz::format::kUnsignedTypeCode : qz::format::kFloatTypeCode)
                << variable.name;
            // The count is in numbers, not bytes, hence the factor; only the last variable's share
            // grows with valueCount.
            bytes += qz::format::kNumberSize * static_cast<std::uint32_t>(variable.count);
            names += variable.name + " ";
        }
        EXPECT_EQ(names, "position index normal size values ");
        EXPECT_EQ(bytes, qz::format::floatArrayRecordSize(valueCount));
        // Calling back() on an empty vector is undefined, so the test has to stop here if there
        // are no variables.
        ASSERT_FALSE(factory.variables.empty());
        EXPECT_EQ(static_cast<std::uint32_t>(factory.variables.back().count), valueCount);
    }
}

TEST(FloatArrayPointCloud, FactoryCreatesPresetSamplesAndDeepCopies) {
    FloatArrayPointCloud cloud(3);
    // createSample returns a raw pointer that the caller must delete, and the unique_ptr sees to
    // that.
    std::unique_ptr<qz::PointSample> created(cloud.getSampleFactory().createSample());
    auto* sample = dynamic_cast<FloatArrayPointSample*>(created.get());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->size, 3u);
    EXPECT_EQ(sample->values, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(sample->index, 0u);
    EXPECT_EQ(sample->normal.z, 0.0f);

    sample->position = {1, 2, 3};
    sample->values[1] = 5;
    std::unique_ptr<qz::PointSample> cloned(cloud.getSampleFactory().cloneSample(*sample));
    auto* copy = dynamic_cast<FloatArrayPointSample*>(cloned.get());
    ASSERT_NE(copy, nullptr);
    // Changed only after cloning: if the copy shared its storage with the original, it would now
    // show 6 instead of 5.
    sample->values[1] = 6;
    EXPECT_EQ(copy->values, (std::vector<float>{0, 5, 0}));
    EXPECT_EQ(copy->position.y, 2.0f);
}

TEST(PointCloud, BaseCloudUsesTheProcessWideBaseFactory) {
    qz::PointCloud cloud;
    const qz::PointSampleFactory& factory = cloud.getSampleFactory();
    // Comparing addresses shows that it is the very same factory object and not an equal one.
    EXPECT_EQ(&factory, &qz::PointSampleFactory::base());
    EXPECT_EQ(factory.typeId, 0);
    ASSERT_EQ(factory.variables.size(), 1u);
    EXPECT_EQ(factory.variables[0].name, "position");
    std::unique_ptr<qz::PointSample> sample(factory.createSample());
    EXPECT_EQ(dynamic_cast<FloatArrayPointSample*>(sample.get()), nullptr);
}

TEST(FloatArrayPointCloud, AddSampleGrowsTheBoxStrictlyAndIgnoresNaN) {
    FloatArrayPointCloud cloud(1);
    cloud.addSample(sampleAt(1, 2, 3));
    EXPECT_EQ(cloud.boundingBox.min.x, 1.0f);
    EXPECT_EQ(cloud.boundingBox.max.x, 1.0f);
    EXPECT_EQ(cloud.boundingBox.min.z, 3.0f);
    EXPECT_EQ(cloud.boundingBox.max.z, 3.0f);
    // Comparisons with NaN are false, so x leaves the box as it was. The other axes still count:
    // -1 lowers the minimum of y from 2, and 4 raises the maximum of z from 3.
    cloud.addSample(sampleAt(std::numeric_limits<float>::quiet_NaN(), -1, 4));
    EXPECT_EQ(cloud.boundingBox.min.x, 1.0f);
    EXPECT_EQ(cloud.boundingBox.max.x, 1.0f);
    EXPECT_EQ(cloud.boundingBox.min.y, -1.0f);
    EXPECT_EQ(cloud.boundingBox.max.z, 4.0f);
    // The sample with the NaN is stored all the same; only its x is left out of the box.
    ASSERT_EQ(cloud.samples.size(), 2u);
}

TEST(FloatArrayPointCloud, AddingAfterARebuildInsertsIntoTheOctree) {
    FloatArrayPointCloud cloud(1);
    cloud.addSample(sampleAt(0, 0, 0));
    // Before the first build, addSample only stores the sample and grows the box.
    EXPECT_EQ(cloud.octree, nullptr);
    cloud.rebuildOctree();
    ASSERT_NE(cloud.octree, nullptr);
    EXPECT_EQ(cloud.octree->root.samples.size(), 1u);
    cloud.addSample(sampleAt(1, 1, 1));
    // The new sample goes into the existing tree without another rebuild, and two samples still
    // fit in the unsplit root.
    EXPECT_EQ(cloud.octree->root.samples.size(), 2u);
    EXPECT_EQ(cloud.octree->sampleCount, 2);
}

TEST(FloatArrayPointCloud, DestructionDeletesEverySampleExactlyOnce) {
    gDestroyed.clear();
    {
        FloatArrayPointCloud cloud(2);
        for (int i = 0; i < 100; ++i) {
            auto* s = new CountedSample(i);
            // Only 7 * 3 = 21 different positions occur, so each is shared by four or five
            // samples.
            s->position = {float(i % 7), float(i % 3), 0};
            cloud.addSample(s);
        }
        cloud.rebuildOctree(); // splits: the tree must not own the samples
        // The second build replaces the first tree while the samples live on; a tree that deleted
        // its samples would destroy them here and the cloud would do so again later.
        cloud.rebuildOctree();
    }
    // A sample that was never deleted has no entry in the map, so the size reveals leaks and the
    // loop below reveals double deletion.
    ASSERT_EQ(gDestroyed.size(), 100u);
    for (const auto& [id, times] : gDestroyed)
        EXPECT_EQ(times, 1) << "sample " << id;
}

TEST(FloatArrayPointCloud, ClearDeletesSamplesResetsTheBoxAndKeepsTheRootCell) {
    gDestroyed.clear();
    FloatArrayPointCloud cloud(1);
    for (int i = 0; i < 50; ++i) {
        auto* s = new CountedSample(i);
        s->position = {float(i), 0, 0};
        cloud.addSample(s);
    }
    cloud.rebuildOctree();
    // The root must have split first, or finding no children after clear() would prove nothing.
    ASSERT_NE(cloud.octree->root.children, nullptr);
    cloud.clear();
    // The cloud is still in scope, so these deletions come from clear() and not from the
    // destructor.
    EXPECT_EQ(gDestroyed.size(), 50u);
    EXPECT_TRUE(cloud.samples.empty());
    EXPECT_EQ(cloud.boundingBox.min.x, F);
    EXPECT_EQ(cloud.octree->root.children, nullptr);
    EXPECT_TRUE(cloud.octree->root.samples.empty());
    // Unlike the cloud's own box, the root cell keeps its extent from the build, whose largest x
    // was 49.
    EXPECT_EQ(cloud.octree->root.box.max.x, 49.0f);
}

// A lock that never blocks and writes down every call: "W" for lockWrite, "U" for unlock. A
// second lockWrite before an unlock (which would wait forever on the real lock) is "!".
class RecordingLock : public qz::QZRWLock {
public:
    // Keeps a reference, so the string has to outlive the lock and the cloud that owns it.
    explicit RecordingLock(std::string& calls) : calls_(calls) {}
    bool tryLockRead() override { return false; }
    bool tryLockWrite() override { return false; }
    void lockRead() override { calls_ += "R"; }
    void lockWrite() override {
        calls_ += writing_ ? "!" : "W";
        writing_ = true;
    }
    void unlock() override {
        calls_ += "U";
        writing_ = false;
    }

private:
    std::string& calls_;
    bool writing_ = false;
};

// How often the write lock is taken: once per addSample and rebuildOctree for a cloud that may
// be seen by other threads, once for a whole loading hold, and again per call after the hold.
TEST(PointCloud, ALoadingHoldTakesTheWriteLockOnceForEverySampleAndTheBuild) {
    const struct {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, which is why the string
        // is passed as an argument.
        void (*steps)(FloatArrayPointCloud&, std::string&);
        const char* expected;
    } cases[] = {
        {"no hold",
         [](FloatArrayPointCloud& cloud, std::string&) {
             // Three adds and one rebuild make four separate lock and unlock pairs.
             for (int i = 0; i < 3; ++i)
                 cloud.addSample(sampleAt(float(i), 0, 0));
             cloud.rebuildOctree();
         },
         "WUWUWUWU"},
        {"hold over three samples and the build",
         [](FloatArrayPointCloud& cloud, std::string& calls) {
             {
                 FloatArrayPointCloud::LoadingHold hold(cloud);
                 for (int i = 0; i < 3; ++i)
                     cloud.addSample(sampleAt(float(i), 0, 0));
                 cloud.rebuildOctree();
                 // The bar is written while the hold is still alive, so an unlock that came too
                 // early would appear to the left of it.
                 calls += "|";
             }
         },
         "W|U"},
        {"after the hold every call locks again",
         [](FloatArrayPointCloud& cloud, std::string&) {
             { FloatArrayPointCloud::LoadingHold hold(cloud); }
             // The empty hold accounts for the first pair, and this call and the rebuild for one
             // each, three in all.
             cloud.addSample(sampleAt(1, 1, 1));
             cloud.rebuildOctree();
         },
         "WUWUWU"},
        {"an exception inside the hold releases the lock",
         [](FloatArrayPointCloud& cloud, std::string&) {
             try {
                 FloatArrayPointCloud::LoadingHold hold(cloud);
                 cloud.addSample(sampleAt(1, 1, 1));
                 // Unwinding destroys the hold before the handler runs, which gives the first
                 // "WU"; the add after it gives the second.
                 throw std::runtime_error("reading failed");
             } catch (const std::runtime_error&) {
             }
             cloud.addSample(sampleAt(2, 2, 2));
         },
         "WUWU"},
    };
    for (const auto& c : cases) {
        std::string calls;
        FloatArrayPointCloud cloud(1);
        // The swap comes before any step runs, so the original lock is not held when reset deletes
        // it. The string is declared ahead of the cloud and is therefore destroyed after it.
        cloud.lock.reset(new RecordingLock(calls));
        c.steps(cloud, calls);
        EXPECT_EQ(calls, c.expected) << c.name;
    }
}

} // namespace
