// qzpc view's page in a real browser: headless Chromium (WebGL2 through SwiftShader) opens the
// page of three coloured planes, and its screenshot shows each plane where and in the colour it
// must be; the console stays free of errors, and a capped page names its subset. Chromium is
// found as QZ_CHROMIUM or on the PATH (chromium, chromium-browser); without it the tests skip.
#include "CloudSample.h"
#include "ColourMap.h"
#include "PngImage.h"
#include "RunTool.h"
#include "common/TestDirectory.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using qztest::runQzpc;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
const qzpc::Rgb kBackground = {40, 40, 40};

std::string findChromium() {
    if (const char* set = std::getenv("QZ_CHROMIUM"); set && *set) return set;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::string candidate = folder + "/" + name;
            if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// The screenshot's pixel at (x, y).
qzpc::Rgb pixel(const qztest::PngImage& shot, int x, int y) {
    const std::vector<int> c = shot.at(x, y);
    return {static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
            static_cast<std::uint8_t>(c[2])};
}

// Within a tolerance for the rounding of colours on their way to the screen.
bool near(qzpc::Rgb a, qzpc::Rgb b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string text(qzpc::Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// The text between `<tag ... id="ID">` and the next "<".
std::string elementText(const std::string& dom, const std::string& id) {
    const std::size_t at = dom.find("id=\"" + id + "\"");
    if (at == std::string::npos) return {};
    const std::size_t begin = dom.find('>', at) + 1;
    return dom.substr(begin, dom.find('<', begin) - begin);
}

std::string attribute(const std::string& dom, const std::string& name) {
    const std::string key = name + "=\"";
    const std::size_t at = dom.find(key);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + key.size();
    return dom.substr(begin, dom.find('"', begin) - begin);
}

// Three square planes of 41 x 41 samples, each a unit above the last and shifted a unit along
// x and y: z = 0 over [0, 2]^2 (value 0, normal +x), z = 1 over [1, 3]^2 (value 0.5, normal
// +y), z = 2 over [2, 4]^2 (value 1, normal +z). Seen from above, each hides a corner of the
// one below it.
qzwrite::Cloud threePlanes() {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    cloud.header.description = "three planes";
    const std::array<float, 3> normals[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 40; ++j)
                cloud.samples.push_back(qztest::cloudSample(
                    float(plane) + 0.05f * float(i), float(plane) + 0.05f * float(j), float(plane),
                    {0.5f * float(plane)}, normals[plane]));
    return cloud;
}

class QzpcViewBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        chromium_ = findChromium();
        if (chromium_.empty())
            GTEST_SKIP() << "no chromium on the PATH and QZ_CHROMIUM unset: the page is not "
                            "tried in a browser (scripts/lib/deps.sh installs Debian's chromium "
                            "when run as root)";
        qzwrite::writeCloud(dir_.file("planes.xml"), threePlanes());
    }

    std::string page(const std::vector<std::string>& options = {}) {
        const std::string out = dir_.file("planes" + std::to_string(pages_++) + ".html");
        std::vector<std::string> args = {"view", dir_.file("planes.xml"), "-o", out};
        args.insert(args.end(), options.begin(), options.end());
        const qztest::RunResult r = runQzpc(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return out;
    }

    // Chromium in headless mode on the page, with a fresh profile, and the option that says
    // what to hand back (--dump-dom, --screenshot=FILE); its console goes to standard error,
    // where a clean page leaves nothing.
    qztest::RunResult chromium(const std::string& page, const std::string& address,
                               const std::string& what, bool clean = true) {
        const std::string profile = dir_.file("profile" + std::to_string(runs_++));
        std::vector<std::string> argv = {chromium_, "--headless"};
        if (geteuid() == 0) argv.push_back("--no-sandbox");
        for (const char* flag :
             {"--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--hide-scrollbars",
              "--enable-logging=stderr", "--v=0", "--virtual-time-budget=20000"})
            argv.push_back(flag);
        argv.push_back("--user-data-dir=" + profile);
        argv.push_back("--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight));
        argv.push_back(what);
        argv.push_back("file://" + page + address);
        qztest::RunOptions options;
        options.timeoutSeconds = 90;
        const qztest::RunResult r = qztest::runProgram(argv, options);
        EXPECT_FALSE(r.timedOut) << "chromium did not finish";
        if (clean) {
            EXPECT_EQ(consoleLines(r.err), std::vector<std::string>{}) << page << address;
        }
        return r;
    }

    // The DOM once the page has run: drawn, and no error caught by the page itself.
    std::string drawnDom(const std::string& page, const std::string& address = "") {
        const qztest::RunResult r = chromium(page, address, "--dump-dom");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(attribute(r.out, "data-qzpc-state"), "drawn") << r.out.substr(0, 400);
        EXPECT_EQ(attribute(r.out, "data-qzpc-errors"), "0") << elementText(r.out, "errors");
        return r.out;
    }

    qztest::PngImage screenshot(const std::string& page, const std::string& address) {
        const std::string file = dir_.file("shot" + std::to_string(runs_) + ".png");
        const qztest::RunResult r = chromium(page, address, "--screenshot=" + file);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        qztest::PngImage shot = qztest::readPng(file);
        EXPECT_EQ(shot.width, kWidth);
        EXPECT_EQ(shot.height, kHeight);
        return shot;
    }

    // What the page wrote to the console, less the renderer's notes on its own speed.
    static std::vector<std::string> consoleLines(const std::string& err) {
        std::vector<std::string> lines;
        for (const std::string& line : qztest::linesOf(err))
            if (line.find(":CONSOLE") != std::string::npos &&
                line.find("GL Driver Message (OpenGL, Performance") == std::string::npos)
                lines.push_back(line);
        return lines;
    }

    std::string chromium_;
    qztest::TestDirectory dir_;
    int pages_ = 0;
    int runs_ = 0;
};

// Places in the cloud seen from above, a tenth of a unit from the planes' edges, with the plane
// seen there (-1 for none). The middle plane spans [1, 3] on both axes.
struct Probe {
    float x, y;
    int plane;
};
const std::vector<Probe> kProbes = {
    {1.1f, 2.9f, 1},  {0.9f, 2.9f, -1}, {1.1f, 3.1f, -1}, {2.9f, 1.1f, 1}, {3.1f, 1.1f, -1},
    {2.9f, 0.9f, -1}, {1.9f, 0.9f, 0},  {2.1f, 0.9f, -1}, {0.1f, 0.1f, 0}, {1.9f, 2.1f, 1},
    {2.1f, 2.1f, 2},  {2.1f, 1.9f, 1},  {3.9f, 3.9f, 2},  {0.5f, 3.5f, -1}};

// The colour of a plane, by value or by normal (+x, +y and +z: half of each other axis).
qzpc::Rgb planeColour(int plane, bool byNormal) {
    if (plane < 0) return kBackground;
    if (!byNormal) return qzpc::viridis(0.5f * float(plane));
    qzpc::Rgb c = {128, 128, 128};
    (plane == 0 ? c.r : plane == 1 ? c.g : c.b) = 255;
    return c;
}

// Each probe where `place` puts it, in the colour its plane has.
void expectProbes(const qztest::PngImage& shot, bool byNormal,
                  const std::function<std::pair<float, float>(float, float)>& place) {
    ASSERT_EQ(shot.width, kWidth);
    std::size_t seen = 0;
    for (const Probe& p : kProbes) {
        const auto [fx, fy] = place(p.x, p.y);
        const int px = static_cast<int>(fx), py = static_cast<int>(fy);
        if (px < 0 || px >= kWidth || py < 0 || py >= kHeight) continue;
        ++seen;
        const qzpc::Rgb expected = planeColour(p.plane, byNormal);
        EXPECT_TRUE(near(pixel(shot, px, py), expected))
            << "at (" << p.x << ", " << p.y << "), pixel (" << px << ", " << py
            << "): " << text(pixel(shot, px, py)) << ", expected " << text(expected);
    }
    EXPECT_GE(seen, kProbes.size() - 2);
}

// The box (0,0,0)-(4,4,2) has a bounding sphere of radius 3 around (2, 2, 1); the first fit
// puts it across 90% of the 600 pixels: 90 pixels a unit, the centre at (400, 300).
std::pair<float, float> firstFit(float x, float y) {
    return {400 + 90 * (x - 2), 300 - 90 * (y - 2)};
}

TEST_F(QzpcViewBrowser, TopViewShowsEachPlaneWhereAndInTheColourItMustBe) {
    const std::string file = page();
    const std::string view = "#view=top&ortho=1&panel=hidden&size=8";
    for (const bool byNormal : {false, true}) {
        SCOPED_TRACE(byNormal ? "by normal" : "by value");
        const std::string address = view + (byNormal ? "&color=normal" : "");
        drawnDom(file, address);
        expectProbes(screenshot(file, address), byNormal, firstFit);
    }
}

// The first view, in perspective from above the front right, shows all three planes in their
// colours around the middle of the page, and the panel tells the file's facts.
TEST_F(QzpcViewBrowser, FirstViewShowsThePlanesAndThePanelTheFile) {
    const std::string file = page();
    const std::string dom = drawnDom(file);
    EXPECT_EQ(elementText(dom, "name"), "planes.xml");
    EXPECT_EQ(elementText(dom, "samples"), "5,043 samples");
    EXPECT_EQ(elementText(dom, "values"), "1 value a sample");
    EXPECT_EQ(elementText(dom, "box"), "(0, 0, 0) to (4, 4, 2)");
    EXPECT_EQ(elementText(dom, "description"), "three planes");
    EXPECT_EQ(elementText(dom, "range"), "value 0: min 0, max 1");
    EXPECT_NE(dom.find("<div id=\"note\" hidden=\"\">"), std::string::npos);

    const qztest::PngImage shot = screenshot(file, "#panel=hidden");
    ASSERT_EQ(shot.width, kWidth);
    const qzpc::Rgb planes[3] = {qzpc::viridis(0), qzpc::viridis(0.5f), qzpc::viridis(1)};
    int seen[3] = {0, 0, 0}, other = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 40; x < shot.width; ++x) { // the panel's button stays at the left
            const qzpc::Rgb c = pixel(shot, x, y);
            bool known = near(c, kBackground);
            for (int p = 0; p < 3; ++p)
                if (near(c, planes[p])) {
                    ++seen[p];
                    known = true;
                }
            other += known ? 0 : 1;
        }
    for (int p = 0; p < 3; ++p)
        EXPECT_GT(seen[p], 10000) << "plane " << p;
    EXPECT_LT(other, 200);
    EXPECT_FALSE(near(pixel(shot, 400, 300), kBackground));
}

// The page's file with a script of the test's own run after the page's: events as a mouse or
// a touch screen sends them.
std::string withEvents(const std::string& file, const std::string& events) {
    std::string text = qztest::readWholeFile(file);
    const std::string script = R"(<script>
var view = document.getElementById("view");
function pointer(type, x, y, more) {
  var init = { pointerId: 1, clientX: x, clientY: y, bubbles: true, button: 0, pointerType: "mouse" };
  for (var key in more) init[key] = more[key];
  view.dispatchEvent(new PointerEvent(type, init));
}
function drag(x0, y0, x1, y1, more) {
  pointer("pointerdown", x0, y0, more); pointer("pointermove", x1, y1, more); pointer("pointerup", x1, y1, more);
}
function wheel(deltaY) { view.dispatchEvent(new WheelEvent("wheel", { deltaY: deltaY, bubbles: true, cancelable: true })); }
)" + std::string("setTimeout(function () { var W = innerWidth, H = innerHeight; ") +
                               events + "}, 1000);\n</script>\n";
    text.insert(text.rfind("</body>"), script);
    const std::string out = file + ".events.html";
    qzwrite::writeFile(out, text);
    return out;
}

// The top view moved by mouse and touch, a second after the page loaded: where each plane must
// then be, from the first fit of 90 pixels a unit with (2, 2) at the centre (400, 300).
TEST_F(QzpcViewBrowser, MouseAndTouchZoomPanAndOrbit) {
    const std::string file = page();
    struct Move {
        const char* what;
        const char* events;
        std::pair<float, float> (*place)(float x, float y);
    };
    // Distances in the events are parts of the window's height H then: headless Chromium
    // grows the window to its full height only for the screenshot, so that what moved by
    // 0.1 H at the time is 60 pixels in it.
    const std::vector<Move> moves = {
        // The wheel halves the distance, and a drag with the right button moves the cloud with
        // the pointer.
        {"wheel and right-button drag",
         "wheel(-346.5736); drag(100, 100, 100 + 0.1 * H, 100 + 0.05 * H, { button: 2 });",
         [](float x, float y) { return std::pair(460 + 180 * (x - 2), 330 - 180 * (y - 2)); }},
        // A left-button drag of 50 pi pixels turns the view a quarter around z.
        {"left-button drag", "drag(100, 100, 100 + 50 * Math.PI, 100);",
         [](float x, float y) { return std::pair(400 - 90 * (y - 2), 300 - 90 * (x - 2)); }},
        // Two fingers moving apart to twice their distance zoom in twice, keeping what lay
        // under their midpoint under it.
        {"pinch",
         "var c = W / 2, m = H / 2;"
         "pointer('pointerdown', c - H / 6, m, { pointerId: 7, pointerType: 'touch' });"
         "pointer('pointerdown', c + H / 6, m, { pointerId: 8, pointerType: 'touch' });"
         "pointer('pointermove', c + H / 2, m, { pointerId: 8, pointerType: 'touch' });"
         "pointer('pointerup', c + H / 2, m, { pointerId: 8, pointerType: 'touch' });"
         "pointer('pointerup', c - H / 6, m, { pointerId: 7, pointerType: 'touch' });",
         [](float x, float y) { return std::pair(500 + 180 * (x - 2), 300 - 180 * (y - 2)); }},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.what);
        const std::string moved = withEvents(file, move.events);
        const std::string address = "#view=top&ortho=1&panel=hidden&size=8";
        drawnDom(moved, address);
        expectProbes(screenshot(moved, address), false, move.place);
    }
}

// A cloud of 2 500 samples on a grid of 1/64 steps, drawn at most 1 000 of them: the panel
// says so, and gives the box with six digits.
TEST_F(QzpcViewBrowser, CappedPageSaysItDrawsASubset) {
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(1);
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j)
            cloud.samples.push_back(qztest::cloudSample(
                0.3125f + float(i) / 64, -1.75f + float(j) / 64, 1234.5f, {float(i * j)}));
    qzwrite::writeCloud(dir_.file("grid.qzpc"), cloud);
    const std::string out = dir_.file("grid.html");
    ASSERT_EQ(runQzpc({"view", dir_.file("grid.qzpc"), "-o", out, "--max-points", "1000"}).exitCode,
              0);
    const std::string dom = drawnDom(out);
    EXPECT_EQ(elementText(dom, "samples"), "1,000 samples drawn of 2,500 samples");
    EXPECT_EQ(elementText(dom, "note"),
              "A seeded even subset of 1,000 samples is drawn (at most 1,000, qzpc view "
              "--max-points).");
    EXPECT_EQ(elementText(dom, "box"), "(0.3125, -1.75, 1234.5) to (1.07813, -0.984375, 1234.5)");
    EXPECT_EQ(elementText(dom, "range"), "value 0: min 0, max 2401");
}

// The checks above can fail: a page whose script breaks is seen as not drawn, with its error.
TEST_F(QzpcViewBrowser, BrokenScriptIsCaught) {
    const std::string file = page();
    std::string text = qztest::readWholeFile(file);
    const std::size_t at = text.find("gl.drawArrays(");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 14, "gl.drawArrayz(");
    qzwrite::writeFile(file, text);
    const qztest::RunResult broken = chromium(file, "", "--dump-dom", false);
    EXPECT_EQ(attribute(broken.out, "data-qzpc-state"), "loading");
    EXPECT_NE(attribute(broken.out, "data-qzpc-errors"), "0");
    EXPECT_EQ(elementText(broken.out, "errors")
                  .rfind("Uncaught TypeError: gl.drawArrayz is not a "
                         "function",
                         0),
              0u)
        << elementText(broken.out, "errors");
    const std::vector<std::string> console = consoleLines(broken.err);
    ASSERT_FALSE(console.empty()) << broken.err;
    for (const std::string& line : console)
        EXPECT_NE(line.find("drawArrayz is not a function"), std::string::npos) << line;
}

} // namespace
