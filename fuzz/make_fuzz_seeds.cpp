// Writes the seed corpora of the fuzz targets: fuzz/corpus/binary, fuzz/corpus/xml,
// fuzz/corpus/index, fuzz/corpus/queries and fuzz/corpus/ply. Run by hand when the formats or the
// edge cases change; the files are committed.
//
//   make_fuzz_seeds [DIRECTORY]    (default: fuzz/corpus)
#include "writer/CloudFileWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fills in only the position, index and values; the other fields keep what Sample gives them,
// among them size, which the size_field_disagrees seed overwrites later. The values come in by
// value, so a braced list or a temporary can be moved into the sample without a second copy.
qzwrite::Sample sampleAt(float x, float y, float z, std::uint32_t index,
                         std::vector<float> values) {
    qzwrite::Sample s;
    s.position[0] = x;
    s.position[1] = y;
    s.position[2] = z;
    s.index = index;
    s.values = std::move(values);
    return s;
}

// A small well-formed cloud: `count` samples on a slanted line, `valueCount` values each.
qzwrite::Cloud lineCloud(std::uint32_t valueCount, int count) {
    // The header comes from makeFloatArrayCloud for this number of values, and the loop gives each
    // sample exactly that many, so header and records agree until a seed edits them. A count of
    // zero leaves the cloud without samples, which is what header_only uses.
    qzwrite::Cloud cloud = qzwrite::makeFloatArrayCloud(valueCount);
    for (int i = 0; i < count; ++i) {
        // Values encode both the sample and the slot, so a value read from the wrong place shows:
        // sample 2 of three values holds 2, 2.25 and 2.5, at position (0.2, 0.1, 0.5).
        std::vector<float> values;
        for (std::uint32_t k = 0; k < valueCount; ++k)
            values.push_back(float(i) + 0.25f * float(k));
        cloud.samples.push_back(
            sampleAt(0.1f * float(i), 0.05f * float(i), 0.5f, std::uint32_t(i), values));
    }
    return cloud;
}

// A binary seed is made in two stages. The function make builds a cloud whose fields may already
// contradict each other, main encodes it, and editBytes then changes what no cloud can express,
// such as a file that stops in the middle of a record. The name becomes the file name, so it must
// be unique within the list.
struct Seed {
    const char* name;
    std::function<qzwrite::Cloud()> make;
    // Applied to the encoded bytes; null leaves them as encoded.
    std::function<void(std::vector<std::uint8_t>&)> editBytes;
};

// A line cloud of `valueCount` values and `count` samples, changed by `edit`.
Seed edited(const char* name, std::uint32_t valueCount, int count,
            std::function<void(qzwrite::Cloud&)> edit) {
    // The lambda captures by copy because it runs later, from main, when the parameters of this
    // function are gone. Capturing by reference would leave it with dangling references to the
    // counts and to the edit.
    return {name,
            [=] {
                qzwrite::Cloud c = lineCloud(valueCount, count);
                // The edit comes after the samples are in place, so it can reach into single
                // records as well as the header; an index such as samples[1] needs a count of at
                // least 2.
                edit(c);
                return c;
            },
            nullptr};
}

std::vector<Seed> binarySeeds() {
    // Most entries break one rule of an otherwise well-formed cloud, so that an input starts close
    // to one particular check. The edits that use variables.back() rely on the header having at
    // least one variable, and those at the end of the list cut the encoded bytes to a length.
    return {
        {"valid_three_values", [] { return lineCloud(3, 5); }, nullptr},
        {"valid_split_root", [] { return lineCloud(1, 50); }, nullptr},
        {"header_only", [] { return lineCloud(3, 0); }, nullptr},
        edited("version_zero", 2, 3, [](qzwrite::Cloud& c) { c.header.version = 0; }),
        edited("version_two", 2, 3, [](qzwrite::Cloud& c) { c.header.version = 2; }),
        edited("signature_continues", 2, 3,
               [](qzwrite::Cloud& c) { c.header.description = "QZ Point Cloudx"; }),
        edited("type_three", 2, 3, [](qzwrite::Cloud& c) { c.header.typeId = 3; }),
        edited("no_values_variable", 2, 3,
               [](qzwrite::Cloud& c) { c.header.variables.pop_back(); }),
        edited("values_twice_first_zero", 2, 3,
               [](qzwrite::Cloud& c) {
                   // The existing last variable must be emptied before the push_back, since
                   // afterwards back() would be the new one. The result is two variables of the
                   // same name, the first with no values and the second with two.
                   c.header.variables.back().count = 0;
                   c.header.variables.push_back({"values", 7, 2});
                   // A record with two values takes 32 + 2 x 4 = 40 bytes, so the point size
                   // agrees with the second variable and not with the empty first one.
                   c.header.pointSize = 40;
               }),
        edited("size_mismatched_records", 3, 4,
               [](qzwrite::Cloud& c) {
                   // The short record and the long one cancel out: 44 + 40 + 48 + 44 = 176 = 4 x
                   // 44. The total length therefore still fits the header, and only the inner
                   // record borders are off.
                   c.samples[1].values = {1, 2};       // 40 bytes against 44
                   c.samples[2].values = {1, 2, 3, 4}; // 48 bytes against 44
               }),
        edited("size_field_disagrees", 3, 3, [](qzwrite::Cloud& c) { c.samples[1].size = 7; }),
        edited("point_count_one_beyond", 3, 3, [](qzwrite::Cloud& c) { c.header.pointCount = 4; }),
        edited("point_count_far_beyond", 3, 3,
               [](qzwrite::Cloud& c) { c.header.pointCount = 0xFFFFFFFFu; }),
        edited("point_size_zero", 3, 3, [](qzwrite::Cloud& c) { c.header.pointSize = 0; }),
        edited("variable_count_beyond", 3, 2,
               [](qzwrite::Cloud& c) { c.header.variableCount = 1000; }),
        edited("value_count_beyond_file", 3, 3,
               [](qzwrite::Cloud& c) { c.header.variables.back().count = 1u << 30; }),
        {"coincident_samples",
         [] {
             // Built by hand because lineCloud spreads its samples. All 45 share the position (1,
             // 2, 3) and differ in index and value alone, so no split of space can separate them,
             // yet a lookup can still tell them apart.
             qzwrite::Cloud c = qzwrite::makeFloatArrayCloud(1);
             for (int i = 0; i < 45; ++i)
                 c.samples.push_back(sampleAt(1, 2, 3, std::uint32_t(i), {float(i)}));
             return c;
         },
         nullptr},
        {"short_in_a_record", [] { return lineCloud(3, 4); },
         [](std::vector<std::uint8_t>& bytes) { bytes.resize(bytes.size() - 30); }},
        {"short_in_the_header", [] { return lineCloud(3, 4); },
         [](std::vector<std::uint8_t>& bytes) { bytes.resize(100); }},
        {"short_in_the_signature", [] { return lineCloud(3, 4); },
         [](std::vector<std::uint8_t>& bytes) { bytes.resize(20); }},
        {"short_in_the_variables", [] { return lineCloud(3, 4); },
         [](std::vector<std::uint8_t>& bytes) { bytes.resize(176 + 40 * 3 + 10); }},
    };
}

