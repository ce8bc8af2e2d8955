// qzpc view's page, read as a browser's script reads it: one file with nothing fetched, the
// file's facts, the samples in their compact arrays, and the even subset above the cap.
#include "Base64.h"
#include "CloudSample.h"
#include "ColourMap.h"
#include "RunTool.h"
#include "SampleSubset.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using qztest::runQzpc;

// The text of the script element of that id.
std::string scriptText(const std::string& page, const std::string& id) {
    // The match needs the id to be the last attribute of its tag, since the closing quote and the
    // angle bracket must follow it directly.
    const std::string open = "id=\"" + id + "\">";
    const std::size_t at = page.find(open);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + open.size();
    // Without a closing tag, find returns npos and the count becomes huge; substr then cuts it to
    // the rest of the page.
    return page.substr(begin, page.find("</script>", begin) - begin);
}

// Each digit adds 6 bits and a byte is taken once 8 are held. For "Zg==", 25 and 32 give 1632 in
// 12 bits; shifted right by 4 that is 102, the letter f, and the 4 bits left over are padding and
// dropped.
std::vector<unsigned char> fromBase64(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        if (c == '=') break;
        const std::size_t d = digits.find(c);
        EXPECT_NE(d, std::string::npos) << "not base64: " << c;
        // Used bits are not cleared: they shift out at the top of the unsigned word, and the 0xff
        // mask below hides those still there.
        bits = bits << 6 | static_cast<std::uint32_t>(d);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<unsigned char>((bits >> held) & 0xff));
        }
    }
    return bytes;
}

// The page's arrays, decoded.
struct Page {
    std::string text;
    nlohmann::json facts;
    std::vector<unsigned char> positions, normals, values;

