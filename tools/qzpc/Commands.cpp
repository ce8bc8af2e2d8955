#include "Commands.h"

#include "CommandLine.h"
#include "PrintableText.h"

#include <cstdio>
#include <exception>
#include <new>

namespace qzpc {

namespace {

struct Command {
    const char* name;
    const char* summary;
    const char* help;
    int (*body)(const std::vector<std::string>&);
};

const char* const kInfoHelp = R"(usage: qzpc info FILE [--json]

Prints the header of a point cloud file, the samples the library loaded from it
(their bounding box and each value's minimum, maximum and mean) and the lines the
loader wrote while loading. A name ending in .xml is read as XML, any other as
binary. Header fields that the file does not supply (it ends before them, or an
XML header has no element for them) are marked: they show the values a header
starts with.

  --json    the same as one JSON object

Exit status: 0 the library loaded the file, 1 it refused it, 2 usage error.
)";

const char* const kCheckHelp = R"(usage: qzpc check FILE

Loads a point cloud file and lists every problem found: what the loader warned
about or gave up on (and why, where the file tells), records that were not read
or that the file ends inside, sizes and counts that disagree with the header,
and positions, normals or values that are not finite. Notes tell what a
complete and consistent file may still hold: samples with a zero normal, a
compression other than 0, a header box that does not contain the samples.

Exit status: 0 complete and consistent (notes or not), 1 problems found, 2 usage
error.
)";

const char* const kNearestHelp = R"(usage: qzpc nearest FILE --at X,Y,Z [options]
       qzpc nearest FILE --queries CSV [options]

The values of the best sample closer than the maximum distance to a position:
the library's nearest lookup. A sample's normal must agree with the query normal
within the tolerance; samples rank by that normal term plus squared distance.

  --at X,Y,Z          the query position
  --normal X,Y,Z      the query normal; a query without one skips the normal test
  --tolerance T       normal tolerance, for queries with a normal (default 1)
  --max-distance D    search radius (default: no limit)
  --queries CSV       a batch: one query a line, x,y,z or x,y,z,nx,ny,nz, fields
                      separated by commas, read from the file CSV or, for -,
                      from standard input; a first line none of whose fields
                      reads as a number (nan and inf included) is a column
                      header, skipped with a note on standard error; answers
                      as CSV on standard output, in input order
  --threads N         threads reading, answering and writing a batch (default:
                      one per processor)

Exit status: 0 a sample was found (for a batch: every query was answered),
1 none was found or the file or the queries could not be read, 2 usage error.
)";

const char* const kFilterHelp = R"(usage: qzpc filter FILE --at X,Y,Z --radius R [options]
       qzpc filter FILE --queries CSV --radius R [options]

The weighted average of the values of every sample closer than R to a position
whose normal agrees with the query normal: the library's filtered lookup. A
sample at distance d weighs 1 - (d / R) / F; the answer is zeros when no sample
contributes.

  --at X,Y,Z          the query position
  --radius R          search radius
  --falloff F         falloff, greater than 0 (default 1)
  --normal X,Y,Z      the query normal; a query without one skips the normal test
  --tolerance T       normal tolerance, for queries with a normal (default 1)
  --queries CSV       a batch, as for qzpc nearest
  --threads N         threads reading, answering and writing a batch (default:
                      one per processor)

Exit status: 0 answered, 1 the file or the queries could not be read, 2 usage
error.
)";

const char* const kConvertHelp =
    R"(usage: qzpc convert IN OUT [--values NAMES] [--force] [PLY output options]

Writes the cloud of IN to OUT, in the encoding that OUT's name selects: a name
ending in .xml gives an XML file, one ending in .ply a PLY file, any other a
binary file. IN is a binary or XML cloud file, or a PLY file (name ending in
.ply; ASCII or binary little-endian) whose vertices become the samples: x, y, z
the position, nx, ny, nz the normal (zero when the file has none, which lookups
with a normal tolerance of 1 or less never find) and the properties NAMES the
values, in order. A PLY file written holds the vertices x, y, z, nx, ny, nz
and the values as float properties.

  --values NAMES        comma-separated vertex properties holding the sample
                        values (PLY input only, and needed there)
  --force               convert what the library loaded even when it reported
                        problems: only the samples it loaded, less those that a
                        binary or PLY file cannot hold
  --ascii               PLY output as text (default: binary little-endian)
  --value-names NAMES   comma-separated names of the value properties of PLY
                        output (default: value_0, value_1, ...)
  --color-by K          PLY output: red, green and blue (uchar) from value K
                        (from 0) through the colour map of qzpc view