// A complete header for three values, matching kXmlSample: its point size is 32 + 3 x 4 = 44.
// Seeds that need a contradiction put other samples beside it or write their own header, so
// changing the count here would alter what many of them exercise.
const char* const kXmlHeader =
    "<header><version>1</version><description>seed</description>"
    "<type>FloatArrayPointSample</type><typeId>7</typeId><compression>0</compression>"
    "<boundingBoxMinCorner><x>0</x><y>0</y><z>0</z></boundingBoxMinCorner>"
    "<boundingBoxMaxCorner><x>1</x><y>1</y><z>1</z></boundingBoxMaxCorner>"
    "<objectToWorldMatrix><f>1</f><f>0</f><f>0</f><f>0</f><f>0</f><f>1</f><f>0</f><f>0</f>"
    "<f>0</f><f>0</f><f>1</f><f>0</f><f>0</f><f>0</f><f>0</f><f>1</f></objectToWorldMatrix>"
    "<pointSize>44</pointSize>"
    "<variableDefinition><variableName>values</variableName><dataTypeSize>7</dataTypeSize>"
    "<dataTypeCount>3</dataTypeCount></variableDefinition></header>\n";

// One sample whose size of 3 agrees with its three values and with the count in kXmlHeader. It
// ends in a line end, so copies can be joined directly.
const char* const kXmlSample =
    "<FloatArrayPointSample><position><x>0.5</x><y>0.25</y><z>1</z></position>"
    "<normal><x>0</x><y>0</y><z>1</z></normal><index>0</index><size>3</size>"
    "<values><f>0.1</f><f>0.2</f><f>0.3</f></values></FloatArrayPointSample>\n";

// The attributes are pasted straight after the element name, so a non-empty argument must begin
// with a blank, as the namespace declaration in xmlSeeds does. The inside is not checked or
// escaped, which lets seeds put in elements in the wrong order or leave them unclosed.
std::string document(const std::string& inside, const std::string& rootAttributes = "") {
    return "<?xml version=\"1.0\"?>\n<pointcloud" + rootAttributes + ">\n" + inside +
           "</pointcloud>\n";
}

std::string body(const std::string& samples) { return "<body>\n" + samples + "</body>\n"; }

// Unlike Seed, this holds the finished content. A std::string keeps its length, so the text may
// contain NUL bytes, which several XML, query and PLY seeds do.
struct TextSeed {
    const char* name;
    std::string text;
};