    explicit Page(const std::string& path) : text(qztest::readWholeFile(path)) {
        // A missing element gives empty text, on which parse throws, so a page without its facts
        // fails here.
        facts = nlohmann::json::parse(scriptText(text, "qzpc-cloud"));
        positions = fromBase64(scriptText(text, "qzpc-positions"));
        normals = fromBase64(scriptText(text, "qzpc-normals"));
        values = fromBase64(scriptText(text, "qzpc-values"));
    }
    // Three 16-bit steps per sample, low byte first, so sample 1's y starts at byte 8.
    unsigned position(std::size_t i, int axis) const {
        return positions[6 * i + 2 * axis] | positions[6 * i + 2 * axis + 1] << 8;
    }
    // The cast restores the sign: a stored byte of 154 reads as -102.
    int normal(std::size_t i, int axis) const {
        return static_cast<std::int8_t>(normals[3 * i + axis]);
    }
    // Values are stored channel after channel, not sample after sample: with 3 samples drawn,
    // channel 1 starts at float 3, byte 12. Here i counts drawn samples, not samples of the file.
    float value(std::size_t i, std::size_t c) const {
        const std::size_t n = facts["drawn"];
        float f = 0;
        std::uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= std::uint32_t(values[4 * (c * n + i) + b]) << (8 * b);
        // The bits are copied rather than converted, so NaN and large values come through
        // unchanged.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

using qztest::cloudSample;

TEST(QzpcViewPage, CarriesTheFactsAndTheSamplesCompactly) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(2);
    const float nan = std::nanf("");
    // The last sample has no finite position. Its values of 100 would raise the second channel's
    // maximum above 3 if it still counted towards the ranges checked below.
    cloud.samples = {cloudSample(-2, 10, 0.5f, {1.0f / 3.0f, nan}, {0.6f, -0.8f, 0}),
                     cloudSample(2, 20, 0.5f, {-7, 2}, {0, 0, 0}),
                     cloudSample(0, 12.5f, 0.5f, {1e30f, 3}, {0, 0, -1}),
                     cloudSample(nan, 0, 0, {100, 100})};
    qzwrite::writeCloud(dir.file("scan.qzpc"), cloud);
    const qztest::RunResult r =
        runQzpc({"view", dir.file("scan.qzpc"), "-o", dir.file("scan.html"), "--value", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + dir.file("scan.html") +
                         ": a page of 3 samples with 2 values each (1 sample left out: its "
                         "position is not finite)\n");
    const Page page(dir.file("scan.html"));

    // Nothing comes from elsewhere.
    for (const char* outside : {"http:", "https:", "src=", "href=", "@import", "url("})
        EXPECT_EQ(page.text.find(outside), std::string::npos) << outside;
    EXPECT_EQ(page.facts["description"], "QZ Point Cloud");

    const nlohmann::json& f = page.facts;
    EXPECT_EQ(f["file"], "scan.qzpc");
    // This counts the file's samples, the one left out included: 4 = 3 drawn + 1 left out.
    EXPECT_EQ(f["samples"], 4);
    EXPECT_EQ(f["drawn"], 3);
    EXPECT_EQ(f["leftOut"], 1);
    EXPECT_EQ(f["subset"], false);
    EXPECT_EQ(f["valueCount"], 2);
    EXPECT_EQ(f["firstValue"], 1);
    EXPECT_EQ(f["box"]["min"], nlohmann::json::array({-2, 10, 0.5}));
    EXPECT_EQ(f["box"]["max"], nlohmann::json::array({2, 20, 0.5}));
    EXPECT_EQ(f["channels"][0]["min"], -7);
    // The JSON number is read as a double, so it is narrowed to float before it is compared with
    // the float that was written.
    EXPECT_EQ(f["channels"][0]["max"].get<float>(), 1e30f);
    EXPECT_EQ(f["channels"][1]["min"], 2); // NaN is no part of a range
    EXPECT_EQ(f["channels"][1]["max"], 3);
    // The size must hold before the loop, because indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(f["colourMap"].size(), qzpc::kViridisStops);
    for (std::size_t s = 0; s < qzpc::kViridisStops; ++s) {
        const qzpc::Rgb& c = qzpc::viridisStops()[s];
        EXPECT_EQ(f["colourMap"][s], nlohmann::json::array({c.r, c.g, c.b}));
    }

    // Positions in 16-bit steps across the box (an axis of no extent at 0), normals in 8-bit
    // steps, values as they are: 6 + 3 + 4 x 2 bytes a sample.
    ASSERT_EQ(page.positions.size(), 18u);
    ASSERT_EQ(page.normals.size(), 9u);
    ASSERT_EQ(page.values.size(), 24u);
    // Third sample: x = 0 is halfway from -2 to 2, and 0.5 x 65535 = 32767.5 rounds to 32768; y =
    // 12.5 is a quarter of the way from 10 to 20, and 16383.75 rounds to 16384.
    const unsigned expectedSteps[3][3] = {{0, 0, 0}, {65535, 65535, 0}, {32768, 16384, 0}};
    // Components are scaled by 127 and rounded: 0.6 gives 76.2, so 76, and -0.8 gives -101.6, so
    // -102.
    const int expectedNormals[3][3] = {{76, -102, 0}, {0, 0, 0}, {0, 0, -127}};
    for (std::size_t i = 0; i < 3; ++i)
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(page.position(i, a), expectedSteps[i][a]) << i << " " << a;
            EXPECT_EQ(page.normal(i, a), expectedNormals[i][a]) << i << " " << a;
        }
    EXPECT_EQ(page.value(0, 0), 1.0f / 3.0f);
    EXPECT_TRUE(std::isnan(page.value(0, 1)));
    EXPECT_EQ(page.value(1, 0), -7.0f);
    EXPECT_EQ(page.value(2, 0), 1e30f);
    EXPECT_EQ(page.value(2, 1), 3.0f);
}

// A description that looks like markup stays text inside its script element.
TEST(QzpcViewPage, DescriptionCannotEndItsScriptElement) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    cloud.header.description = "scan </script><b>";
    cloud.samples = {cloudSample(0, 0, 0, {1})};
    qzwrite::writeCloud(dir.file("scan.xml"), cloud);
    ASSERT_EQ(runQzpc({"view", dir.file("scan.xml"), "-o", dir.file("scan.html")}).exitCode, 0);
    const Page page(dir.file("scan.html"));
    EXPECT_EQ(page.facts["description"], "scan </script><b>");
    // The raw sequence must be absent from the whole page, while the parsed facts above still give
    // the description back unchanged.
    EXPECT_EQ(page.text.find("</script><b>"), std::string::npos);
    // A single sample leaves the box without extent on every axis, so its step is 0.
    EXPECT_EQ(page.position(0, 0), 0u);
}

