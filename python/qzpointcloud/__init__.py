"""Point cloud files of QZPointCloudLib, with numpy.

Load a cloud (binary, or XML when the name ends in exactly ".xml"), read its
samples as numpy arrays, run the library's two lookups on whole batches of
queries, on many threads, and write clouds:

    import numpy as np
    import qzpointcloud

    cloud = qzpointcloud.load("examples/data/wave.qzpc")
    print(len(cloud), cloud.value_size)         # 2500 3
    at = np.array([[1.0, 1.0, 0.23], [2.0, 2.0, 0.0]])
    up = np.array([[0.0, 0.0, 1.0]] * 2)
    found, values = cloud.nearest(at, up, tolerance=0.5, max_distance=0.2)
    averages = cloud.filtered(at, up, tolerance=0.5, radius=0.3, falloff=1.0)

Contents:
    load(path) -> Cloud          loads a file; raises LoadError when it cannot
    Cloud                        the samples (positions, normals, values) and
                                 the lookups nearest() and filtered()
    LoadError                    a failed load, with the lines the library wrote
    write(path, positions, normals, values)
                                 writes a cloud file; raises WriteError when
                                 it cannot
    WriteError                   a failed write, with the writer's message

Answers are bit for bit those of the C functions QZGetNearestPointValue and
QZGetFilteredPointValue: the module is built on the library's own code. The
module writes nothing to standard output: the lines the library writes while
loading go to the logging logger "qzpointcloud" and stay with the cloud or
the LoadError, see load().
"""

import logging as _logging
import os as _os

from . import _native
from ._native import Cloud

__all__ = ["Cloud", "LoadError", "WriteError", "load", "write"]
__version__ = _native.__version__

Cloud.__module__ = __name__

_logger = _logging.getLogger(__name__)

# The library's level prefixes and the logging levels of their lines; a line without one is a
# load's own failure line.
_LEVELS = [
    (_native._level_prefixes[name], level)
    for name, level in [
        ("DEBUG", _logging.DEBUG),
        ("VERBOSE", _logging.DEBUG),
        ("PROGRESS", _logging.INFO),
        ("WARNING", _logging.WARNING),
        ("INFO", _logging.INFO),
        ("BENCH", _logging.INFO),
        ("ERROR", _logging.ERROR),
    ]
]


def _log_lines(lines):
    for line in lines:
        for prefix, level in _LEVELS:
            if line.startswith(prefix):
                _logger.log(level, "%s", line[len(prefix):])
                break
        else:
            _logger.error("%s", line)


class LoadError(Exception):
    """A cloud file that could not be loaded.

    str(error) is the lines the library wrote while it tried, one per line;
    they say why (docs/log-messages.md explains each).
    Attributes:

    path   -- the path as given to load()
    lines  -- those lines, a list of str without their newlines
    """

    def __init__(self, path, lines):
        self.path = path
        self.lines = list(lines)
        message = "\n".join(self.lines) or "loading %r failed" % (path,)
        super().__init__(message)

    def __reduce__(self):
        return type(self), (self.path, self.lines)


class WriteError(Exception):
    """A cloud file that could not be written.

    str(error) is the writer library's message. Nothing was left under the
    path: a file of that name from before is as it was. Attributes:

    path  -- the path as given to write()
    """

    def __init__(self, path, message):
        self.path = path
        super().__init__(message)

    def __reduce__(self):
        return type(self), (self.path, str(self))


def _encoded_path(path):
    encoded = _os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("path holds a NUL byte")
    return encoded


def load(path):
    """load(path) -> Cloud

    Loads the point cloud file at path (a str, bytes or os.PathLike). A name
    ending in exactly ".xml" is read as XML, any other as binary. Loading runs
    without holding the global interpreter lock, so other Python threads go on
    meanwhile; loads of different files may run at the same time.

    Raises LoadError when the library refuses the file; its message holds the
    lines the library wrote for this load. A file cut short still loads, with
    the samples read so far: cloud.load_messages tells why it stopped.

    The lines of the load: the library's lines of this load (which runs on the
    calling thread alone) do not reach standard output. Each goes to the
    logging logger "qzpointcloud", without its level prefix: [INFO] lines at
    INFO, [WARNING] lines at WARNING, [ERROR] lines and the unprefixed lines
    of a failed load at ERROR; with logging not configured, Python shows the
    warnings and errors on standard error and nothing else. They are also kept
    as they stand, prefix included, in cloud.load_messages or LoadError.lines.
    Lines that other threads of the library write at the same time are no
    part of this load. libxml2's own messages about a broken XML file go to
    standard error and are not among the lines.
    """
    encoded = _encoded_path(path)
    cloud, lines = _native.load(encoded)
    _log_lines(lines)
    if cloud is None:
        raise LoadError(path, lines)
    return cloud


def write(path, positions, normals, values):
    """write(path, positions, normals, values) -> None

    Writes a point cloud file of these samples through the writer library, in
    the encoding the name selects: XML for a name ending in exactly ".xml",
    binary for any other. Sample i has the position positions[i], the normal
    normals[i], the values values[i] and the index i. What load() reads back
    is the same, bit for bit.

    path: a str, bytes or os.PathLike. positions and normals: array-likes of
    shape (N, 3); values: of shape (N, value_size), value_size 1 or more (at
    most 1024 for XML). float32 arrays are read as they are, whatever their
    strides; other dtypes are converted to float32 first. Another shape, or
    another N, raises ValueError naming the argument.

    The writer streams the samples to a temporary file in the same folder and
    gives it its name once complete, replacing a file of that name. Raises
    WriteError with the writer's message when the file cannot be written, or
    when an XML file would have to hold a NaN (XML files cannot carry one;
    binary files carry every float); the path is then left as it was. Writing
    runs without holding the global interpreter lock.
    """
    failure = _native.write(_encoded_path(path), positions, normals, values)
    if failure is not None:
        raise WriteError(path, failure)