std::vector<TextSeed> xmlSeeds() {
    // Binds the xi prefix on the root element. Without this declaration the prefix would be
    // unbound and the include elements would not be XInclude at all, so each seed with an include
    // passes it to document.
    const std::string xi = " xmlns:xi=\"http://www.w3.org/2001/XInclude\"";
    // In xinclude_local_header the header sits inside a store element and reaches the root only
    // through the include's XPointer into the same document. In xinclude_selected_samples the
    // second document has two samples: the first include selects both and puts them directly under
    // the root, while element(/1/1) selects the first child of that document's root and puts it
    // inside the body.
    return {
        {"valid_three_values", qzwrite::encodeXml(lineCloud(3, 5))},
        {"valid_split_root", qzwrite::encodeXml(lineCloud(1, 50))},
        {"version_zero",
         [] {
             // The lambda is called on the spot, since a TextSeed needs its text now and not a
             // function to make it. The version is changed before encodeXml, so the rest of the
             // document stays as the encoder writes it.
             qzwrite::Cloud c = lineCloud(2, 3);
             c.header.version = 0;
             return qzwrite::encodeXml(c);
         }()},
        {"body_before_header", document(body(kXmlSample) + kXmlHeader)},
        {"no_body", document(kXmlHeader)},
        {"no_header", document(body(kXmlSample))},
        {"empty_root", "<?xml version=\"1.0\"?>\n<pointcloud/>\n"},
        {"sample_without_children", document(kXmlHeader + body("<FloatArrayPointSample/>\n"))},
        {"type_with_newline",
         document("<header><type>FloatArrayPointSample\n</type><typeId>7</typeId>"
                  "<variableDefinition><variableName>values</variableName>"
                  "<dataTypeCount>1</dataTypeCount></variableDefinition></header>" +
                  body(kXmlSample))},
        {"size_mismatched_samples",
         document(kXmlHeader +
                  body("<FloatArrayPointSample><size>2</size><values><f>1</f><f>2</f><f>3</f>"
                       "<f>4</f><f>5</f></values></FloatArrayPointSample>\n"
                       "<FloatArrayPointSample><values><f>1</f><g>9</g><f>2</f></values>"
                       "<size>5</size></FloatArrayPointSample>\n"))},
        {"size_beyond_the_limit",
         document(kXmlHeader + body(std::string(kXmlSample) +
                                    "<FloatArrayPointSample><size>1025</size>"
                                    "</FloatArrayPointSample>\n" +
                                    kXmlSample))},
        {"odd_numbers",
         document("<header><version> +1 </version><type>s</type><typeId>7x</typeId>"
                  "<variableDefinition><variableName>  values  </variableName>"
                  "<dataTypeCount>2</dataTypeCount></variableDefinition></header>" +
                  body("<s><position><x>1,5</x><y>-1e39</y><z>1e400</z></position>"
                       "<index>-1</index><normal><z>.5e+1</z></normal>"
                       "<values><f>nan</f><f>0x10</f></values></s>\n<s><!-- c -->text</s>\n"))},
        {"comments_and_other_elements",
         document(
             "<!-- lead -->\n<other/>" + std::string(kXmlHeader) +
             body("<!-- c -->\n<Other/>\n" + std::string(kXmlSample) + "text\n" + kXmlSample))},
        {"xinclude_local_header",
         document("<store>" + std::string(kXmlHeader) +
                      "</store>\n"
                      "<xi:include xpointer=\"xpointer(/pointcloud/store/header)\"/>\n" +
                      body(kXmlSample),
                  xi)},
        {"xinclude_missing_file",
         document(kXmlHeader + std::string("<xi:include href=\"no-such-file.xml\"/>\n") +
                      body(kXmlSample),
                  xi)},
        {"xinclude_text_of_itself",
         document(kXmlHeader + std::string("<xi:include href=\"\" parse=\"text\"/>\n") +
                      body(kXmlSample),
                  xi)},
        {"not_well_formed", document(kXmlHeader + std::string("<body><FloatArrayPointSample>"))},
        // A second document after the NUL byte: the harness writes it as part.xml and part.txt.
        {"xinclude_second_document",
         document(kXmlHeader + std::string("<xi:include href=\"part.xml\"/>\n"
                                           "<xi:include href=\"part.txt\" parse=\"text\"/>\n"),
                  xi) +
             std::string(1, '\0') + body(kXmlSample)},
        {"xinclude_selected_samples",
         document(kXmlHeader + std::string("<xi:include href=\"part.xml\" "
                                           "xpointer=\"xpointer(/body/FloatArrayPointSample)\"/>"
                                           "<body><xi:include href=\"part.xml\" "
                                           "xpointer=\"element(/1/1)\"><xi:fallback/></xi:include>"
                                           "</body>\n"),
                  xi) +
             std::string(1, '\0') + body(std::string(kXmlSample) + kXmlSample)},
        {"wrong_type", document("<header><type>IndexSample</type><typeId>3</typeId></header>" +
                                body("<IndexSample/>"))},
    };
}

