import ctypes
import os
import pathlib
import shutil

import numpy as np
import pytest

import cloudfiles

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def source_dir():
    return SOURCE_DIR


@pytest.fixture(scope="session")
def examples(tmp_path_factory):
    """A scratch copy of examples/data, so that tests may write beside the files."""
    target = tmp_path_factory.mktemp("examples") / "data"
    shutil.copytree(SOURCE_DIR / "examples" / "data", target)
    return target


@pytest.fixture(scope="session")
def wave(examples):
    """The example cloud examples/data/wave.qzpc, loaded."""
    import qzpointcloud

    return qzpointcloud.load(examples / "wave.qzpc")


class SeededCloud:
    def __init__(self, path, positions, normals, values, queries):
        self.path = str(path)
        self.positions, self.normals, self.values = positions, normals, values
        self.query_positions, self.query_normals = queries


@pytest.fixture(scope="session", params=[1, 3, 17], ids=lambda n: "values%d" % n)
def seeded(request, tmp_path_factory):
    """A seeded binary cloud of 20000 samples (deep enough for a many-level octree) with
    1, 3 or 17 values, and 4000 seeded queries near it."""
    value_size = request.param
    positions, normals, values = cloudfiles.seeded_samples(20000, value_size, seed=7 + value_size)
    path = tmp_path_factory.mktemp("seeded") / ("cloud%d.qzpc" % value_size)
    cloudfiles.write_binary(path, positions, normals, values)
    queries = cloudfiles.seeded_queries(positions, normals, 4000, seed=11 + value_size)
    return SeededCloud(path, positions, normals, values, queries)


class QZVec3(ctypes.Structure):
    _fields_ = [("x", ctypes.c_float), ("y", ctypes.c_float), ("z", ctypes.c_float)]


class CLibrary:
    """The installed or built C library, through ctypes: the six functions, one call a query."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        lib.QZCreateCloud.restype = ctypes.c_void_p
        lib.QZCreateCloud.argtypes = [ctypes.c_char_p]
        lib.QZDestroyCloud.argtypes = [ctypes.c_void_p]
        lib.QZGetPointValueSize.restype = ctypes.c_int32
        lib.QZGetPointValueSize.argtypes = [ctypes.c_void_p]
        vec = ctypes.POINTER(QZVec3)
        floats = ctypes.POINTER(ctypes.c_float)
        lib.QZGetNearestPointValue.restype = ctypes.c_bool
        lib.QZGetNearestPointValue.argtypes = [
            ctypes.c_void_p, vec, vec, ctypes.c_float, ctypes.c_float, floats]
        lib.QZGetFilteredPointValue.restype = None
        lib.QZGetFilteredPointValue.argtypes = [
            ctypes.c_void_p, vec, vec, ctypes.c_float, ctypes.c_float, ctypes.c_float, floats]
        self.lib = lib

    def open(self, path):
        handle = self.lib.QZCreateCloud(os.fsencode(path))
        assert handle, "the C library could not load %s" % path
        return handle

    def close(self, handle):
        self.lib.QZDestroyCloud(handle)

    def nearest(self, handle, positions, normals, tolerance, max_distance):
        """Found flags and values, one call a query; rows start as NaN like the module's."""
        n = self.lib.QZGetPointValueSize(handle)
        found = np.zeros(len(positions), bool)
        values = np.full((len(positions), n), np.nan, np.float32)
        result = (ctypes.c_float * n)()
        for i, (p, q) in enumerate(zip(positions.tolist(), normals.tolist())):
            ctypes.memmove(result, values[i].ctypes.data, 4 * n)
            found[i] = self.lib.QZGetNearestPointValue(
                handle, QZVec3(*p), QZVec3(*q), tolerance, max_distance, result)
            values[i] = np.frombuffer(result, np.float32)
        return found, values

    def filtered(self, handle, positions, normals, tolerance, radius, falloff):
        n = self.lib.QZGetPointValueSize(handle)
        values = np.empty((len(positions), n), np.float32)
        result = (ctypes.c_float * n)()
        for i, (p, q) in enumerate(zip(positions.tolist(), normals.tolist())):
            self.lib.QZGetFilteredPointValue(
                handle, QZVec3(*p), QZVec3(*q), tolerance, radius, falloff, result)
            values[i] = np.frombuffer(result, np.float32)
        return values


@pytest.fixture(scope="session")
def c_library():
    """The C shared library named by QZ_C_LIBRARY (the test runs set it)."""
    path = os.environ.get("QZ_C_LIBRARY")
    if not path:
        pytest.skip("QZ_C_LIBRARY does not name the C library (libQZPointCloudLib.so)")
    return CLibrary(path)


def same_bits(a, b):
    """Whether two float32 arrays hold the same bits, NaN payloads and signs of zero included."""
    a = np.ascontiguousarray(a, np.float32)
    b = np.ascontiguousarray(b, np.float32)
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


def pytest_report_header(config):
    import qzpointcloud

    return "qzpointcloud %s from %s" % (qzpointcloud.__version__, qzpointcloud.__file__)
