// qzpointcloud._native: loading, the loaded cloud with its batch lookups, and writing, for
// numpy. The package qzpointcloud (python/qzpointcloud/__init__.py) gives it its public face.
#include "BatchLookups.h"
#include "CloudSamples.h"
#include "CloudWriting.h"

#include "cloud/CloudLoading.h"
#include "cloud/PointCloud.h"
#include "support/MessageLog.h"
#include "support/OutputLines.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Text the library wrote (paths are bytes as the host gave them) as a str that always prints.
py::str textOf(const std::string& bytes) {
    // With backslashreplace a byte that is not UTF-8, such as 0xFF, becomes the four characters
    // \xff instead of raising an error.
    PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                          "backslashreplace");
    if (!text) throw py::error_already_set();
    // The decoder returned a new reference; stealing it hands that reference to the py::str
    // without a second count, which would leak the text.
    return py::reinterpret_steal<py::str>(text);
}

// A path as Python spells file names: the file system encoding, undecodable bytes escaped.
py::str pathText(const std::string& bytes) {
    // Unlike the text from textOf, this str turns back into the original bytes with os.fsencode,
    // so it can be used to open the file again.
    PyObject* text =
        PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (!text) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

// Spells a shape as Python prints a tuple: (3,) with its comma for one dimension, (5, 2) for two,
// () for a zero-dimensional array.
std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(array.shape(i));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// An array argument as float32 rows: a float32 array is taken as it is (any strides, no copy),
// anything else goes through numpy.asarray. The array is kept alive while the rows are read.
// `single` marks one row given as a one-dimensional array.
struct RowsArgument {
    // Owns the memory that rows.base points into, so the struct must live until the last read of
    // its rows. Moving the struct is fine: the reference moves and the data stays where it is.
    py::array array;
    qzpy::FloatRows rows;
    bool single = false;
};

// What rowsArgument takes besides (N, width): one row of `width` as an array of shape (width,).
enum class SingleRow { Refused, Taken };

// Rows of `width` floats, or of any width from 1 when `width` is 0; errors name the argument.
RowsArgument rowsArgument(const py::object& object, const char* name, std::size_t width,
                          SingleRow singleRow = SingleRow::Refused) {
    // Convert, naming the argument in numpy's complaint.
    py::module_ numpy = py::module_::import("numpy");
    RowsArgument argument;
    try {
        argument.array = numpy.attr("asarray")(object, py::arg("dtype") = numpy.attr("float32"));
    } catch (py::error_already_set& e) {
        // Python's own TypeError and ValueError are raised again under the same type with the
        // argument's name in front. Other errors, such as a MemoryError, pass through unchanged.
        const std::string why = std::string(name) + " cannot be read as an array of numbers: " +
                                std::string(py::str(e.value()));
        if (e.matches(PyExc_TypeError)) throw py::type_error(why);
        if (e.matches(PyExc_ValueError)) throw py::value_error(why);
        throw;
    }

    // A two-dimensional array of the width asked for, or one row of it.
    const py::array& array = argument.array;
    // A shape of (3,) counts as one row only where the caller allows it: the lookups do, while
    // writeFile keeps the default and so refuses it. The flag later tells the lookups to answer
    // without the leading dimension.
    argument.single =
        singleRow == SingleRow::Taken && array.ndim() == 1 && array.shape(0) == py::ssize_t(width);
    // N may be 0 here: an array of shape (0, 3) passes and gives an empty batch. A width of 0 asks
    // for any width of at least 1.
    const bool fits = argument.single ||
                      (array.ndim() == 2 &&
                       (width == 0 ? array.shape(1) >= 1 : array.shape(1) == py::ssize_t(width)));
    if (!fits)
        throw py::value_error(std::string(name) + " must have the shape " +
                              (width == 0 ? "(N, value_size), value_size 1 or more"
                                          : "(N, " + std::to_string(width) + ")") +
                              ", not " + shapeText(array));
    // The floats of a one-dimensional array lie along axis 0, those of a table along axis 1.
    // Strides are in bytes: a contiguous (N, 3) array has a row stride of 12 and a column stride
    // of 4, and a sliced or reversed view has others, which FloatRows::at follows. The single row
    // needs no row stride, since only row 0 is read.
    const int column = argument.single ? 0 : 1;
    argument.rows.base = static_cast<const char*>(array.data());
    argument.rows.rowStride = argument.single ? 0 : array.strides(0);
    argument.rows.columnStride = array.strides(column);
    argument.rows.count = argument.single ? 1 : static_cast<std::size_t>(array.shape(0));
    argument.rows.width = static_cast<std::size_t>(array.shape(column));
    return argument;
}

// `other` must have as many rows as `first`.
void requireSameCount(const RowsArgument& first, const char* firstName, const RowsArgument& other,
                      const char* otherName) {
    // The batch loops and writeCloud take their length from the positions alone and index the
    // other arrays with the same row number, so a shorter array would be read past its end.
    if (first.rows.count == other.rows.count) return;
    throw py::value_error(std::string(otherName) + " must have one row per position: " + firstName +
                          " has " + std::to_string(first.rows.count) + ", " + otherName + " " +
                          std::to_string(other.rows.count));
}

// Positions and normals of one batch: rows of three, as many normals as positions.
std::pair<RowsArgument, RowsArgument> queryArguments(const py::object& positions,
                                                     const py::object& normals) {
    // Braces evaluate their elements from left to right, so when both arguments are wrong the
    // error is about positions.
    std::pair<RowsArgument, RowsArgument> arguments{
        rowsArgument(positions, "positions", 3, SingleRow::Taken),
        rowsArgument(normals, "normals", 3, SingleRow::Taken)};
    requireSameCount(arguments.first, "positions", arguments.second, "normals");
    return arguments;
}

// The answer to a single query: the one row of `rows`, as an array of its own.
py::array oneRow(const py::array& rows) { return rows.attr("reshape")(rows.shape(1)); }

// A falloff of 0 or less (or NaN) gives weights of -inf or NaN: refused, as qzpc refuses it.
void requirePositiveFalloff(float falloff) {
    // Written as a negation so that NaN is refused too: NaN > 0 is false, just as NaN <= 0 would
    // be.
    if (!(falloff > 0.0f))
        throw py::value_error("falloff must be greater than 0, not " +
                              std::string(py::repr(py::float_(falloff))) +
                              ": a sample at distance d weighs 1 - (d / radius) / falloff");
}

// Turns the caller's thread number into a worker count: -1 raises ValueError, 0 becomes the
// processor count, 8 stays 8 and 100000 becomes 65535. The limit is applied before the cast, since
// 4294967296 would otherwise wrap to 0. runInRanges lowers the count further when a batch has
// fewer ranges.
unsigned threadCount(long long threads) {
    if (threads < 0) throw py::value_error("threads must be 0 (one per processor) or more");
    if (threads == 0) return qzpy::processorCount();
    return threads > 65535 ? 65535u : static_cast<unsigned>(threads);
}

// A read-only float32 array of `count` rows of `width`, filled by `fill`.
py::array readOnlyRows(std::size_t count, std::size_t width,
                       void (*fill)(const qz::FloatArrayPointCloud&, float*),
                       const qz::FloatArrayPointCloud& cloud) {
    // A new array made from a shape alone is contiguous in row order, which is the layout the copy
    // functions write: row i starts at float i * width.
    py::array_t<float> rows({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(width)});
    fill(cloud, rows.mutable_data());
    // Comes after the fill, because mutable_data throws on an array that is not writeable. The
    // same array is handed to every caller that asks, so a write through one would show in the
    // others.
    rows.attr("flags").attr("writeable") = false;
    return std::move(rows);
}

// A loaded cloud, what the loader wrote while loading it, and its sample arrays once asked for.
class Cloud {
public:
    Cloud(std::unique_ptr<qz::FloatArrayPointCloud> cloud, std::string path,
          std::vector<std::string> messages)
        : cloud_(std::move(cloud)), path_(std::move(path)), messages_(std::move(messages)) {}

    std::size_t size() const { return cloud_->samples.size(); }
    std::size_t valueSize() const { return cloud_->valueCount; }
    py::str path() const { return pathText(path_); }

    py::tuple loadMessages() const {
        // Built anew on each call, since the lines are kept as the bytes the library wrote and
        // decoded only when asked for.
        py::tuple lines(messages_.size());
        for (std::size_t i = 0; i < messages_.size(); ++i)
            lines[i] = textOf(messages_[i]);
        return lines;
    }

    py::array positions() {
        // The first request copies the samples and later ones return the same array, so
        // cloud.positions is cheap to repeat. The array owns its copy and stays usable after the
        // cloud is gone. The normals and values below work the same way.
        if (!positions_) positions_ = readOnlyRows(size(), 3, qzpy::copyPositions, *cloud_);
        return positions_;
    }
    py::array normals() {
        if (!normals_) normals_ = readOnlyRows(size(), 3, qzpy::copyNormals, *cloud_);
        return normals_;
    }
    py::array values() {
        if (!values_) values_ = readOnlyRows(size(), valueSize(), qzpy::copyValues, *cloud_);
        return values_;
    }

    py::tuple nearest(const py::object& positions, const py::object& normals, float tolerance,
                      float maxDistance, long long threads) const {
        // Shapes and thread count are checked before the outputs are allocated, so a bad call
        // raises without having run a lookup.
        const auto queries = queryArguments(positions, normals);
        const unsigned workers = threadCount(threads);
        const std::size_t count = queries.first.rows.count;
        py::array_t<bool> found(static_cast<py::ssize_t>(count));
        py::array_t<float> values(
            {static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(valueSize())});
        // The raw pointers are taken while the interpreter lock is still held, because
        // mutable_data reads the array object's flags and may throw.
        bool* foundRows = found.mutable_data();
        float* valueRows = values.mutable_data();
        {
            // No Python object may be touched or have its count changed inside this block. The
            // batch works on raw pointers only; queries keeps the input arrays alive, and found
            // and values keep the output alive, until the lock is back.
            py::gil_scoped_release unlocked;
            qzpy::nearestBatch(*cloud_, queries.first.rows, queries.second.rows, tolerance,
                               maxDistance, workers, foundRows, valueRows);
        }
        // A single query ran as a batch of one: found[0] is taken out as a numpy bool, and values
        // goes from shape (1, V) to (V,).
        if (queries.first.single) return py::make_tuple(found[py::int_(0)], oneRow(values));
        return py::make_tuple(found, values);
    }

    py::array filtered(const py::object& positions, const py::object& normals, float tolerance,
                       float radius, float falloff, long long threads) const {
        // Tested first, so a bad falloff is reported even when the arrays are wrong as well.
        requirePositiveFalloff(falloff);
        const auto queries = queryArguments(positions, normals);
        const unsigned workers = threadCount(threads);
        const std::size_t count = queries.first.rows.count;
        py::array_t<float> values(
            {static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(valueSize())});
        float* valueRows = values.mutable_data();
        {
            py::gil_scoped_release unlocked;
            qzpy::filteredBatch(*cloud_, queries.first.rows, queries.second.rows, tolerance, radius,
                                falloff, workers, valueRows);
        }
        if (queries.first.single) return oneRow(values);
        return std::move(values);
    }

    // Gives, for example, <qzpointcloud.Cloud 'a.xml': 12 samples of 1 value>; the quotes come
    // from Python's repr of the path, which also escapes odd characters.
    std::string repr() const {
        return "<qzpointcloud.Cloud " + std::string(py::repr(path())) + ": " +
               std::to_string(size()) + " samples of " + std::to_string(valueSize()) +
               (valueSize() == 1 ? " value>" : " values>");
    }

private:
    // Sole owner of the cloud, which makes this class movable but not copyable. Python holds a
    // reference to the object for the length of a method call, so the cloud is not destroyed while
    // a lookup started from Python runs on it.
    std::unique_ptr<qz::FloatArrayPointCloud> cloud_;
    std::string path_;
    std::vector<std::string> messages_;
    // Null until the matching property is first read, which the accessors test for.
    py::object positions_, normals_, values_;
};

// Loads with the interpreter free for other threads, keeping the lines this thread wrote
// meanwhile instead of writing them to standard output. Returns (Cloud or None, the lines as
// str).
py::tuple loadFile(const py::bytes& pathBytes) {
    // Copied out of the bytes object so that the path can be used below without the interpreter
    // lock.
    std::string path = pathBytes;
    std::unique_ptr<qz::FloatArrayPointCloud> cloud;
    std::vector<std::string> lines;
    bool complete = true;
    {
        py::gil_scoped_release unlocked;
        // Has to exist before loadCloud writes its first line, and its lines must be fetched
        // before the block ends. Being declared after the lock release, it is also destroyed
        // first, while other Python threads can still run.
        qz::OutputLineCopy copy(qz::OutputLineCopy::Echo::None);
        cloud = qz::loadCloud(path.c_str());
        lines = copy.lines();
        complete = copy.complete();
    }
    if (!complete) lines.push_back("(out of memory: later lines are on standard output only)");

    // The texts are made before the cloud object, since building that moves lines away. They are
    // returned for a failed load as well, where they are the only account of what went wrong.
    py::list texts;
    for (const std::string& line : lines)
        texts.append(textOf(line));
    py::object loaded = py::none();
    // The temporary Cloud is moved into the Python object, as its unique_ptr rules out a copy. A
    // null cloud leaves None in place.
    if (cloud) loaded = py::cast(Cloud(std::move(cloud), std::move(path), std::move(lines)));
    return py::make_tuple(loaded, texts);
}

// Writes with the interpreter free for other threads. Returns None, or the writer's message.
py::object writeFile(const py::bytes& pathBytes, const py::object& positions,
                     const py::object& normals, const py::object& values) {
    const std::string path = pathBytes;
    // The three arguments stay in scope until the function returns, so their memory holds while
    // writeCloud reads it without the lock. The 0 for values accepts any width from 1 up, and that
    // width becomes the file's value count.
    const RowsArgument p = rowsArgument(positions, "positions", 3);
    const RowsArgument n = rowsArgument(normals, "normals", 3);
    const RowsArgument v = rowsArgument(values, "values", 0);
    requireSameCount(p, "positions", n, "normals");
    requireSameCount(p, "positions", v, "values");
    std::string failure;
    {
        py::gil_scoped_release unlocked;
        failure = qzpy::writeCloud(path, p.rows, n.rows, v.rows);
    }
    // An empty string can stand for success because writeCloud puts a fixed text in place of an
    // empty writer message.
    if (failure.empty()) return py::none();
    return textOf(failure);
}

// The cloud behind `self`. Python can make an object of the type without load() (through the
// base type's __new__); its C++ object was never constructed, and every member refuses it.
bool holdsCloud(py::handle self) {
    // Must come first: the cast below is valid only for an object that pybind11 laid out for this
    // type.
    if (!py::isinstance<Cloud>(self)) return false;
    // Reads pybind11's own record of whether the holder, and with it the Cloud, was constructed.
    // This uses the library's detail namespace, which may change between its releases, so check it
    // when pybind11 is upgraded.
    auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    return instance->get_value_and_holder().holder_constructed();
}

// The gate that the properties, len() and the lookups pass through before they touch the C++
// object. It raises TypeError for an object of another type or for one whose Cloud was never
// built, and otherwise returns a reference that is good only as long as self lives.
Cloud& loaded(py::handle self) {
    if (!py::isinstance<Cloud>(self))
        throw py::type_error("expected a qzpointcloud.Cloud, not " +
                             std::string(py::str(py::type::handle_of(self).attr("__name__"))));
    if (!holdsCloud(self))
        throw py::type_error("this qzpointcloud.Cloud was never loaded: qzpointcloud.load() "
                             "makes clouds");
    return self.cast<Cloud&>();
}

// Answers for an unloaded object instead of raising, so that such an object can still be printed
// in a traceback or a debugger.
std::string reprOf(py::handle self) {
    return holdsCloud(self) ? self.cast<const Cloud&>().repr()
                            : "<qzpointcloud.Cloud, never loaded>";
}

constexpr const char* kCloudDoc = R"(A point cloud loaded from a file, ready for lookups.

Made by qzpointcloud.load(); it cannot be created directly or subclassed. The
cloud never changes after loading; any number of lookups may run on it at the
same time, from any threads. len(cloud) is the number of samples. copy.copy()
and copy.deepcopy() give the cloud itself; a cloud cannot be pickled.)";