// Index inputs, in the byte format of tests/common/IndexFuzzCase.h.
class IndexBytes {
public:
    // Appends a record of eight bytes. Coordinates are in sixteenths from -128 to 127 and wrap
    // outside that range: gridSample(8, 0, 5) stores 136, 128 and 133, that is 0.5, 0 and 0.3125.
    // The value is cut to one byte as well. Returning the builder lets records be chained in file
    // order.
    IndexBytes& gridSample(int x, int y, int z, int value = 1) {
        bytes.insert(bytes.end(),
                     {0x00, byte(x), byte(y), byte(z), 128, 128, 255, std::uint8_t(value)});
        return *this;
    }
    // Names an earlier sample by its number instead of giving a position, so that sample has to be
    // appended first. The number is kept in one byte, hence 0 to 255.
    IndexBytes& copiedSample(int which) {
        bytes.insert(bytes.end(), {0x40, std::uint8_t(which), 128, 128, 255, 7});
        return *this;
    }
    // Carries the coordinates as whole floats, 17 bytes in all, for positions the grid cannot
    // express: huge, subnormal, infinite, NaN, or off the sixteenths.
    IndexBytes& rawSample(float x, float y, float z) {
        bytes.push_back(0x60);
        raw(x), raw(y), raw(z);
        bytes.insert(bytes.end(), {128, 128, 255, 3});
        return *this;
    }
    // The bytes do not follow the parameter order: tolerance is stored before radius. The radius
    // must stay below 255, because in that place the raw variants write 255 and follow it with a
    // four-byte float; here no float follows, so the records after it would be read out of step.
    IndexBytes& gridQuery(int x, int y, int z, int radius, int tolerance = 150, int falloff = 63) {
        bytes.insert(bytes.end(),
                     {0x80, byte(x), byte(y), byte(z), 128, 128, 255, std::uint8_t(tolerance),
                      std::uint8_t(radius), std::uint8_t(falloff)});
        return *this;
    }
    // Both the position and the radius are whole floats. The radius byte is 255, its four bytes
    // come directly after it, and the falloff byte closes the record, which makes 23 bytes.
    IndexBytes& rawQuery(float x, float y, float z, float radius) {
        bytes.push_back(0xE0);
        raw(x), raw(y), raw(z);
        bytes.insert(bytes.end(), {128, 128, 255, 150, 255});
        raw(radius);
        bytes.push_back(63);
        return *this;
    }
    // Starts with the same tag as gridQuery and keeps its grid position; only the 255 in the
    // radius place, with the float behind it, makes it differ. It takes 14 bytes instead of 10.
    IndexBytes& rawRadiusQuery(int x, int y, int z, float radius) {
        bytes.insert(bytes.end(), {0x80, byte(x), byte(y), byte(z), 128, 128, 255, 150, 255});
        raw(radius);
        bytes.push_back(63);
        return *this;
    }

    // The records in the order of the calls, which also gives the samples the numbers that
    // copiedSample refers to. The seeds copy it out once the builder is filled.
    std::vector<std::uint8_t> bytes;

private:
    // A grid coordinate in sixteenths, stored around 128.
    static std::uint8_t byte(int sixteenths) { return std::uint8_t(128 + sixteenths); }
    // Writes the float's bit pattern least significant byte first by shifting, so the result does
    // not depend on the byte order of the machine: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
    // Copying the bits also carries infinities and NaN through unchanged.
    IndexBytes& raw(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(bits >> (8 * i)));
        return *this;
    }
};

std::vector<std::pair<const char*, std::vector<std::uint8_t>>> indexSeeds() {
    // Each block below has a builder of its own, so numbering starts again at sample 0 and no
    // record carries over into the next seed.
    std::vector<std::pair<const char*, std::vector<std::uint8_t>>> seeds;
    {
        IndexBytes b; // a grid of 125 samples: the root splits, many samples on centre planes
        // Steps of 8 sixteenths give the coordinates 0, 0.5, 1, 1.5 and 2 on each axis, with the
        // box's centre at 1. Of the 125 samples, 4 x 4 x 4 = 64 avoid the centre planes, so 61 lie
        // on at least one of them.
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 5; ++y)
                for (int z = 0; z < 5; ++z)
                    b.gridSample(8 * x, 8 * y, 8 * z, x + y + z);
        // The queries sit on the centre of the grid, on its corner and between grid points.
        b.gridQuery(16, 16, 16, 16).gridQuery(0, 0, 0, 40).gridQuery(3, 5, 7, 8);
        // The radius of 1e30 takes in the whole grid, and its square, 1e60, does not fit in a
        // float.
        b.gridQuery(32, 0, 16, 200).rawRadiusQuery(16, 16, 16, 1e30f);
        seeds.emplace_back("grid_with_centre_planes", b.bytes);
    }
    {
        IndexBytes b; // 45 coincident samples: a chain of splits down to the depth limit
        // This has to come first, as the copies below refer to it as sample 0.
        b.gridSample(5, 5, 5);
        for (int i = 0; i < 44; ++i)
            b.copiedSample(0);
        // One query lies on the shared point, one is a sixteenth away from it along z, and one is
        // elsewhere with a radius of zero.
        b.gridQuery(5, 5, 5, 1).gridQuery(5, 5, 6, 1).gridQuery(0, 0, 0, 0);
        seeds.emplace_back("coincident_samples", b.bytes);
    }
    {
        IndexBytes b; // raw coordinates of every magnitude, NaN and infinities
        const float inf = __builtin_inff();
        // The two extreme samples are each finite, but the distance between them along x is 6e38,
        // beyond the largest float of about 3.4e38, so an extent computed in floats becomes
        // infinite.
        b.rawSample(1, 2, 3).rawSample(-3e38f, 0, 0).rawSample(3e38f, 1, 1);
        b.rawSample(__builtin_nanf(""), 0, 0).rawSample(inf, 0, 0).rawSample(1e-40f, 0, 0);
        // Sixteenths 16, 32 and 48 are the position (1, 2, 3), exactly that of the first sample.
        b.gridQuery(16, 32, 48, 64).rawRadiusQuery(0, 0, 0, inf);
        // A negative radius and a NaN one; comparisons with NaN are false, so a test and its
        // reverse can both fail.
        b.rawRadiusQuery(0, 0, 0, -1.0f).rawRadiusQuery(0, 0, 0, __builtin_nanf(""));
        seeds.emplace_back("extreme_coordinates", b.bytes);
    }
    {
        IndexBytes b; // a spread that splits unevenly, with queries near the cells' faces
        // The multipliers scatter the samples without random numbers, so a new run writes the same
        // file. Along x and y they span -48 to 48 and -44 to 44 sixteenths but only 0 to 12 along
        // z, which makes a flat box, and no two of the 300 positions coincide.
        for (int i = 0; i < 300; ++i)
            b.gridSample((i * 37) % 97 - 48, (i * 53) % 89 - 44, (i * 11) % 13, i % 200);
        // Queries cover the same region. Their radius stays between 0 and 63, clear of the 255
        // that would announce a raw float.
        for (int i = 0; i < 40; ++i)
            b.gridQuery((i * 29) % 97 - 48, (i * 31) % 89 - 44, i % 13, (i * 7) % 64,
                        (i * 13) % 250, (i * 17) % 128);
        seeds.emplace_back("uneven_spread", b.bytes);
    }
    {
        IndexBytes b; // min + extent rounds one ulp below the box's max along x
        // These two samples set the ends of the box along x, and the rounding named above depends
        // on their exact values. The samples added next run from -6.25 to -0.75, between the two,
        // so they add to the count without moving either end.
        b.rawSample(-7.22460461f, 0, 0).rawSample(1.479074f, 0, 0);
        for (int i = 0; i < 45; ++i)
            b.gridSample(-100 + 2 * i, 0, 0);
        // The first query lies outside the box, about 0.0312496 from the sample at its upper end,
        // just within the radius of 0.03125. The second is centred on that sample.
        b.rawQuery(1.51032364f, 0, 0, 0.03125f).rawQuery(1.479074f, 0, 0, 0.001f);
        seeds.emplace_back("root_cell_rounded_short", b.bytes);
    }
    return seeds;
}

