#include "CommandLine.h"
#include "Commands.h"
#include "Json.h"
#include "LoadedFile.h"

#include <cstdio>
#include <string>

namespace qzpc {

namespace {

std::string typeName(std::uint32_t code) {
    if (code == 7) return "float";
    if (code == 4) return "unsigned";
    return "type " + std::to_string(code);
}

std::string boxText(const qz::Vec3& min, const qz::Vec3& max) {
    return formatVec3(min) + " to " + formatVec3(max);
}

bool isEmpty(const qz::BoundingBox& box) { return box.min.x > box.max.x; }

void printText(const LoadedFile& file) {
    std::string out;
    auto line = [&](const std::string& label, const std::string& value) {
        out += label;
        if (label.size() < 15) out.append(15 - label.size(), ' ');
        out += value + "\n";
    };
    line("file", file.path + (file.kind == qz::FileKind::Xml ? " (XML)" : " (binary)"));

    // The header as the readers filled it.
    const qz::PointCloudHeader& h = file.header;
    if (!file.headerRead) {
        line("header", "not readable");
    } else {
        out += "header\n";
        line("  version", std::to_string(h.version));
        line("  description", std::string(qz::fieldText(h.description)));
        line("  type", std::string(qz::fieldText(h.type)));
        line("  type id", std::to_string(h.typeId));
        line("  compression", std::to_string(h.compression));
        line("  box", boxText(h.boundingBoxMinCorner, h.boundingBoxMaxCorner));
        for (int row = 0; row < 4; ++row) {
            std::string values;
            for (int column = 0; column < 4; ++column)
                values +=
                    (column ? " " : "") + formatFloat(h.objectToWorldMatrix[4 * row + column]);
            line(row == 0 ? "  matrix" : "", values);
        }
        line("  point count",
             std::to_string(h.pointCount) +
                 (file.kind == qz::FileKind::Xml ? " (not stored in XML files)" : ""));
        line("  point size", std::to_string(h.pointSize));
        line("  variables", std::to_string(h.variableCount));
        for (const qz::VariableDefinition& v : h.variableDefinitions)
            line("    " + std::string(qz::fieldText(v.variableName)),
                 std::to_string(v.dataTypeCount) + " x " + typeName(v.dataTypeSize));
    }

    // What the library made of it.
    if (!file.cloud) {
        line("loaded", "nothing: the library refused the file");
    } else {
        const CloudStatistics stats = computeStatistics(*file.cloud);
        out += "loaded\n";
        line("  samples", std::to_string(stats.samples));
        line("  box", isEmpty(stats.box) ? "empty" : boxText(stats.box.min, stats.box.max));
        line("  values", std::to_string(stats.values.size()) + " per sample");
        if (stats.samples > 0) {
            char row[160];
            std::snprintf(row, sizeof row, "    %-6s %-12s %-12s %s\n", "value", "minimum",
                          "maximum", "mean");
            out += row;
            for (std::size_t i = 0; i < stats.values.size(); ++i) {
                const ValueStatistics& s = stats.values[i];
                std::snprintf(row, sizeof row, "    %-6zu %-12s %-12s %s", i,
                              formatFloat(s.minimum).c_str(), formatFloat(s.maximum).c_str(),
                              formatFloat(s.mean).c_str());
                out += row;
                if (s.nan > 0) out += "  (" + std::to_string(s.nan) + " NaN left out)";
                out += "\n";
            }
        }
    }

    out += "loader report\n";
    for (const std::string& reported : file.report)
        out += "  " + reported + "\n";
    std::fputs(out.c_str(), stdout);
}

void printJson(const LoadedFile& file) {
    JsonWriter json;
    json.beginObject();
    json.string("file", file.path);
    json.string("encoding", file.kind == qz::FileKind::Xml ? "xml" : "binary");
    const qz::PointCloudHeader& h = file.header;
    if (!file.headerRead) {
        json.null("header");
    } else {
        json.beginObject("header");
        json.integer("version", h.version);
        json.string("description", std::string(qz::fieldText(h.description)));
        json.string("type", std::string(qz::fieldText(h.type)));
        json.integer("typeId", h.typeId);
        json.integer("compression", h.compression);
        json.numbers("boundingBoxMinCorner", {h.boundingBoxMinCorner.x, h.boundingBoxMinCorner.y,
                                              h.boundingBoxMinCorner.z});
        json.numbers("boundingBoxMaxCorner", {h.boundingBoxMaxCorner.x, h.boundingBoxMaxCorner.y,
                                              h.boundingBoxMaxCorner.z});
        json.numbers("objectToWorldMatrix",
                     std::vector<double>(h.objectToWorldMatrix, h.objectToWorldMatrix + 16));
        json.integer("pointCount", h.pointCount);
        json.integer("pointSize", h.pointSize);
        json.integer("variableCount", h.variableCount);
        json.beginArray("variableDefinitions");
        for (const qz::VariableDefinition& v : h.variableDefinitions) {
            json.beginObject();
            json.string("name", std::string(qz::fieldText(v.variableName)));
            json.integer("dataTypeSize", v.dataTypeSize);
            json.integer("dataTypeCount", v.dataTypeCount);
            json.endObject();
        }
        json.endArray();
        json.endObject();
    }
    json.boolean("loaded", file.cloud != nullptr);
    if (file.cloud) {
        const CloudStatistics stats = computeStatistics(*file.cloud);
        json.integer("samples", stats.samples);
        json.integer("valueCount", stats.values.size());
        if (isEmpty(stats.box)) {
            json.null("boundingBox");
        } else {
            json.beginObject("boundingBox");
            json.numbers("min", {stats.box.min.x, stats.box.min.y, stats.box.min.z});
            json.numbers("max", {stats.box.max.x, stats.box.max.y, stats.box.max.z});
            json.endObject();
        }
        json.beginArray("values");
        for (const ValueStatistics& s : stats.values) {
            json.beginObject();
            if (s.counted > 0) {
                json.number("minimum", s.minimum);
                json.number("maximum", s.maximum);
                json.number("mean", s.mean);
            } else {
                json.null("minimum");
                json.null("maximum");
                json.null("mean");
            }
            json.integer("nan", s.nan);
            json.endObject();
        }
        json.endArray();
    }
    json.beginArray("loaderReport");
    for (const std::string& reported : file.report)
        json.string("", reported);
    json.endArray();
    json.endObject();
    std::fputs(json.text().c_str(), stdout);
}

} // namespace

int runInfo(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {{"--json", false}});
    if (parsed.positional.size() != 1) throw UsageError("expected one FILE");
    const LoadedFile file = loadFile(parsed.positional[0]);
    if (parsed.has("--json"))
        printJson(file);
    else
        printText(file);
    return file.cloud ? kExitOk : kExitFailed;
}

} // namespace qzpc