Exit status: 0 written, 1 the input could not be read or the output could not
be written, 2 usage error.
)";

const char* const kViewHelp =
    R"(usage: qzpc view FILE -o OUT.png [--axis x|y|z] [--size W,H] [--value K]
       qzpc view FILE -o OUT.html [--max-points N] [--value K]

Draws the samples of a cloud as seen along an axis (orthographic), each a dot
coloured by its values: with three or more values the first three as red, green
and blue, scaled together from their smallest to their largest; otherwise one
value through the viridis colour map, from dark blue (smallest) to yellow
(largest). Where dots overlap, the sample with the larger coordinate along the
axis is drawn on top. Samples whose position is not finite are left out.

A name ending in .html gives a page instead, to open in a web browser without
any network: the samples as points in 3D (WebGL2) to orbit, pan and zoom with
mouse, wheel or touch, coloured by one value through the colour map or by
normal, beside the file's header. Above N samples it draws an even subset of N,
the same on every run, and says so.

  -o, --output OUT       the picture (.png) or the page (.html) to write
  --axis x|y|z           the axis to look along (default z); across the picture
                         run y and z for x, x and z for y, x and y for z
  --size W,H             picture size in pixels (default 512,512)
  --value K              colour by value K (from 0) through the colour map; on
                         the page, the value coloured first (default 0)
  --max-points N         the most samples the page draws (default 2000000)

Exit status: 0 written, 1 the file could not be read or the picture not
written, 2 usage error.
)";

const Command kCommands[] = {
    {"info", "the header, the loaded samples and what the loader reported", kInfoHelp, runInfo},
    {"check", "whether a file is complete and consistent", kCheckHelp, runCheck},
    {"nearest", "the nearest-sample lookup, once or for a batch of queries", kNearestHelp,
     runNearest},
    {"filter", "the filtered lookup, once or for a batch of queries", kFilterHelp, runFilter},
    {"convert", "between binary, XML and PLY files", kConvertHelp, runConvert},
    {"view", "a picture of the cloud, or a page to orbit it in a browser", kViewHelp, runView},
};

void printOverview(std::FILE* out) {
    std::fprintf(out, "usage: qzpc COMMAND [ARGS...]\n\nLooks into, checks, queries, converts "
                      "and draws QZ point cloud files.\n\n");
    for (const Command& command : kCommands)
        std::fprintf(out, "  %-9s%s\n", command.name, command.summary);
    std::fprintf(out, "\nqzpc COMMAND --help describes one command, qzpc --version the "
                      "library's version.\n");
}

bool wantsHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

} // namespace

int run(int argc, char** argv) {
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty()) {
        printOverview(stderr);
        return kExitUsage;
    }
    if (all[0] == "--help" || all[0] == "-h" || all[0] == "help") {
        printOverview(stdout);
        return kExitOk;
    }
    if (all[0] == "--version") {
        std::printf("qzpc (QZPointCloudLib) %s\n", QZ_LIBRARY_VERSION);
        return kExitOk;
    }
    for (const Command& command : kCommands) {
        if (all[0] != command.name) continue;
        const std::vector<std::string> args(all.begin() + 1, all.end());
        if (wantsHelp(args)) {
            std::fputs(command.help, stdout);
            return kExitOk;
        }
        try {
            return command.body(args);
        } catch (const UsageError& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "qzpc %s: %s\n(qzpc %s --help tells more)\n", command.name,
                         printable(e.what()).c_str(), command.name);
            return kExitUsage;
        } catch (const Failure& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "qzpc %s: %s\n", command.name, printable(e.what()).c_str());
            return kExitFailed;
        } catch (const std::bad_alloc&) {
            std::fflush(stdout);
            std::fprintf(stderr, "qzpc %s: out of memory\n", command.name);
            return kExitFailed;
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "qzpc %s: %s\n", command.name, printable(e.what()).c_str());
            return kExitFailed;
        }
    }
    std::fprintf(stderr, "qzpc: unknown command %s\n\n", printable(all[0]).c_str());
    printOverview(stderr);
    return kExitUsage;
}

} // namespace qzpc