// Query files of qzpc's batches: headers or none, comments, blanks, both line ends, both
// lengths of line, numbers in every form, and lines that fail.
std::vector<TextSeed> querySeeds() {
    std::string many = "x,y,z,nx,ny,nz\n";
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        many += i % 3 ? n + ".5," + n + "e-2,-" + n + "\n" : n + ", " + n + " ,1,0,0,-1\r\n";
        // Adds a comment and a blank line after queries 7, 57 and so on up to 257, six times in
        // all.
        if (i % 50 == 7) many += "# part " + n + "\n\n";
    }
    // Two literals need care. The byte order mark is a literal of its own because a hex escape
    // takes in as many hex digits as follow, so a 1 directly after it would become part of the
    // escape. The nul_byte text passes its length, 6 + 7 = 13, since it would otherwise end at the
    // NUL.
    return {
        {"header_and_queries", "x,y,z\n1,1,0.23\n2,2,0,0,0,1\n9,9,9\n"},
        {"no_header", "1,1,0.23\n-2,+3,.5\n"},
        {"comments_and_blanks", "# queries\n\n  X , Y , Z \n\n1,2,3\n  # more\n4,5,6\n"},
        {"crlf", "x,y,z,nx,ny,nz\r\n0,0,0,0,0,1\r\n1e3,-1E-3,0.\r\n"},
        {"no_final_line_end", "1,2,3\n4,5,6"},
        {"byte_order_mark", "\xef\xbb\xbf"
                            "1,2,3\n"},
        {"only_header", "x,y,z\n"},
        {"empty", ""},
        {"semicolons", "1;1;0.23\n"},
        {"second_header", "x,y,z\nx,y,z\n"},
        {"two_fields", "1,2,3\n1,2\n"},
        {"word", "1,2,3\n1,two,3\n"},
        {"signs", "+1,-2,+.5\n+-1,2,3\n"},
        {"words_for_numbers", "1,2,inf\nnan,0,0\n"},
        {"beyond_float", "1,2,1e39\n1,2,1e-50\n"},
        {"below_float", "1e-50,-1e-50,1e-40\n-7e-46,1e-45,0\n"},
        {"first_line_of_words_and_a_number", "x,y,0x1p3\nnan,0,0\n1,2,3\n"},
        {"nul_byte", std::string("1,2,3\n1,2\0,3\n", 13)},
        {"tabs_and_blanks", "\t1 ,\t2\t, 3\v\n"},
        {"many_lines", many},
    };
}

// PLY files: a header of the given lines, then the body.
std::string plyHeader(const char* format, const std::vector<std::string>& lines) {
    // The lines come without line ends and are not checked, so a header may announce what the body
    // does not hold. The elements must be listed in the order in which their data follows.
    std::string header = std::string("ply\nformat ") + format + " 1.0\n";
    for (const std::string& line : lines)
        header += line + "\n";
    // The body starts at the byte right after this line end; in a binary file one extra byte here
    // would shift every value.
    return header + "end_header\n";
}

// A value's bytes, least significant first (or last, for the big-endian seed).
template <typename T> void putBytes(std::string& out, T value, bool bigEndian = false) {
    // Callers name T explicitly, because it fixes the width: a plain 2 would be an int and take
    // four bytes where the header promises a short of two. No padding is added, as PLY values are
    // packed.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // the machine that writes the seeds is little-endian
    // As a float, 1 is written 00 00 80 3F, or 3F 80 00 00 with bigEndian set.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out += char(bytes[bigEndian ? sizeof(T) - 1 - i : i]);
}

