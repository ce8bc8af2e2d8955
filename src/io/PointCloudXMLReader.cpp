/*
 * Fills a cloud, its header and its samples from an XML document through the cursor of one
 * XmlSource. A cloud visit reads the header, prepares the cloud from it, finds the body and has
 * the cloud's factory make a sample for each body child named like the header's type, within size
 * limits. The sample's accept comes back to the visit overload for its kind, which reads the
 * expanded element under the cursor; walks over children therefore put the cursor back where they
 * found it. A refused size reaches the sample loop through sampleRefused, and bodyPassed makes the
 * body search start over.
 */
#include "io/PointCloudXMLReader.h"

#include "cloud/PointCloud.h"
#include "cloud/PointSample.h"
#include "cloud/PointSampleFactory.h"
#include "io/CloudReading.h"
#include "io/FileFormat.h"
#include "io/PointCloudHeader.h"
#include "io/SampleKinds.h"
#include "io/XmlElements.h"
#include "io/XmlNode.h"
#include "io/XmlSampleBudget.h"
#include "io/XmlSource.h"
#include "io/XmlValueReaders.h"
#include "support/MessageLog.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace qz {

namespace {

// Calls `visit`(name, node) for each child element of the element under the cursor, with the
// cursor on that child; visit must leave the cursor there. Returns with the cursor back on the
// element; false when the element has no child node at all.
template <typename Visit> bool forEachChildElement(XmlSource& source, Visit&& visit) {
    if (!source.moveToFirstChild()) return false;
    do {
        XmlNode* node = source.currentNode();
        // A node that elementName gives no name for is not handed on, yet it makes the result
        // true: an element with such nodes alone counts as having children.
        if (const char* name = elementName(node)) visit(std::string_view(name), node);
    } while (source.moveToNextSibling());
    // Walks nest, as when a position is read inside a sample, so this return to the parent is what
    // lets the outer walk go on to its next sibling.
    source.moveToParent();
    return true;
}

// Three floats from the children of the three `names`; a missing child leaves its float
// unchanged, a repeated one overwrites.
void readTriple(XmlSource& source, float& a, float& b, float& c,
                const std::array<std::string_view, 3>& names) {
    forEachChildElement(source, [&](std::string_view name, XmlNode* node) {
        if (name == names[0])
            readFloatValue(elementText(node), a);
        else if (name == names[1])
            readFloatValue(elementText(node), b);
        else if (name == names[2])
            readFloatValue(elementText(node), c);
    });
}

void readVec3(XmlSource& source, Vec3& v) {
    readTriple(source, v.x, v.y, v.z, format::xml::kVec3Elements);
}

void readColor(XmlSource& source, Color& c) {
    readTriple(source, c.r, c.g, c.b, format::xml::kColorElements);
}

// Fills up to `count` floats from the children named "f", in order; other children take no
// place. Fewer "f" children leave the remaining floats as they were.
void readFloatList(XmlSource& source, float* destination, std::size_t count) {
    // The count is tested first because the loop stores before it looks at the count: with 0 the
    // first "f" would already land outside the list.
    if (count == 0 || !source.moveToFirstChild()) return;
    std::size_t filled = 0;
    // The count is looked at before the cursor moves, so a full list ends the walk. With count 2
    // and the children f, g, f, f, the first and third are read and the fourth is never reached.
    do {
        XmlNode* node = source.currentNode();
        // The place is used up whatever the text holds, so a later "f" keeps its own position in
        // the list.
        if (isElementNamed(node, format::xml::kListEntryElement))
            readFloatValue(elementText(node), destination[filled++]);
    } while (filled < count && source.moveToNextSibling());
    source.moveToParent();
}

// A fixed-length list such as a gradient sample's nine coefficients: never past its end.
void readFixedList(XmlSource& source, std::vector<float>& list, std::size_t count) {
    readFloatList(source, list.data(), std::min(count, list.size()));
}

void readVariableDefinition(XmlSource& source, PointCloudHeader& header) {
    // Added before its children are read, so a definition element without any still counts.
    header.variableDefinitions.emplace_back();
    VariableDefinition& definition = header.variableDefinitions.back();
    forEachChildElement(source, [&](std::string_view name, XmlNode* node) {
        if (name == format::xml::kVariableNameElement)
            setFieldText(definition.variableName, readWordValue(elementText(node)));
        else if (name == format::xml::kDataTypeSizeElement)
            readUnsignedValue(elementText(node), definition.dataTypeSize);
        else if (name == format::xml::kDataTypeCountElement)
            readUnsignedValue(elementText(node), definition.dataTypeCount);
    });
    // The header visit sets the counter to 0 and empties the list together, so adding one here per
    // entry keeps variableCount equal to the list's length.
    ++header.variableCount;
}

// First pass of the kinds that carry lists: the fixed fields, "size" among them. False when the
// sample element has no child at all (the record then stays as the factory made it).
template <typename ArraySample> bool readArrayFields(XmlSource& source, ArraySample& sample) {
    // The size may stand after the lists it governs, so it is read in a pass of its own. Without a
    // "size" child the sample keeps the size it came with.
    return forEachChildElement(source, [&](std::string_view name, XmlNode* node) {
        if (name == format::kPositionField)
            readVec3(source, sample.position);
        else if (name == format::kNormalField)
            readVec3(source, sample.normal);
        else if (name == format::kIndexField)
            readUnsignedValue(elementText(node), sample.index);
        else if (name == format::kSizeField)
            readUnsignedValue(elementText(node), sample.size);
    });
}

} // namespace

