import os

import numpy as np
import pytest

import cloudfiles
import qzpointcloud
from conftest import same_bits


def bits_equal(a, b):
    return same_bits(np.asarray(a), np.asarray(b))


@pytest.mark.parametrize("name", ["cloud.qzpc", "cloud.xml"])
def test_a_seeded_cloud_round_trips_bit_for_bit_in_both_encodings(seeded, tmp_path, name):
    path = tmp_path / name
    assert qzpointcloud.write(path, seeded.positions, seeded.normals, seeded.values) is None
    cloud = qzpointcloud.load(path)
    assert len(cloud) == len(seeded.positions)
    assert cloud.value_size == seeded.values.shape[1]
    assert bits_equal(cloud.positions, seeded.positions)
    assert bits_equal(cloud.normals, seeded.normals)
    assert bits_equal(cloud.values, seeded.values)
    # The loader's report of the written file: the read, nothing else.
    assert cloud.load_messages == ("[INFO]     Reading file %s from disk..." % path,)


def test_a_loaded_cloud_written_again_gives_the_same_lookups(seeded, tmp_path):
    original = qzpointcloud.load(seeded.path)
    path = tmp_path / "again.qzpc"
    qzpointcloud.write(path, original.positions, original.normals, original.values)
    again = qzpointcloud.load(path)
    at, facing = seeded.query_positions, seeded.query_normals
    assert bits_equal(again.filtered(at, facing, 0.6, 0.12, 1.0), original.filtered(at, facing, 0.6, 0.12, 1.0))
    f1, v1 = original.nearest(at, facing, 0.6, 0.15)
    f2, v2 = again.nearest(at, facing, 0.6, 0.15)
    assert np.array_equal(f1, f2) and bits_equal(v1, v2)


def test_special_floats_round_trip_where_the_encoding_carries_them(tmp_path):
    specials = np.array([0.0, -0.0, np.inf, -np.inf, 1e-45, 3.4028235e38, np.nan], np.float32)
    count = len(specials)
    positions = np.arange(count * 3, dtype=np.float32).reshape(count, 3)
    normals = np.tile(np.float32([0, 0, 1]), (count, 1))
    values = specials.reshape(count, 1)
    binary = tmp_path / "specials.qzpc"
    qzpointcloud.write(binary, positions, normals, values)
    assert bits_equal(qzpointcloud.load(binary).values, values)
    # XML carries everything but NaN.
    xml = tmp_path / "specials.xml"
    qzpointcloud.write(xml, positions[:-1], normals[:-1], values[:-1])
    assert bits_equal(qzpointcloud.load(xml).values, values[:-1])


def test_strided_float64_and_list_input_write_the_same_file(seeded, tmp_path):
    n = 500
    p, q, v = seeded.positions[:n], seeded.normals[:n], seeded.values[:n]
    plain = tmp_path / "plain.qzpc"
    qzpointcloud.write(plain, p, q, v)
    wide = np.zeros((n, 3 + v.shape[1] + 4), np.float32)
    wide[:, 2:5] = p
    wide[:, 5:5 + v.shape[1]] = v
    variants = {
        "strided": (wide[:, 2:5], np.asfortranarray(q), wide[:, 5:5 + v.shape[1]]),
        "float64": (p.astype(np.float64), q.astype(np.float64), v.astype(np.float64)),
        "lists": (p.tolist(), q.tolist(), v.tolist()),
    }
    for name, arrays in variants.items():
        path = tmp_path / (name + ".qzpc")
        qzpointcloud.write(path, *arrays)
        assert path.read_bytes() == plain.read_bytes(), name


def test_an_empty_cloud_is_written_and_loads_empty(tmp_path):
    for name in ("empty.qzpc", "empty.xml"):
        path = tmp_path / name
        qzpointcloud.write(path, np.empty((0, 3)), np.empty((0, 3)), np.empty((0, 2)))
        cloud = qzpointcloud.load(path)
        assert len(cloud) == 0 and cloud.value_size == 2
        assert cloud.values.shape == (0, 2)