std::vector<std::string> vertexLines(int count, const std::vector<std::string>& properties) {
    // The count is simply announced; matching it with as many rows is up to the caller, and
    // mismatchedPlySeeds leaves them apart on purpose.
    std::vector<std::string> lines = {"element vertex " + std::to_string(count)};
    for (const std::string& p : properties)
        lines.push_back("property " + p);
    return lines;
}

// PLY seeds with ASCII bodies: a scan, comments and lists with CRLF line ends, every type at
// its limits, many properties, odd separators.
std::vector<TextSeed> asciiPlySeeds() {
    std::vector<TextSeed> seeds;
    const std::vector<std::string> scan = {"float x",   "float y",     "float z",
                                           "float nx",  "float ny",    "float nz",
                                           "uchar red", "uchar green", "uchar blue"};
    seeds.push_back({"ascii_scan", plyHeader("ascii", vertexLines(4, scan)) +
                                       "0 0 0 0 0 1 255 0 0\n1 0 0 0 0 1 0 255 0\n"
                                       "0 1 0 0 0 1 0 0 255\n1 1 0.5 0 0 1 255 255 255\n"});
    {
        // Comments, CRLF line ends, lists inside the vertices and in elements before and after.
        std::string text = "ply\r\nformat ascii 1.0\r\ncomment made by hand\r\n"
                           "obj_info scanner 7\r\nelement edge 1\r\n"
                           "property list ushort uint ends\r\nelement vertex 3\r\n"
                           "property float x\r\nproperty list uchar float extra\r\n"
                           "property double y\r\nproperty float z\r\nelement face 2\r\n"
                           "property list uchar int vertex_indices\r\nend_header\r\n"
                           "2 0 2\r\n1.5 2 9 9 -2 0\r\n+2 0 1e3 1\r\n-3.25 1 7 -0 2\r\n"
                           "3 0 1 2\r\n0\r\n";
        // The text is written out in full since plyHeader ends its lines without a carriage
        // return. The list between x and y moves the later columns from row to row: y is the fifth
        // field of the first vertex, the third of the second, whose list is empty, and the fourth
        // of the last.
        seeds.push_back({"ascii_lists_comments_crlf", text});
    }
    // Both rows have eleven values, one for each property. The second row mixes a tab with blanks,
    // uses forms such as "+.5", "5." and "007", and ends without a line end; 1e-50 in the first
    // lies below the range of a float.
    seeds.push_back({"ascii_type_limits",
                     plyHeader("ascii", vertexLines(2, {"char a", "uchar b", "short c", "ushort d",
                                                        "int e", "uint f", "float g", "double h",
                                                        "float x", "float y", "float z"})) +
                         "-128 255 -32768 65535 -2147483648 4294967295 3.4028235e38 "
                         "1.7976931348623157e308 inf -nan 1e-50\n"
                         "127\t+0 32767 -0 2147483647 0 -1.17549435e-38 4.9e-324 +.5 5. 007"});
    {
        std::vector<std::string> properties = {"float x", "float y", "float z"};
        for (int i = 0; i < 500; ++i)
            properties.push_back("float p" + std::to_string(i));
        std::string body;
        for (int v = 0; v < 3; ++v) {
            // Each number is followed by a blank, so a row ends in a blank before its line end.
            // With 503 properties, the value is the row number and the last digit of the column,
            // such as 2.7.
            for (std::size_t i = 0; i < properties.size(); ++i)
                body += std::to_string(v) + "." + std::to_string(i % 10) + " ";
            body += "\n";
        }
        seeds.push_back(
            {"ascii_many_properties", plyHeader("ascii", vertexLines(3, properties)) + body});
    }
    // The first vertex ends in CRLF, blank lines separate it from the second, and the second
    // begins with blanks and has no final line end.
    seeds.push_back(
        {"ascii_separators", plyHeader("ascii", vertexLines(2, {"float x", "float y", "uchar z"})) +
                                 "1\t\t2   3\r\n\n\n  4\t5 6"});
    return seeds;
}