PointCloudXMLReader::PointCloudXMLReader(const std::string& path, XmlSource::InclusionLine line)
    : source(std::make_unique<XmlSource>(path, line)), path(path) {
    // The walk starts among the root's children.
    if (source->opened()) source->enter();
}

PointCloudXMLReader::~PointCloudXMLReader() = default;

// Asked before the lists are allocated, so that a number in the document cannot call for more than
// kMaxXmlValueCount floats a list. The visit that asks returns nothing, so the flag is what ends
// the sample loop.
bool PointCloudXMLReader::acceptSize(std::uint32_t size) {
    if (size <= kMaxXmlValueCount) return true;
    logMessage(Error, kLogCategory,
               "Sample size %u in file %s is more than the XML reader accepts (%u)", size,
               path.c_str(), kMaxXmlValueCount);
    sampleRefused = true;
    return false;
}

bool PointCloudXMLReader::isOpen() const { return source->opened(); }

bool PointCloudXMLReader::finishReading() { return source->finish(); }

// On success the cursor is inside the body, ready for nextNode to step through its children. The
// first body in the document is taken: for header, body the search goes on from the header; for
// body, header, body it restarts and stops at the first.
bool PointCloudXMLReader::findBody() {
    // A body passed over before the header was found: the document again from its start.
    if (bodyPassed) {
        bodyPassed = false;
        if (!source->restart() || !source->enter()) return false;
    }
    while (source->nextNode())
        if (isElementNamed(source->currentNode(), format::xml::kBodyElement))
            return source->enter();
    return false;
}

void PointCloudXMLReader::visit(PointCloud& cloud) {
    // Read the header and apply the shared checks; nothing here stops the reading.
    PointCloudHeader header;
    header.accept(*this);
    prepareCloudForSamples(header, cloud, path);
    // Tested only after the preparation, so a cloud whose document did not open is still prepared,
    // from a header of zeros.
    if (!isOpen()) return;
    if (findBody()) readSamples(cloud, header);
    source->finish();
}