// Above the cap an even subset is drawn, the same on every run, and the page says so.
TEST(QzpcViewPage, AboveTheCapAnEvenSubsetTheSameEveryRun) {
    qztest::TestDirectory dir;
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    for (int i = 0; i < 5000; ++i)
        cloud.samples.push_back(cloudSample(float(i % 100), float(i / 100), 0, {float(i)}));
    qzwrite::writeCloud(dir.file("grid.qzpc"), cloud);
    for (const char* name : {"a.html", "b.html"}) {
        const qztest::RunResult r =
            runQzpc({"view", dir.file("grid.qzpc"), "-o", dir.file(name), "--max-points", "500"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "wrote " + dir.file(name) +
                             ": a page of 500 of 5000 samples (an even subset: --max-points "
                             "500) with 1 value each\n");
    }
    // The two runs differ only in their output name, so the page may hold neither that name nor
    // anything else that changes between runs.
    EXPECT_EQ(qztest::readWholeFile(dir.file("a.html")), qztest::readWholeFile(dir.file("b.html")));
    const Page page(dir.file("a.html"));
    EXPECT_EQ(page.facts["subset"], true);
    EXPECT_EQ(page.facts["drawn"], 500);
    EXPECT_EQ(page.facts["maxPoints"], 500);
    // The value is the sample's number: distinct, in order, spread over the whole cloud.
    std::vector<int> perTenth(10, 0);
    // Starts below the first sample's value of 0, so that sample may be drawn too.
    float last = -1;
    for (std::size_t i = 0; i < 500; ++i) {
        const float v = page.value(i, 0);
        // Strictly rising values rule out a sample drawn twice and show that file order is kept.
        EXPECT_GT(v, last);
        last = v;
        // The cast comes first so that the division is whole: 1234 falls in tenth 2, and the
        // largest value, 4999, in tenth 9.
        ++perTenth[static_cast<std::size_t>(v) / 500];
    }
    for (int count : perTenth)
        EXPECT_NEAR(count, 50, 20);
}

TEST(QzpcViewPage, EvenSubsetPicksExactlyAsManyEachAsLikely) {
    // A cap above the count returns every index, in order.
    EXPECT_EQ(qzpc::evenSubset(4, 9, 1), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(qzpc::evenSubset(0, 3, 1), std::vector<std::size_t>{});
    const std::vector<std::size_t> a = qzpc::evenSubset(100000, 10000, 7);
    ASSERT_EQ(a.size(), 10000u);
    for (std::size_t i = 1; i < a.size(); ++i)
        ASSERT_LT(a[i - 1], a[i]);
    // The list rises, so its last index bounds all the others and i / 10000 below stays within 0
    // to 9.
    EXPECT_LT(a.back(), 100000u);
    EXPECT_EQ(a, qzpc::evenSubset(100000, 10000, 7));
    // Another third argument gives another choice, while the same one repeats it.
    EXPECT_NE(a, qzpc::evenSubset(100000, 10000, 8));
    // Each tenth of the numbers, and the odd numbers, get their share.
    std::vector<int> perTenth(10, 0);
    int odd = 0;
    for (std::size_t i : a) {
        ++perTenth[i / 10000];
        odd += static_cast<int>(i % 2);
    }
    for (int count : perTenth)
        EXPECT_NEAR(count, 1000, 120);
    // Half the picks should be odd. A fixed stride of 10 would fill the tenths evenly yet pick
    // indices of one parity only, which this count catches.
    EXPECT_NEAR(odd, 5000, 250);
}

TEST(QzpcViewPage, Base64OfEveryTailLength) {
    // The last case passes its length because a zero byte would end a plain C string; it also
    // covers bytes above 127 and the digit for 63.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [bytes, text] : cases) {
        // Starting from text that is not empty shows that the encoder appends and leaves what was
        // there.
        std::string out = "<";
        qzpc::appendBase64(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EXPECT_EQ(out, "<" + text) << bytes;
    }
}

} // namespace