// The first line states the signature by hand, because the module turns pybind11's generated ones
// off; keep it in step with the py::arg names and defaults below. The figure of 1024 queries per
// thread is kRange in BatchLookups.cpp and has to change with it.
constexpr const char* kNearestDoc =
    R"(nearest(positions, normals, tolerance, max_distance, threads=0) -> (found, values)

The nearest-sample lookup for every row of positions.

For query i, the sample strictly closer than max_distance to positions[i]
whose normal passes the normal test, max(0, 1 - dot(n, normals[i])) <
tolerance, and that ranks best by that normal term plus the squared
distance. Normals are used as given, not normalised.

positions and normals: array-likes of shape (N, 3), as many normals as
positions, or of shape (3,) for a single query. float32 arrays are read as
they are (any strides); other dtypes are converted to float32. tolerance and
max_distance are rounded to 32-bit floats, as the C interface takes them.
threads: 0 for one thread per processor, or the number of threads to use
(a batch uses at most one thread per 1024 queries). The lookups run without
holding the global interpreter lock.

Returns found, a bool array of shape (N,), and values, a float32 array of
shape (N, value_size): row i holds the values of the sample found for
query i, and NaN where found[i] is False. For positions of shape (3,): one
numpy bool and one row of shape (value_size,). Every answer is bit for bit
what the C function QZGetNearestPointValue returns for the same query.)";