void PointCloudXMLReader::readSamples(PointCloud& cloud, const PointCloudHeader& header) {
    // Every child named like the header's type is one sample.
    const std::string_view type = fieldText(header.type);
    const PointSampleFactory& factory = cloud.getSampleFactory();
    const auto* floatArrays = dynamic_cast<const FloatArrayPointSampleFactory*>(&factory);
    const std::uint32_t valueCount = floatArrays ? floatArrays->valueCount : 0;
    const std::size_t samplesBefore = cloud.samples.size();
    bool firstSample = true;
    // The memory the samples take, against the document's bytes; once beyond, the rest of the
    // body is only counted.
    std::uint64_t bytes = 0;
    bool beyond = false;
    // Cleared because a refusal may be left over from an earlier visit and would end this loop at
    // its first sample.
    sampleRefused = false;
    while (source->nextNode()) {
        if (!isElementNamed(source->currentNode(), type)) {
            if (elementObserver && elementName(source->currentNode()))
                elementObserver->bodyElement(*source->currentNode(), false);
            continue;
        }
        // Before the first sample: the factory's count, unless loading has checked it.
        if (firstSample) {
            // Done at the first matching element, so a body with no sample in it is not turned
            // down for its value count.
            firstSample = false;
            if (floatArrays && valueCountCheck == ValueCountCheck::ByReader &&
                !xmlValueCountAccepted(path, valueCount))
                return;
        }
        // The whole element has to be at hand, because the estimate and the two-pass visits go
        // over its children more than once.
        XmlNode* element = source->expand();
        // The source may have failed partway through the element, so no sample is made from it.
        if (!source->isOk()) break;
        if (elementObserver) elementObserver->bodyElement(*element, true);
        std::uint32_t size = 0;
        const std::uint64_t needed = sampleBytes(element, valueCount, size);
        // Too large a size is not added to the total. Within the allowance the sample is still
        // made, and for the kinds with lists acceptSize logs the refusal and ends the loop; beyond
        // it no sample is made, so the loop ends here.
        if (size > kMaxXmlValueCount && beyond) break;
        if (size <= kMaxXmlValueCount) {
            bytes += needed;
            // If the allowance were 1000 and each sample took 400, the totals would be 400, 800
            // and 1200: the third sample sets beyond and is not made, and later ones only add to
            // the total for the log line.
            if (!beyond && bytes > sampleBytesAllowed(source->documentBytes())) beyond = true;
        }
        if (beyond) continue;

        std::unique_ptr<PointSample> sample(factory.createSample());
        if (!sample) continue;
        sample->accept(*this);
        if (sampleRefused) break;
        cloud.addSample(sample.release());
    }
    // Samples beyond the document's proportion: none of the body's is kept.
    if (beyond) {
        logSamplesBeyondDocument(path, bytes, source->documentBytes());
        // clear empties the whole cloud, so it is kept for a cloud that had no samples before this
        // body.
        if (samplesBefore == 0) cloud.clear();
    }
}

void PointCloudXMLReader::visit(PointCloudHeader& header) {
    // Definitions are counted from 0 whatever the caller's header held. pointCount has no branch
    // below and stays 0, as samples are found by walking the body.
    header.variableCount = 0;
    header.pointCount = 0;
    header.variableDefinitions.clear();
    // The stream passes the header once: a second visit gets what the first read.
    if (headerVisited) {
        header = headerRead;
        return;
    }
    headerVisited = true;
    if (!isOpen()) return;

    // Find "header" among the root's children; a body before it is passed over unread.
    bool found = false;
    while (source->nextNode()) {
        const XmlNode* node = source->currentNode();
        if (isElementNamed(node, format::xml::kHeaderElement)) {
            found = true;
            break;
        }
        if (isElementNamed(node, format::xml::kBodyElement)) bodyPassed = true;
    }
    if (!found || !source->expand() || !source->isOk()) {
        headerRead = header;
        return;
    }

    forEachChildElement(*source, [&](std::string_view name, XmlNode* node) {
        const char* text = elementText(node);
        if (name == format::kVersionField)
            readUnsignedValue(text, header.version);
        else if (name == format::kDescriptionField)
            setFieldText(header.description, readTextValue(text));
        else if (name == format::kTypeField)
            setFieldText(header.type, readTextValue(text));
        else if (name == format::kTypeIdField)
            readUnsignedValue(text, header.typeId);
        else if (name == format::kCompressionField)
            readUnsignedValue(text, header.compression);
        else if (name == format::kBoxMinField)
            readVec3(*source, header.boundingBoxMinCorner);
        else if (name == format::kBoxMaxField)
            readVec3(*source, header.boundingBoxMaxCorner);
        else if (name == format::kMatrixField)
            readFloatList(*source, header.objectToWorldMatrix, format::kMatrixElements);
        else if (name == format::kPointSizeField)
            readUnsignedValue(text, header.pointSize);
        else if (name == format::xml::kVariableDefinitionElement)
            readVariableDefinition(*source, header);
    });
    headerRead = header;
    // The walk has put the cursor back on the header element, so that is the node the observer
    // gets.
    if (elementObserver) elementObserver->headerElement(*source->currentNode(), header);
}

