/*
 * Prints the header of a cloud file, statistics of its loaded samples and the loader's report, as
 * aligned text or as one JSON object. runInfo loads the file once and passes it to printText or
 * printJson, which each build their whole output in memory and write it at the end. Both use
 * missingFields to mark header fields whose shown values do not come from the file. Header and
 * cloud are treated separately: a header is still shown when the library refused the cloud, and
 * the exit code depends on the cloud alone.
 */
#include "CommandLine.h"
#include "Commands.h"
#include "Json.h"
#include "LoadedFile.h"
#include "PrintableText.h"

#include "io/FileFormat.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qzpc {

namespace {

namespace format = qz::format;

// The header fields that the file did not supply, by JSON name, each with a note: they hold the
// values a fresh header starts with, not values of the file.
using MissingFields = std::map<std::string, std::string, std::less<>>;

// Binary: the fields that the file ends before or inside.
MissingFields missingBinaryFields(const LoadedFile& file) {
    MissingFields missing;
    // Without a known file size nothing can be judged, so no field is marked.
    if (!file.size) return missing;
    for (const format::HeaderField& field : format::kHeaderFields) {
        // The comparison comes first because the sizes are unsigned and the subtraction would wrap
        // around for a file that ends before the field. For example, a field of 12 bytes at offset
        // 100 has 4 bytes in a file of 104, and 0 in a file of 100 or fewer.
        const std::uint64_t held =
            *file.size > field.offset ? std::min(field.size, *file.size - field.offset) : 0;
        const std::string name(field.name);
        if (held == 0)
            missing[name] = "not in the file";
        else if (held < field.size)
            missing[name] = "the file holds " + std::to_string(held) + " of its " +
                            std::to_string(field.size) + " bytes";
    }
    return missing;
}

// XML: the fields whose element the header lacks, and the point count, never stored.
MissingFields missingXmlFields(const LoadedFile& file) {
    MissingFields missing;
    // Set without looking at the file, so the point count of an XML file is marked every time.
    missing[std::string(format::kPointCountField)] = "not stored in XML files";
    const std::vector<std::string>& present = file.xmlHeaderFields;
    // Fields without inXml are passed over: apart from the point count they stay unmarked,
    // although the file does not supply them.
    for (const format::HeaderField& field : format::kHeaderFields)
        if (field.inXml && std::find(present.begin(), present.end(), field.name) == present.end())
            missing[std::string(field.name)] = "not in the file";
    return missing;
}

MissingFields missingFields(const LoadedFile& file) {
    // An unreadable header is not shown field by field, so there is nothing to mark.
    if (!file.headerRead) return {};
    return file.kind == qz::FileKind::Xml ? missingXmlFields(file) : missingBinaryFields(file);
}

std::string typeName(std::uint32_t code) {
    if (code == format::kFloatTypeCode) return "float";
    if (code == format::kUnsignedTypeCode) return "unsigned";
    // A code that is neither of the two is shown as its number, so a header with an unknown type
    // can still be printed.
    return "type " + std::to_string(code);
}

std::string boxText(const qz::Vec3& min, const qz::Vec3& max) {
    return formatVec3(min) + " to " + formatVec3(max);
}

// The box line's mark: one for both corners when they share it, else one for each.
std::string boxNote(const MissingFields& missing) {
    // Minimum and maximum are two header fields but share one output line. If only the maximum is
    // missing the mark reads " (maximum: not in the file)"; if both are missing for the same
    // reason, that reason stands once without a corner's name.
    const auto min = missing.find(format::kBoxMinField);
    const auto max = missing.find(format::kBoxMaxField);
    if (min == missing.end() && max == missing.end()) return "";
    if (min != missing.end() && max != missing.end() && min->second == max->second)
        return " (" + min->second + ")";
    std::string note;
    if (min != missing.end()) note = "minimum: " + min->second;
    if (max != missing.end()) note += (note.empty() ? "" : "; ") + ("maximum: " + max->second);
    return " (" + note + ")";
}

// A box is empty when its minimum lies above its maximum, tested on x alone. The box of a single
// sample has equal corners and is not empty.
bool isEmpty(const qz::BoundingBox& box) { return box.min.x > box.max.x; }

void printText(const LoadedFile& file) {
    // The text is collected here and written in one go at the end, so an exception on the way
    // leaves no half-printed output.
    std::string out;
    // Texts of the file and its path shown as printable text; a long label keeps a blank
    // before its value.
    auto line = [&](const std::string& label, const std::string& value) {
        // The label is converted before it is measured, because variable names from the file serve
        // as labels and the padding must fit what is shown.
        const std::string shown = printable(label);
        out += shown;
        // Values start at column 15: "  description" has 13 characters and gets 2 blanks, while a
        // label of 15 or more gets one.
        out.append(shown.size() < 15 ? 15 - shown.size() : 1, ' ');
        // The line break is added outside printable(), since it belongs to the layout and not to
        // the text.
        out += printable(value) + "\n";
    };
    line("file", file.path + (file.kind == qz::FileKind::Xml ? " (XML)" : " (binary)"));

    // The header as the readers filled it, marking what the file did not supply.
    const qz::PointCloudHeader& h = file.header;
    const MissingFields missing = missingFields(file);
    auto field = [&](const std::string& label, std::string_view name, const std::string& value) {
        // A missing field keeps its value on the line and gets the reason behind it. The map's
        // std::less<> allows this lookup by string_view without building a std::string.
        const auto it = missing.find(name);
        line(label, it == missing.end() ? value : value + " (" + it->second + ")");
    };
    if (!file.headerRead) {
        line("header", "not readable");
    } else {
        out += "header\n";
        field("  version", format::kVersionField, std::to_string(h.version));
        field("  description", format::kDescriptionField,
              std::string(qz::fieldText(h.description)));
        field("  type", format::kTypeField, std::string(qz::fieldText(h.type)));
        field("  type id", format::kTypeIdField, std::to_string(h.typeId));
        field("  compression", format::kCompressionField, std::to_string(h.compression));
        // The box bypasses field(), which can look up one name only, and takes its mark for both
        // corners from boxNote.
        line("  box", boxText(h.boundingBoxMinCorner, h.boundingBoxMaxCorner) + boxNote(missing));
        // The 16 numbers are shown as four rows of four: row 2 takes the indices 8 to 11. Only the
        // first row has the label and the mark; the others have an empty label, which lines them
        // up below it.
        for (int row = 0; row < 4; ++row) {
            std::string values;
            for (int column = 0; column < 4; ++column)
                values +=
                    (column ? " " : "") + formatFloat(h.objectToWorldMatrix[4 * row + column]);
            if (row == 0)
                field("  matrix", format::kMatrixField, values);
            else
                line("", values);
        }
        field("  point count", format::kPointCountField, std::to_string(h.pointCount));
        field("  point size", format::kPointSizeField, std::to_string(h.pointSize));
        field("  variables", format::kVariableCountField, std::to_string(h.variableCount));
        // typeName is given dataTypeSize, which is compared with type codes here and not used as a
        // number of bytes.
        for (const qz::VariableDefinition& v : h.variableDefinitions)
            line("    " + std::string(qz::fieldText(v.variableName)),
                 std::to_string(v.dataTypeCount) + " x " + typeName(v.dataTypeSize));
    }

    // What the library made of it.
    if (!file.cloud) {
        // The reason can be empty, in which case the brackets are left out too.
        const std::string reason = file.refusalReason();
        line("loaded",
             "nothing: the library refused the file" + (reason.empty() ? "" : " (" + reason + ")"));
    } else {
        const CloudStatistics stats = computeStatistics(*file.cloud);
        out += "loaded\n";
        line("  samples", std::to_string(stats.samples));
        line("  box", isEmpty(stats.box) ? "empty" : boxText(stats.box.min, stats.box.max));
        line("  values", std::to_string(stats.values.size()) + " per sample");
        // Without samples there is nothing to tabulate, so the heading is dropped along with the
        // rows.
        if (stats.samples > 0) {
            char row[160];
            // The column widths must stay the same as in the row format below, or the heading no
            // longer stands over its numbers.
            std::snprintf(row, sizeof row, "    %-6s %-12s %-12s %s\n", "value", "minimum",
                          "maximum", "mean");
            out += row;
            for (std::size_t i = 0; i < stats.values.size(); ++i) {
                const ValueStatistics& s = stats.values[i];
                std::snprintf(row, sizeof row, "    %-6zu %-12s %-12s %s", i,
                              formatFloat(s.minimum).c_str(), formatFloat(s.maximum).c_str(),
                              formatFloat(s.mean).c_str());
                out += row;
                // NaN entries do not enter the minimum, maximum or mean, so their count is told on
                // the same line; the line break therefore comes only after it.
                if (s.nan > 0) out += "  (" + std::to_string(s.nan) + " NaN left out)";
                out += "\n";
            }
        }
    }

    out += "loader report\n";
    for (const std::string& reported : file.report)
        out += "  " + printable(reported) + "\n";
    if (file.reportLeftOut > 0) out += "  (" + reportLeftOutText(file) + ")\n";
    std::fputs(out.c_str(), stdout);
}

// Floats pass through jsonNumber, as JSON itself has no literal for NaN or infinity.
Json vec3Json(const qz::Vec3& v) {
    return Json::array({jsonNumber(v.x), jsonNumber(v.y), jsonNumber(v.z)});
}

Json headerJson(const LoadedFile& file) {
    const qz::PointCloudHeader& h = file.header;
    Json header;
    header["version"] = h.version;
    header["description"] = jsonText(qz::fieldText(h.description));
    header["type"] = jsonText(qz::fieldText(h.type));
    header["typeId"] = h.typeId;
    header["compression"] = h.compression;
    header["boundingBoxMinCorner"] = vec3Json(h.boundingBoxMinCorner);
    header["boundingBoxMaxCorner"] = vec3Json(h.boundingBoxMaxCorner);
    // The array is filled through this reference before the next key is added to header, so it
    // does not matter whether adding a key moves the entries already there. The arrays below keep
    // to the same order.
    Json& matrix = header["objectToWorldMatrix"] = Json::array();
    // The matrix becomes one flat list in stored order, not the four rows of the text output.
    for (const float f : h.objectToWorldMatrix)
        matrix.push_back(jsonNumber(f));
    header["pointCount"] = h.pointCount;
    header["pointSize"] = h.pointSize;
    header["variableCount"] = h.variableCount;
    Json& variables = header["variableDefinitions"] = Json::array();
    for (const qz::VariableDefinition& v : h.variableDefinitions)
        variables.push_back({{"name", jsonText(qz::fieldText(v.variableName))},
                             {"dataTypeSize", v.dataTypeSize},
                             {"dataTypeCount", v.dataTypeCount}});
    // Only the names are listed, without the reasons that the text output gives. They come in the
    // map's order, sorted by name, and not in the order of the fields in the file.
    Json& missing = header["notInFile"] = Json::array();
    for (const auto& [name, note] : missingFields(file))
        missing.push_back(name);
    return header;
}

void printJson(const LoadedFile& file) {
    Json json;
    json["file"] = jsonText(file.path);
    json["encoding"] = file.kind == qz::FileKind::Xml ? "xml" : "binary";
    // The key is there in either case; an unreadable header gives it an empty Json value.
    json["header"] = file.headerRead ? headerJson(file) : Json();
    json["loaded"] = file.cloud != nullptr;
    // The keys samples, valueCount, boundingBox and values exist only for a loaded cloud, so a
    // reader of the output should look at "loaded" first.
    if (file.cloud) {
        const CloudStatistics stats = computeStatistics(*file.cloud);
        json["samples"] = stats.samples;
        json["valueCount"] = stats.values.size();
        json["boundingBox"] = isEmpty(stats.box) ? Json()
                                                 : Json{{"min", vec3Json(stats.box.min)},
                                                        {"max", vec3Json(stats.box.max)}};
        Json& values = json["values"] = Json::array();
        for (const ValueStatistics& s : stats.values) {
            // When every entry of a value is NaN, or there are no samples, nothing was counted and
            // there is no minimum, maximum or mean. Empty Json values then stand in their place,
            // while the NaN count is still given.
            const bool any = s.counted > 0;
            values.push_back({{"minimum", any ? jsonNumber(s.minimum) : Json()},
                              {"maximum", any ? jsonNumber(s.maximum) : Json()},
                              {"mean", any ? jsonNumber(s.mean) : Json()},
                              {"nan", s.nan}});
        }
    }
    Json& report = json["loaderReport"] = Json::array();
    for (const std::string& reported : file.report)
        report.push_back(jsonText(reported));
    // Written even when it is 0, unlike the text output, which mentions left-out lines only if
    // there are some.
    json["loaderReportLeftOut"] = file.reportLeftOut;
    std::fputs(jsonLayout(json).c_str(), stdout);
}

int runInfo(const Arguments& parsed) {
    if (parsed.positional.size() != 1) throw UsageError("expected one FILE");
    const LoadedFile file = loadFile(parsed.positional[0]);
    if (parsed.has("--json"))
        printJson(file);
    else
        printText(file);
    // A refused file is not thrown as a Failure here: its header and the loader's report have been
    // printed by now, and only the exit code tells of the refusal.
    return file.cloud ? kExitOk : kExitFailed;
}

} // namespace

// The command is built on the first call and kept, so run() can hold its address. The name
// "--json" must match the one that runInfo asks for.
const Command& infoCommand() {
    static const Command command = {
        "info",
        "the header, the loaded samples and what the loader reported",
        R"(usage: qzpc info FILE [--json]

Prints the header of a point cloud file, the samples the library loaded from it
(their bounding box and each value's minimum, maximum and mean) and the lines the
loader wrote while loading. A name ending in .xml is read as XML, any other as
binary. Header fields that the file does not supply (it ends before them, or an
XML header has no element for them) are marked: they show the values a header
starts with.
)",
        {{"--json", nullptr, "the same as one JSON object"}},
        12,
        "Exit status: 0 the library loaded the file, 1 it refused it, 2 usage error.\n",
        runInfo};
    return command;
}

} // namespace qzpc
