#include "CloudConversion.h"
#include "CommandLine.h"
#include "Commands.h"
#include "InputFile.h"
#include "LoadedFile.h"
#include "PlyReader.h"

#include "io/FileFormat.h"

#include <cstdio>
#include <stdexcept>

namespace qzpc {

namespace {

void note(const std::string& text) { std::fprintf(stderr, "qzpc convert: %s\n", text.c_str()); }

// The cloud of a binary or XML file, as the library loaded it.
qzwrite::Cloud readCloudFile(const std::string& path, bool force) {
    const LoadedFile file = loadFile(path);
    const bool problems = forwardProblems(file, "convert");
    if (!file.cloud) throw Failure(file.cannotLoad());
    if (problems && !force)
        throw Failure("the loader reported problems with " + path +
                      " (qzpc check tells more; --force converts what was loaded)");
    return cloudOfLoadedFile(file);
}

// Binary files need the signature in the description and records of one size.
void prepareBinary(qzwrite::Cloud& cloud, bool force) {
    qzwrite::Header& h = cloud.header;
    const std::string signature(qz::format::kSignature);
    if (h.description != signature) {
        note("the description \"" + h.description + "\" becomes \"" + signature +
             "\", which binary files must carry");
        h.description = signature;
    }
    const std::uint32_t n = qzwrite::valuesCount(h);
    std::vector<qzwrite::Sample> kept;
    kept.reserve(cloud.samples.size());
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < cloud.samples.size(); ++i) {
        qzwrite::Sample& s = cloud.samples[i];
        if (s.values.size() == n) {
            kept.push_back(std::move(s));
            continue;
        }
        if (!force)
            throw Failure("sample " + std::to_string(i) + " holds " +
                          counted(s.values.size(), "value") + ", the header " + std::to_string(n) +
                          "; a binary file holds records of one size (--force drops such "
                          "samples)");
        ++dropped;
    }
    cloud.samples.swap(kept);
    if (dropped > 0) note("dropped " + counted(dropped, "sample") + " of another size");
}

void prepareXml(const qzwrite::Cloud& cloud) {
    const std::vector<std::string> problems = qzwrite::xmlProblems(cloud);
    if (problems.empty()) return;
    for (const std::string& problem : problems)
        note("cannot be written as XML: " + problem);
    throw Failure("the cloud cannot be written as XML without changing it");
}

} // namespace

int runConvert(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {{"--values"}, {"--force", false}});
    if (parsed.positional.size() != 2) throw UsageError("expected IN and OUT");
    const std::string& in = parsed.positional[0];
    const std::string& out = parsed.positional[1];
    const bool force = parsed.has("--force");
    if (isPlyPath(out)) throw UsageError("qzpc writes no PLY files; name OUT .xml or binary");
    const bool fromPly = isPlyPath(in);
    if (parsed.has("--values") && !fromPly) throw UsageError("--values applies to PLY input");

    // The cloud to write.
    qzwrite::Cloud cloud;
    if (fromPly) {
        const std::optional<std::string> names = parsed.value("--values");
        if (!names) throw UsageError("PLY input needs --values NAMES");
        std::vector<std::string> valueNames;
        for (const std::string& name : splitList(*names, ','))
            valueNames.push_back(trimmed(name));
        for (const std::string& name : valueNames)
            if (name.empty()) throw UsageError("--values: an empty property name");
        requireRegularFile(in);
        PlyVertices vertices;
        try {
            vertices = readPly(in);
        } catch (const PlyError& e) {
            throw Failure(e.what());
        }
        cloud = cloudOfPly(vertices, valueNames, in);
        if (!vertices.column("nx") && !vertices.column("ny") && !vertices.column("nz"))
            note("the vertices have no normals (nx, ny, nz): the samples get zero normals, "
                 "which lookups with a normal tolerance of 1 or less never find");
    } else {
        cloud = readCloudFile(in, force);
    }

    // Written in the encoding OUT names, once it is sure the file can carry the cloud.
    const bool toXml = isXmlPath(out);
    if (toXml)
        prepareXml(cloud);
    else
        prepareBinary(cloud, force);
    try {
        qzwrite::writeCloud(out, cloud);
    } catch (const std::runtime_error& e) {
        throw Failure(e.what());
    }
    std::printf("wrote %s of %s to %s (%s)\n", counted(cloud.samples.size(), "sample").c_str(),
                counted(qzwrite::valuesCount(cloud.header), "value").c_str(), out.c_str(),
                toXml ? "XML" : "binary");
    return kExitOk;
}

} // namespace qzpc