// One pass is enough, since the five lists have a fixed length that no child states. Children that
// are missing leave what the factory put in the sample.
void PointCloudXMLReader::visit(GradientColorSample& sample) {
    constexpr std::size_t n = GradientColorSample::kCoefficients;
    forEachChildElement(*source, [&](std::string_view name, XmlNode* node) {
        if (name == format::kPositionField)
            readVec3(*source, sample.position);
        else if (name == format::kNormalField)
            readVec3(*source, sample.normal);
        else if (name == "bias")
            readFloatValue(elementText(node), sample.bias);
        else if (name == "radius")
            readFloatValue(elementText(node), sample.radius);
        else if (name == "uGrad")
            readVec3(*source, sample.uGrad);
        else if (name == "vGrad")
            readVec3(*source, sample.vGrad);
        else if (name == "redValues")
            readFixedList(*source, sample.redValues, n);
        else if (name == "greenValues")
            readFixedList(*source, sample.greenValues, n);
        else if (name == "blueValues")
            readFixedList(*source, sample.blueValues, n);
        else if (name == "uGradValues")
            readFixedList(*source, sample.uGradValues, n);
        else if (name == "vGradValues")
            readFixedList(*source, sample.vGradValues, n);
    });
}

void PointCloudXMLReader::visit(ColorArraySample& sample) {
    // An element without children ends the visit before the size test: the sample keeps its lists
    // as made and still goes into the cloud.
    if (!readArrayFields(*source, sample) || !acceptSize(sample.size)) return;

    // Second pass: the lists, fresh with size zeros, wherever they stand.
    sample.redValues = std::vector<float>(sample.size, 0.0f);
    sample.greenValues = std::vector<float>(sample.size, 0.0f);
    sample.blueValues = std::vector<float>(sample.size, 0.0f);
    // Each list now has exactly size entries, which bounds the writes: with size 3, the entries
    // 0.5 and 0.25 give 0.5, 0.25, 0, and a fourth "f" is not read.
    forEachChildElement(*source, [&](std::string_view name, XmlNode*) {
        if (name == "redValues")
            readFloatList(*source, sample.redValues.data(), sample.size);
        else if (name == "greenValues")
            readFloatList(*source, sample.greenValues.data(), sample.size);
        else if (name == "blueValues")
            readFloatList(*source, sample.blueValues.data(), sample.size);
    });
}

// Same plan with a single list. The factory's values are replaced even when no "values" child
// follows: an element with just a position ends up with sample.size zeros.
void PointCloudXMLReader::visit(FloatArrayPointSample& sample) {
    if (!readArrayFields(*source, sample) || !acceptSize(sample.size)) return;

    // Second pass: the values, fresh with size zeros, wherever they stand.
    sample.values = std::vector<float>(sample.size, 0.0f);
    forEachChildElement(*source, [&](std::string_view name, XmlNode*) {
        if (name == format::kValuesField) readFloatList(*source, sample.values.data(), sample.size);
    });
}

