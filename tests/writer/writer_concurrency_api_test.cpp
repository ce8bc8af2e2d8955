// Writers share nothing: several at once, in one folder, each get their own temporary file,
// also when they write the same final name, which then holds one of the clouds whole.
#include "QZPointCloudLib.h"
#include "QZPointCloudWriter.h"

#include "common/TestDirectory.h"
#include "qzpc/OutputCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes `samples` samples whose values all hold `mark`; returns the failure, or "".
std::string writeMarked(const std::string& path, int samples, float mark) {
    QZWriter* writer = QZWriterOpen(path.c_str(), 2);
    bool ok = true;
    for (int i = 0; ok && i < samples; ++i) {
        const float position[3] = {float(i), float(i % 7), 0};
        const float normal[3] = {0, 0, 1};
        const float values[2] = {mark, mark};
        ok = QZWriterAddSample(writer, position, normal, values);
    }
    ok = ok && QZWriterClose(writer);
    const std::string error = ok ? "" : QZWriterError(writer);
    QZWriterDestroy(writer);
    return error;
}

// The mark of the file's samples, or -1 when they do not all carry one and the same.
float markOf(const std::string& path, int samples) {
    QZCloud* cloud = nullptr;
    qzpc::captureOutput([&] { cloud = QZCreateCloud(path.c_str()); });
    if (!cloud) return -1;
    float mark = -1;
    for (int i = 0; i < samples; ++i) {
        const QZVec3 at = {float(i), float(i % 7), 0}, up = {0, 0, 1};
        float values[2] = {-1, -1};
        if (!QZGetNearestPointValue(cloud, &at, &up, 0.5f, 0.01f, values) ||
            values[0] != values[1] || (i > 0 && values[0] != mark)) {
            mark = -1;
            break;
        }
        mark = values[0];
    }
    QZDestroyCloud(cloud);
    return mark;
}

TEST(WriterConcurrency, WritersOnManyThreadsEachWriteTheirWholeFile) {
    qztest::TestDirectory dir;
    constexpr int kThreads = 8, kSamples = 3000;
    std::vector<std::thread> threads;
    std::vector<std::string> failures(2 * kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const char* extension = t % 2 ? ".xml" : ".qzpc";
            // Each its own file, and all of them one shared name per encoding.
            failures[2 * t] =
                writeMarked(dir.file("own" + std::to_string(t) + extension), kSamples, float(t));
            failures[2 * t + 1] =
                writeMarked(dir.file(std::string("shared") + extension), kSamples, float(t));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[2 * t], "") << t;
        EXPECT_EQ(failures[2 * t + 1], "") << t;
        const char* extension = t % 2 ? ".xml" : ".qzpc";
        EXPECT_EQ(markOf(dir.file("own" + std::to_string(t) + extension), kSamples), float(t));
    }
    // The shared names hold the cloud of one of the writers of their encoding.
    for (const int parity : {0, 1}) {
        const float mark = markOf(dir.file(parity ? "shared.xml" : "shared.qzpc"), kSamples);
        EXPECT_GE(mark, 0.0f);
        EXPECT_EQ(int(mark) % 2, parity);
    }
    // No temporary file is left.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, std::size_t(kThreads + 2));
}

} // namespace