@pytest.mark.parametrize(
    "positions, normals, values, message",
    [
        (np.zeros((2, 2)), np.zeros((2, 3)), np.zeros((2, 1)), "positions must have the shape (N, 3), not (2, 2)"),
        (np.zeros((2, 3)), np.zeros(3), np.zeros((2, 1)), "normals must have the shape (N, 3), not (3,)"),
        (np.zeros((2, 3)), np.zeros((2, 3)), np.zeros(2), "values must have the shape (N, value_size), value_size 1 or more, not (2,)"),
        (np.zeros((2, 3)), np.zeros((2, 3)), np.zeros((2, 0)), "values must have the shape (N, value_size), value_size 1 or more, not (2, 0)"),
        (np.zeros((2, 3)), np.zeros((1, 3)), np.zeros((2, 1)), "normals must have one row per position: positions has 2, normals 1"),
        (np.zeros((2, 3)), np.zeros((2, 3)), np.zeros((3, 1)), "values must have one row per position: positions has 2, values 3"),
        (np.zeros((2, 3)), np.zeros((2, 3)), [["x"], ["y"]], "values cannot be read as an array of numbers"),
    ],
)
def test_arrays_of_the_wrong_shape_are_refused_naming_the_argument(tmp_path, positions, normals, values, message):
    path = tmp_path / "never.qzpc"
    with pytest.raises(ValueError) as caught:
        qzpointcloud.write(path, positions, normals, values)
    assert str(caught.value).startswith(message)
    assert not path.exists()


@pytest.mark.parametrize(
    "name, values, message",
    [
        ("kept.xml", np.array([[1.0], [np.nan]], np.float32), "sample 1 holds NaN, which XML files cannot carry"),
        ("kept.xml", np.zeros((2, 1025), np.float32), "the value count 1025 is not between 1 and 1024 (an XML file)"),
        ("no/such/folder.qzpc", np.zeros((2, 1), np.float32), "cannot create a file next to {path}"),
    ],
)
def test_what_the_writer_refuses_raises_write_error_and_leaves_the_path_as_it_was(
    tmp_path, name, values, message
):
    path = tmp_path / name
    if path.parent.exists():
        path.write_text("the old file")
    with pytest.raises(qzpointcloud.WriteError) as caught:
        qzpointcloud.write(path, np.zeros((2, 3)), np.zeros((2, 3)), values)
    assert caught.value.path == path
    assert str(caught.value).startswith(message.format(path=path))
    if path.parent.exists():
        assert path.read_text() == "the old file"
        assert sorted(os.listdir(tmp_path)) == ["kept.xml"]
    else:
        assert not (tmp_path / "no").exists()


def test_a_path_with_a_nul_byte_is_refused(tmp_path):
    with pytest.raises(ValueError):
        qzpointcloud.write(str(tmp_path / "a\0b.qzpc"), np.zeros((1, 3)), np.zeros((1, 3)), np.zeros((1, 1)))


@pytest.mark.parametrize("name", ["cloud.qzpc", "cloud.xml"])
def test_a_fifo_or_a_link_to_a_device_is_refused_and_a_link_to_a_file_writes_the_file(tmp_path, name):
    points = np.zeros((2, 3)), np.zeros((2, 3)), np.ones((2, 1))
    fifo, device = tmp_path / ("fifo." + name), tmp_path / ("null." + name)
    os.mkfifo(fifo)
    device.symlink_to("/dev/null")
    for path, kind in [(fifo, "a FIFO (named pipe)"), (device, "a symbolic link to a character device")]:
        with pytest.raises(qzpointcloud.WriteError) as caught:
            qzpointcloud.write(path, *points)
        assert str(caught.value).startswith('cannot write a cloud file named "%s": it is %s' % (path, kind))
    assert fifo.is_fifo() and os.readlink(device) == "/dev/null"

    target, link = tmp_path / ("target." + name), tmp_path / ("link." + name)
    target.write_text("the old file")
    link.symlink_to(target.name)
    qzpointcloud.write(link, *points)
    assert link.is_symlink()
    assert len(qzpointcloud.load(target)) == 2
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(p.name for p in (fifo, device, target, link))