// Weights turn negative past falloff * radius, which is how their sum can reach 0 or less: with
// radius 2 and falloff 0.5, a sample at distance 1.5 weighs 1 - 0.75 / 0.5 = -0.5.
constexpr const char* kFilteredDoc =
    R"(filtered(positions, normals, tolerance, radius, falloff, threads=0) -> values

The filtered lookup for every row of positions.

For query i, the weighted average of the values of every sample strictly
closer than radius to positions[i] whose normal passes the normal test,
max(0, 1 - dot(n, normals[i])) < tolerance. A sample at distance d weighs
1 - (d / radius) / falloff. A falloff of 0 or less (or NaN) raises
ValueError, as qzpc filter --falloff refuses it.

positions, normals and threads as for nearest(); tolerance, radius and
falloff are rounded to 32-bit floats.

Returns a float32 array of shape (N, value_size): row i is the average for
query i, zeros where no sample contributed, and the plain weighted sums
where the weights add up to 0 or less (a falloff below 1); for positions of
shape (3,), one row of shape (value_size,). Every answer is bit for bit what
the C function QZGetFilteredPointValue returns for the same query.)";

} // namespace

// Runs once when Python imports the module. The name given here must match the built file's module
// name, or the import finds no init function.
PYBIND11_MODULE(_native, m) {
    py::options options;
    // The setting lasts as long as the options object, here to the end of the function, and so
    // covers every definition below.
    options.disable_function_signatures();
    m.doc() = "The compiled part of qzpointcloud; use the package qzpointcloud.";
    m.attr("__version__") = QZ_PYTHON_VERSION;
    // The library's level prefixes by level name, for the package's logging of a load's lines.
    py::dict prefixes;
    // Only the first entry names its type, which fixes the element type of the list; the bare
    // braces after it convert to the same pair.
    for (auto [name, level] : {std::pair<const char*, std::uint32_t>{"DEBUG", qz::Debug},
                               {"VERBOSE", qz::Verbose},
                               {"PROGRESS", qz::Progress},
                               {"WARNING", qz::Warning},
                               {"INFO", qz::Info},
                               {"BENCH", qz::Bench},
                               {"ERROR", qz::Error}})
        prefixes[name] = qz::levelPrefix(level);
    m.attr("_level_prefixes") = prefixes;

    // Being final, the type cannot be subclassed from Python, so no subclass can add an __init__
    // or state of its own.
    py::class_<Cloud> cloud(m, "Cloud", kCloudDoc, py::is_final());
    // Takes any arguments, so that every direct call meets this message and not one about a wrong
    // signature. loadFile is unaffected: py::cast creates its object without calling __new__.
    cloud.def_static("__new__", [](const py::args&, const py::kwargs&) -> py::object {
        throw py::type_error("qzpointcloud.Cloud cannot be made directly: qzpointcloud.load() "
                             "makes one");
    });
    // The members take self as a plain handle and not as Cloud&, so that loaded() makes its check
    // before pybind11 converts the object. A new member that reads the cloud has to do the same.
    cloud
        .def(
            "__len__", [](py::handle self) { return loaded(self).size(); },
            "len(cloud): the number of samples.")
        .def("__repr__", &reprOf, "repr(cloud): the path, the number of samples and of values.")
        .def_property_readonly(
            "value_size", [](py::handle self) { return loaded(self).valueSize(); },
            "The number of floats in each sample's values (1 or more).")
        .def_property_readonly(
            "path", [](py::handle self) { return loaded(self).path(); },
            "The path the cloud was loaded from.")
        .def_property_readonly(
            "load_messages", [](py::handle self) { return loaded(self).loadMessages(); },
            "The lines the loader wrote while loading this cloud, as a tuple of str (for a\n"
            "file cut short: why it stopped).")
        .def_property_readonly(
            "positions", [](py::handle self) { return loaded(self).positions(); },
            "The samples' positions, a read-only float32 array of shape\n"
            "(len(cloud), 3), in the order of the file.")
        .def_property_readonly(
            "normals", [](py::handle self) { return loaded(self).normals(); },
            "The samples' normals, a read-only float32 array of shape\n"
            "(len(cloud), 3), in the order of the file.")
        .def_property_readonly(
            "values", [](py::handle self) { return loaded(self).values(); },
            "The samples' values, a read-only float32 array of shape (len(cloud),\n"
            "value_size), in the order of the file. Floats that a sample of an XML file\n"
            "does not carry (its size is smaller) are NaN.")
        .def(
            "nearest",
            [](py::handle self, const py::object& positions, const py::object& normals,
               float tolerance, float maxDistance, long long threads) {
                return loaded(self).nearest(positions, normals, tolerance, maxDistance, threads);
            },
            kNearestDoc, py::arg("positions"), py::arg("normals"), py::arg("tolerance"),
            py::arg("max_distance"), py::arg("threads") = 0)
        .def(
            "filtered",
            [](py::handle self, const py::object& positions, const py::object& normals,
               float tolerance, float radius, float falloff, long long threads) {
                return loaded(self).filtered(positions, normals, tolerance, radius, falloff,
                                             threads);
            },
            kFilteredDoc, py::arg("positions"), py::arg("normals"), py::arg("tolerance"),
            py::arg("radius"), py::arg("falloff"), py::arg("threads") = 0)
        // A cloud never changes after loading: a copy is the cloud itself. Pickling would have
        // to read the file again, wherever the copy is unpickled: it is refused.
        .def("__copy__", [](const py::object& self) { return self; })
        .def("__deepcopy__", [](const py::object& self, const py::object&) { return self; })
        .def("__reduce_ex__", [](const py::object&, const py::object&) -> py::object {
            // Pickle asks for __reduce_ex__, whereas the copy module looks for __copy__ and
            // __deepcopy__ first, so raising here stops pickling and leaves copying as it is.
            throw py::type_error("a qzpointcloud.Cloud cannot be pickled: load its file with "
                                 "qzpointcloud.load() where it is needed");
        });

    // The path is taken as bytes, so a str raises TypeError here; the caller encodes it first. A
    // load that fails is told by None and the lines, not by an exception.
    m.def("load", &loadFile,
          "load(path: bytes) -> (Cloud | None, list[str])\n\n"
          "Loads the file; returns the cloud, or None when the load failed, and the lines\n"
          "the loader wrote meanwhile.",
          py::arg("path"));
    // A failure of the writer comes back as text, while arrays of a wrong shape or unequal length
    // raise before a file is opened.
    m.def("write", &writeFile,
          "write(path: bytes, positions, normals, values) -> str | None\n\n"
          "Writes the cloud file through the writer library; returns None, or why it failed.",
          py::arg("path"), py::arg("positions"), py::arg("normals"), py::arg("values"));
}
