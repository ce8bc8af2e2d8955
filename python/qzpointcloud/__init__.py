"""Point cloud files of QZPointCloudLib, with numpy.

Load a cloud (binary, or XML when the name ends in exactly ".xml"), read its
samples as numpy arrays, and run the library's two lookups on whole batches
of queries, on many threads:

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

Answers are bit for bit those of the C functions QZGetNearestPointValue and
QZGetFilteredPointValue: the module is built on the library's own code. The
library writes its log to the process's standard output (file descriptor 1)
as it always does; load() also keeps the lines of each load, see load().
"""

import os as _os
import sys as _sys

from . import _native
from ._native import Cloud

__all__ = ["Cloud", "LoadError", "load"]
__version__ = _native.__version__

Cloud.__module__ = __name__


class LoadError(Exception):
    """A cloud file that could not be loaded.

    str(error) is the lines the library wrote to standard output while it
    tried, one per line; they say why (see the README's table of log
    messages). Attributes:

    path   -- the path as given to load()
    lines  -- those lines, a list of str without their newlines
    """

    def __init__(self, path, lines):
        self.path = path
        self.lines = list(lines)
        message = "\n".join(self.lines) or "loading %r failed" % (path,)
        super().__init__(message)


def load(path):
    """load(path) -> Cloud

    Loads the point cloud file at path (a str, bytes or os.PathLike). A name
    ending in exactly ".xml" is read as XML, any other as binary. Loading runs
    without holding the global interpreter lock, so other Python threads go on
    meanwhile; loads of different files may run at the same time.

    Raises LoadError when the library refuses the file; its message holds the
    lines the library wrote for this load. A file cut short still loads, with
    the samples read so far: cloud.load_messages tells why it stopped.

    What is captured: the library writes every line to standard output, and
    keeps doing so. load() also keeps a copy of each line that the library
    writes from the thread running this load, which is every line of the load:
    a load runs on the calling thread alone. Lines that other threads write at
    the same time (other loads among them) go to standard output only, none is
    lost or taken into the wrong error. libxml2's own messages about a broken
    XML file go to standard error and are not in the copy.
    """
    encoded = _os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("path holds a NUL byte")
    # Lines printed from Python first, then the library's: both reach the same descriptor.
    if _sys.stdout is not None:
        try:
            _sys.stdout.flush()
        except (OSError, ValueError):
            pass
    cloud, lines = _native.load(encoded)
    if cloud is None:
        raise LoadError(path, lines)
    return cloud