// Every type in the vertices, and a list of every count type in an element before.
TextSeed binaryEveryTypeSeed() {
    std::vector<std::string> lines = {"element edge 1"};
    const char* counts[] = {"char", "uchar", "short", "ushort", "int", "uint"};
    for (const char* count : counts)
        lines.push_back(std::string("property list ") + count + " double l" + count);
    // The vertices use the names with a bit width, such as int8 and float64, while the lists
    // before them use the older ones; z alone keeps a plain float, so both spellings of that type
    // occur.
    for (const std::string& l :
         vertexLines(3, {"int8 a", "uint8 b", "int16 c", "uint16 d", "int32 e", "uint32 f",
                         "float32 x", "float64 y", "float z"}))
        lines.push_back(l);
    std::string text = plyHeader("binary_little_endian", lines);
    // The single edge entry: six lists of lengths 1, 0, 2, 0, 1 and 0, each count in its own type,
    // in the order of the header. They take 46 bytes, and any list skipped by the wrong amount
    // would shift the vertices behind them.
    putBytes<std::int8_t>(text, 1);
    putBytes<double>(text, 0.5);
    putBytes<std::uint8_t>(text, 0);
    putBytes<std::int16_t>(text, 2);
    putBytes<double>(text, -1.0);
    putBytes<double>(text, 1e300);
    putBytes<std::uint16_t>(text, 0);
    putBytes<std::int32_t>(text, 1);
    putBytes<double>(text, 3.0);
    putBytes<std::uint32_t>(text, 0);
    // The numbers expose a wrong type: 200, 60000 and 4000000000 turn negative when read as
    // signed, and 1e-300 would become zero in a float. A vertex takes 30 bytes.
    for (int v = 0; v < 3; ++v) {
        putBytes<std::int8_t>(text, std::int8_t(-100 + v));
        putBytes<std::uint8_t>(text, std::uint8_t(200 + v));
        putBytes<std::int16_t>(text, std::int16_t(-30000 + v));
        putBytes<std::uint16_t>(text, std::uint16_t(60000 + v));
        putBytes<std::int32_t>(text, -2000000000 + v);
        putBytes<std::uint32_t>(text, 4000000000u + v);
        putBytes<float>(text, 0.1f * float(v));
        putBytes<double>(text, 1e-300 * v);
        putBytes<float>(text, float(v));
    }
    return {"binary_every_type", text};
}

// 100 vertices and 50 triangles, then 20 strips of floats.
TextSeed binaryFacesAndStripsSeed() {
    // The body follows these lines exactly: 100 x 12 bytes of vertices, 50 x 13 of faces and 200
    // of strips, 2050 bytes in all.
    std::vector<std::string> lines = vertexLines(100, {"float x", "float y", "float z"});
    lines.push_back("element face 50");
    lines.push_back("property list uchar int vertex_indices");
    lines.push_back("element strip 20");
    lines.push_back("property list ushort float values");
    std::string text = plyHeader("binary_little_endian", lines);
    for (int v = 0; v < 100; ++v) {
        putBytes<float>(text, 0.01f * float(v));
        putBytes<float>(text, 0.02f * float(v % 7));
        putBytes<float>(text, 0.5f);
    }
    for (int f = 0; f < 50; ++f) {
        putBytes<std::uint8_t>(text, 3);
        for (int k = 0; k < 3; ++k)
            putBytes<std::int32_t>(text, (f + k) % 100);
    }
    for (int s = 0; s < 20; ++s) {
        // The count written and the loop below must use the same expression. Lengths run through 0
        // to 4, so the strips differ in size and some are empty.
        putBytes<std::uint16_t>(text, std::uint16_t(s % 5));
        for (int k = 0; k < s % 5; ++k)
            putBytes<float>(text, float(k));
    }
    return {"binary_faces_and_strips", text};
}

// 2000 one-byte properties after the position.
TextSeed binaryManyPropertiesSeed() {
    // A row is 3 x 4 + 2000 = 2012 bytes, so the width of the file lies in its columns and not in
    // its four rows.
    std::vector<std::string> properties = {"float x", "float y", "float z"};
    for (int i = 0; i < 2000; ++i)
        properties.push_back("uchar c" + std::to_string(i));
    std::string text = plyHeader("binary_little_endian", vertexLines(4, properties));
    for (int v = 0; v < 4; ++v) {
        for (int a = 0; a < 3; ++a)
            putBytes<float>(text, float(v * a));
        // The bytes wrap at 256, so column 300 of the first vertex holds 44.
        for (int i = 0; i < 2000; ++i)
            text += char(v + i);
    }
    return {"binary_many_properties", text};
}

// Enough vertices for several blocks of rows.
TextSeed binaryManyVerticesSeed() {
    std::string text = plyHeader("binary_little_endian",
                                 vertexLines(4096, {"float x", "float y", "float z", "uchar red",
                                                    "uchar green", "uchar blue"}));
    // The vertices form a 64 x 64 grid with rows of 15 bytes, and position and colour together
    // identify the row: vertex 130 is at (2, 2, 0.25) with the colour 130, 8, 0.
    for (int v = 0; v < 4096; ++v) {
        putBytes<float>(text, float(v % 64));
        putBytes<float>(text, float(v / 64));
        putBytes<float>(text, 0.25f * float(v % 3));
        text += char(v), text += char(v >> 4), text += char(v >> 8);
    }
    return {"binary_many_vertices", text};
}

// Two vertices, every value stored most significant byte first.
TextSeed binaryBigEndianSeed() {
    std::string text = plyHeader("binary_big_endian",
                                 vertexLines(2, {"float x", "float y", "float z", "short s"}));
    // The flag has to be passed for each value, since putBytes writes least significant byte first
    // by default.
    for (int v = 0; v < 2; ++v) {
        for (int a = 0; a < 3; ++a)
            putBytes<float>(text, float(v + a), true);
        putBytes<std::int16_t>(text, std::int16_t(-v), true);
    }
    return {"binary_big_endian", text};
}

