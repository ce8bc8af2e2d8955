// Crafted XML inputs against the streamed reader: each ends within seconds and within a bounded
// peak of memory, whatever it includes, with the Error line of the limit that refuses it, or
// loads in full.
#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"

#include "common/PeakMemory.h"
#include "common/RepeatedText.h"
#include "common/Watchdog.h"
#include "common/WrittenFilesTest.h"
#include "qzpc/OutputCapture.h"
#include "writer/CloudFileWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

using qztest::repeat;

// A root that uses the xi: prefix must declare it itself: an included file is parsed as a document
// of its own, so the chain files repeat this declaration.
const std::string kXi = "xmlns:xi=\"http://www.w3.org/2001/XInclude\"";
const std::string kHeader =
    "<header><version>1</version><type>S</type><typeId>7</typeId><variableDefinition>"
    "<variableName>values</variableName><dataTypeSize>7</dataTypeSize><dataTypeCount>3"
    "</dataTypeCount></variableDefinition></header>";

// A cloud of one sample whose root holds `extra` between its header and its body.
std::string cloudWith(const std::string& extra, const std::string& body = "<S/>") {
    return "<r " + kXi + ">" + kHeader + extra + "<body>" + body + "</body></r>";
}

// The names are numbered because XML refuses an element that repeats an attribute. attributes(2)
// gives a0="1" and a1="1", each with a space before it, so the text can directly follow an
// element's name.
std::string attributes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    return text;
}

// A file whose whole document fails: the limit's lines, then the loader's.
std::string failure(const std::string& lines, const std::string& path) {
    // The path here is the cloud's, even where the limit's own line names an included file.
    return lines + "[ERROR]    Could not open file " + path +
           " for reading!\nFailed to read header from file " + path + "\n";
}

const std::string kInclusionFailed = "[ERROR]    XInclude processing failed\n";
// Built from kInclusionFailed, which must stay defined above it: strings at namespace scope in one
// file are initialised in the order of their definitions.
const std::string kBudget = "[ERROR]    XInclude inclusions nest too deep, include each other or "
                            "grow the document out of proportion\n" +
                            kInclusionFailed;

class XmlHostileInput : public qztest::WrittenFilesTest {};