void PointCloudXMLReader::visit(IndexSample& sample) {
    forEachChildElement(*source, [&](std::string_view name, XmlNode* node) {
        if (name == format::kPositionField)
            readVec3(*source, sample.position);
        else if (name == format::kNormalField)
            readVec3(*source, sample.normal);
        else if (name == format::kIndexField)
            readUnsignedValue(elementText(node), sample.index);
    });
}

void PointCloudXMLReader::visit(VectorSample& sample) {
    forEachChildElement(*source, [&](std::string_view name, XmlNode*) {
        if (name == format::kPositionField) {
            readVec3(*source, sample.position);
        } else if (name == "vector") {
            // An entry that is already there is written in place, so a missing component keeps its
            // value; the resize only makes sure that entry 0 exists.
            if (sample.vector.empty()) sample.vector.resize(1);
            readVec3(*source, sample.vector[0]);
        }
    });
}

void PointCloudXMLReader::visit(IrradianceSample& sample) {
    forEachChildElement(*source, [&](std::string_view name, XmlNode* node) {
        if (name == format::kPositionField)
            readVec3(*source, sample.position);
        else if (name == format::kNormalField)
            readVec3(*source, sample.normal);
        else if (name == "irradiance")
            readColor(*source, sample.irradiance);
        else if (name == "numSamples")
            readUnsignedValue(elementText(node), sample.numSamples);
    });
}

void PointCloudXMLReader::visit(PhotonSample& sample) {
    forEachChildElement(*source, [&](std::string_view name, XmlNode*) {
        if (name == format::kPositionField)
            readVec3(*source, sample.position);
        else if (name == format::kNormalField)
            readVec3(*source, sample.normal);
        else if (name == "incident")
            readVec3(*source, sample.incident);
        else if (name == "flux")
            readColor(*source, sample.flux);
    });
}

// Here "value" is a single float in the element's own text; the animated kind reads the same name
// as a colour with child elements.
void PointCloudXMLReader::visit(IrradianceCacheSample& sample) {
    forEachChildElement(*source, [&](std::string_view name, XmlNode* node) {
        if (name == format::kPositionField)
            readVec3(*source, sample.position);
        else if (name == format::kNormalField)
            readVec3(*source, sample.normal);
        else if (name == "value")
            readFloatValue(elementText(node), sample.value);
        else if (name == "rGrad")
            readVec3(*source, sample.rGrad);
        else if (name == "tGrad")
            readVec3(*source, sample.tGrad);
        else if (name == "radius")
            readFloatValue(elementText(node), sample.radius);
    });
}

void PointCloudXMLReader::visit(AnimatedIrradianceCacheSample& sample) {
    forEachChildElement(*source, [&](std::string_view name, XmlNode* node) {
        if (name == format::kPositionField) {
            readVec3(*source, sample.position);
        } else if (name == format::kNormalField) {
            readVec3(*source, sample.normal);
        } else if (name == "value") {
            readColor(*source, sample.value);
        } else if (name == "rGrad") {
            readVec3(*source, sample.rGrad);
        } else if (name == "tGrad") {
            readVec3(*source, sample.tGrad);
        } else if (name == "radius") {
            readFloatValue(elementText(node), sample.radius);
        } else if (name == "time") {
            readFloatValue(elementText(node), sample.time);
        } else if (name == "animdist") {
            readFloatValue(elementText(node), sample.animdist);
        } else if (name == "depth") {
            // The low 8 bits of the signed value.
            std::int32_t depth = sample.depth;
            // Stored only when readSignedValue reports success. The mask makes the result wrap
            // around instead of stopping at a limit: 200 becomes -56, 300 becomes 44 and -1 stays
            // -1.
            if (readSignedValue(elementText(node), depth))
                sample.depth = static_cast<std::int8_t>(static_cast<std::uint8_t>(depth & 0xFF));
        }
    });
}

void PointCloudXMLReader::visit(PointSample& sample) {
    forEachChildElement(*source, [&](std::string_view name, XmlNode*) {
        if (name == format::kPositionField) readVec3(*source, sample.position);
    });
}

} // namespace qz