// PLY seeds whose counts or lists do not match their body, and a long element name.
std::vector<TextSeed> mismatchedPlySeeds() {
    std::vector<TextSeed> seeds;
    const std::vector<std::string> xyz = vertexLines(3, {"float x", "float y", "float z"});
    // Three vertices need 36 bytes but 29 follow: two whole rows and 5 bytes of the third.
    seeds.push_back({"count_beyond_the_body",
                     plyHeader("binary_little_endian", xyz) + std::string(12 * 2 + 5, '\1')});
    // A million floats would take 4 MB, while the file is under a hundred bytes. Memory set aside
    // from the announced count alone would break the heap bound that fuzz_ply_file.cpp checks.
    seeds.push_back({"count_beyond_the_file",
                     plyHeader("ascii", vertexLines(1000000, {"float x"})) + "1 2 3\n"});
    // The vertices number zero and the second element has no properties, so the one value in the
    // body, 0, is the length of the face's empty list.
    seeds.push_back(
        {"no_vertices_and_empty_elements",
         plyHeader("ascii", {"element vertex 0", "property float x", "element nothing 3",
                             "element face 1", "property list uchar int idx"}) +
             "0\n\n\n\n"});
    {
        // With no vertices the body begins with the first face, so both seeds below start at a
        // list's length byte.
        std::vector<std::string> lines = vertexLines(0, {"float x"});
        lines.push_back("element face 2");
        lines.push_back("property list char int idx");
        // The first list has length 1 and the index 0; the second length is the byte 0xff, which
        // is -1 as a char. The size is given because the literal contains NUL bytes.
        seeds.push_back({"list_length_negative", plyHeader("binary_little_endian", lines) +
                                                     std::string("\x01\0\0\0\0\xff", 6)});
        // The length 127 asks for 508 bytes of indices, and four remain.
        seeds.push_back({"list_length_beyond_the_file", plyHeader("binary_little_endian", lines) +
                                                            std::string("\x7f\0\0\0\0", 5)});
    }
    {
        // A long element name, and many entries of one byte.
        std::vector<std::string> lines = vertexLines(1, {"float x", "float y", "float z"});
        lines.push_back("element " + std::string(4096, 'e') + " 4096");
        lines.push_back("property uchar v");
        // Twelve zero bytes are the one vertex, at the origin; the 4096 bytes added next are the
        // entries of the long-named element, one byte for each.
        std::string text = plyHeader("binary_little_endian", lines) + std::string(12, '\0');
        seeds.push_back({"long_element_name", text + std::string(4096, '\2')});
    }
    return seeds;
}

// Every PLY seed: the ASCII ones, one binary seed of each shape, then the mismatched ones.
std::vector<TextSeed> plySeeds() {
    std::vector<TextSeed> seeds = asciiPlySeeds();
    // The builders share one signature, so a new binary shape is added by naming its function
    // here.
    for (TextSeed (*make)() :
         {binaryEveryTypeSeed, binaryFacesAndStripsSeed, binaryManyPropertiesSeed,
          binaryManyVerticesSeed, binaryBigEndianSeed})
        seeds.push_back(make());
    // The temporary vector lives until the loop ends, so its texts can be moved out instead of
    // copied.
    for (TextSeed& seed : mismatchedPlySeeds())
        seeds.push_back(std::move(seed));
    return seeds;
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    qzwrite::writeFile(path.string(), bytes);
}

} // namespace

int main(int argc, char** argv) {
    // The default is relative to the working directory, so without an argument the program has to
    // be started from the directory that holds fuzz.
    const fs::path root = argc > 1 ? argv[1] : "fuzz/corpus";
    // Existing directories are kept, and so are the files in them: a seed that is renamed or
    // dropped leaves its old file behind until someone deletes it.
    for (const char* area : {"binary", "xml", "index", "queries", "ply"})
        fs::create_directories(root / area);

    int written = 0;
    for (const Seed& seed : binarySeeds()) {
        std::vector<std::uint8_t> bytes = qzwrite::encodeBinary(seed.make());
        // Must follow the encoding, as it works on offsets in the finished bytes; an empty
        // function is skipped, since calling it would throw.
        if (seed.editBytes) seed.editBytes(bytes);
        writeBytes(root / "binary" / (std::string(seed.name) + ".qzpc"), bytes);
        ++written;
    }
    // Written directly, without a cloud behind it, because the file is to end after six bytes,
    // inside its opening.
    writeBytes(root / "binary" / "fewer_than_36_bytes.qzpc", {1, 0, 0, 0, 'Q', 'Z'});
    ++written;
    for (const TextSeed& seed : xmlSeeds()) {
        qzwrite::writeFile((root / "xml" / (std::string(seed.name) + ".xml")).string(), seed.text);
        ++written;
    }
    for (const TextSeed& seed : querySeeds()) {
        qzwrite::writeFile((root / "queries" / (std::string(seed.name) + ".csv")).string(),
                           seed.text);
        ++written;
    }
    for (const auto& [name, bytes] : indexSeeds()) {
        writeBytes(root / "index" / (std::string(name) + ".bin"), bytes);
        ++written;
    }
    for (const TextSeed& seed : plySeeds()) {
        qzwrite::writeFile((root / "ply" / (std::string(seed.name) + ".ply")).string(), seed.text);
        ++written;
    }
    // Counts the files written, so two seeds of the same name in one area would count twice while
    // the second replaced the first.
    std::printf("wrote %d seed files under %s\n", written, root.string().c_str());
    return 0;
}