// The cases share one directory and load the same attributes.xml, so each writes that file anew.
// Other files stay behind for later cases.
TEST_F(XmlHostileInput, EachEndsBoundedWithItsLinesOrLoads) {
    struct Case {
        const char* name;
        // Writes the files; returns the expected output for the cloud's path (empty: the cloud
        // loads with one sample and the lines of a load that made inclusions).
        std::function<std::string(const std::string& path)> make;
    };
    // As decimal digits, 262144, the form in which the expected messages show the limit.
    const std::string markup = std::to_string(256 * 1024);
    // Files NAME0.xml, NAME1.xml, ... of `count` inclusions, each including the next, the last
    // a leaf or, without `ends`, an inclusion of a file that is missing; the cloud includes the
    // first.
    auto writeChain = [&](const std::string& name, int count, bool ends) {
        // With count 3 and `ends`, file 0 includes 1, 1 includes 2, and 2 is the leaf. Without
        // `ends`, file 2 includes a file 3 that is not written. Each chain needs its own name:
        // under "c", the missing file 30 would exist, left by the chain of 60.
        for (int i = 0; i < count; ++i)
            write(name + std::to_string(i) + ".xml",
                  i + 1 < count || !ends ? "<c " + kXi + "><xi:include href=\"" + name +
                                               std::to_string(i + 1) + ".xml\"/></c>"
                                         : std::string("<leaf/>"));
        write("attributes.xml", cloudWith("<xi:include href=\"" + name + "0.xml\"/>"));
    };
    const std::vector<Case> cases = {
        {"100 000 attributes",
         [&](const std::string& path) {
             // The tag takes 1,088,890 bytes for its attributes alone, about four times the limit
             // on one piece of markup.
             write("attributes.xml", cloudWith("", "<S" + attributes(100000) + "/>"));
             return failure("[ERROR]    XML markup at line 1 in file " + path +
                                " is longer than the XML reader accepts (" + markup + " bytes)\n",
                            path);
         }},
        {"500 000 attributes",
         [&](const std::string& path) {
             // The same limit must hold for an element outside the body, which is no sample.
             write("attributes.xml", cloudWith("<x" + attributes(500000) + "/>"));
             return failure("[ERROR]    XML markup at line 1 in file " + path +
                                " is longer than the XML reader accepts (" + markup + " bytes)\n",
                            path);
         }},
        {"2 MB included as text",
         [&](const std::string& path) {
             write("text.txt", std::string(2 << 20, 'x'));
             write("attributes.xml", cloudWith("<xi:include href=\"text.txt\" parse=\"text\"/>"));
             (void)path;
             return std::string();
         }},
        {"5 MB included as text into a value",
         [&](const std::string& path) {
             // 5,242,880 digits stay below the limit of 16,777,216 bytes for included text, so the
             // load must succeed. Only the number of samples is checked, not the value read.
             write("text.txt", std::string(5 << 20, '1'));
             write("attributes.xml",
                   cloudWith(
                       "", "<S><index><xi:include href=\"text.txt\" parse=\"text\"/></index></S>"));
             (void)path;
             return std::string();
         }},
        {"40 MB included as text",
         [&](const std::string& path) {
             // 41,943,040 bytes, above the limit for included text.
             write("text.txt", std::string(40 << 20, 'x'));
             write("attributes.xml", cloudWith("<xi:include href=\"text.txt\" parse=\"text\"/>"));
             return failure("[ERROR]    XInclude text " + dir.file("text.txt") +
                                " is larger than the XML reader accepts (16777216 bytes)\n" +
                                kInclusionFailed,
                            path);
         }},
        {"400 inclusions of one 9 MB attribute",
         [&](const std::string& path) {
             // The markup limit applies inside an included file too, so the message names
             // attribute.xml, and one such line is expected despite the 400 inclusions.
             write("attribute.xml", "<a b=\"" + std::string(9 << 20, 'y') + "\"/>");
             write("attributes.xml",
                   cloudWith(repeat("<xi:include href=\"attribute.xml\"/>", 400)));
             (void)path;
             return failure("[ERROR]    XML markup at line 1 in file " + dir.file("attribute.xml") +
                                " is longer than the XML reader accepts (" + markup + " bytes)\n",
                            path);
         }},
        {"2 000 inclusions of a 200 KB attribute",
         [&](const std::string& path) {
             // The element is 204,809 bytes, below the markup limit of 262,144, so only the sum
             // can refuse it: 2000 copies come to about 410 MB.
             write("attribute.xml", "<a b=\"" + std::string(200 << 10, 'y') + "\"/>");
             write("attributes.xml",
                   cloudWith(repeat("<xi:include href=\"attribute.xml\"/>", 2000)));
             return failure(kBudget, path);
         }},
        {"xpointer(//*) over a 200-deep nest around 9 MB",
         [&](const std::string& path) {
             // The pointer would select each of the 200 nested elements, and each contains the
             // whole text: about 1.9 GB if copied out. The refusal expected is for the form of the
             // pointer, not for the size.
             write("nest.xml",
                   repeat("<n>", 200) + std::string(9 << 20, 'z') + repeat("</n>", 200));
             write("attributes.xml",
                   cloudWith("<xi:include href=\"nest.xml\" xpointer=\"xpointer(//*)\"/>"));
             return failure("[ERROR]    XInclude pointer xpointer(//*) in file " + path +
                                " is not one the XML reader reads\n" + kInclusionFailed,
                            path);
         }},
        {"an absolute path into the same nest, 50 times",
         [&](const std::string& path) {
             // This pointer is of a form that is read and selects one element, the third level,
             // with the 9 MB inside it. Fifty copies come to about 470 MB, which the budget
             // refuses.
             write("nest.xml",
                   repeat("<n>", 200) + std::string(9 << 20, 'z') + repeat("</n>", 200));
             write("attributes.xml",
                   cloudWith(repeat("<xi:include href=\"nest.xml\" xpointer=\"xpointer(/n/n/n)\"/>",
                                    50)));
             return failure(kBudget, path);
         }},
        {"a chain of 60 nested inclusions",
         [&](const std::string& path) {
             writeChain("c", 60, true);
             return failure(kBudget, path);
         }},
        {"a chain of 30 whose last target is missing",
         [&](const std::string& path) {
             // Expects no budget line: 30 files are within the permitted depth, as the next case
             // shows, so the missing target alone causes the failure.
             writeChain("m", 30, false);
             return failure(kInclusionFailed, path);
         }},
        {"a chain of 30 that ends",
         [&](const std::string&) {
             writeChain("e", 30, true);
             return std::string();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("attributes.xml");
        // Must run before the load, as it writes the files. Whether the case loads is read from
        // the empty string before the next step fills in the expected lines.
        std::string expected = c.make(path);
        const bool loads = expected.empty();
        if (loads)
            expected = "[INFO]     Did XInclude inclusions\n[INFO]     Reading file " + path +
                       " from disk...\n[INFO]     Did XInclude inclusions\n";

        // The check of the seconds below runs only once the load has returned; the watchdog is
        // there for a load that does not. It starts after the files are written, so their writing
        // does not count.
        const qztest::Watchdog watchdog(std::chrono::seconds(60));
        std::unique_ptr<qz::FloatArrayPointCloud> cloud;
        std::string output;
        // Only the load is measured. The cloud and the output are declared outside the lambdas so
        // that they remain for the checks.
        const qztest::StepCost cost = qztest::measureStep(
            [&] { output = qzpc::captureOutput([&] { cloud = qz::loadCloud(path.c_str()); }); });
        // Compares the whole output, so an additional, missing or reordered line fails the case.
        EXPECT_EQ(output, expected);
        EXPECT_EQ(cloud != nullptr, loads);
        if (cloud) {
            EXPECT_EQ(cloud->samples.size(), 1u);
        }
        EXPECT_LT(cost.seconds, 10.0);
#if !defined(QZ_SANITIZED_MEMORY)
        // Nothing of the document is held but one element: a few MB whatever it includes.
        if (cost.measured) {
            // One bound of 16,777,216 bytes serves all cases, whether the inclusions would add a
            // leaf or hundreds of megabytes. A bound relative to the size would hide a reader that
            // holds the document.
            EXPECT_LE(cost.peakGrowth, std::uint64_t(16) << 20);
        }
#endif
    }
}

} // namespace
