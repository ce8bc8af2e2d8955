import logging
import os
import pathlib
import threading

import numpy as np
import pytest

import cloudfiles
import qzpointcloud


@pytest.fixture
def logged(caplog):
    """Every level of the logger qzpointcloud captured; called, (level name, message) of each
    of its records so far."""
    caplog.set_level(logging.DEBUG, logger="qzpointcloud")
    return lambda: [(r.levelname, r.getMessage()) for r in caplog.records if r.name == "qzpointcloud"]


def test_binary_and_xml_examples_load_the_same_samples_in_file_order(examples):
    binary = qzpointcloud.load(str(examples / "wave.qzpc"))
    xml = qzpointcloud.load(examples / "wave.xml")
    positions, normals, values = cloudfiles.read_binary(examples / "wave.qzpc")
    for cloud in (binary, xml):
        assert len(cloud) == 2500
        assert cloud.value_size == 3
        assert cloud.positions.dtype == np.float32 and cloud.positions.shape == (2500, 3)
        assert cloud.normals.shape == (2500, 3) and cloud.values.shape == (2500, 3)
        np.testing.assert_array_equal(cloud.positions, positions)
        np.testing.assert_array_equal(cloud.normals, normals)
        np.testing.assert_array_equal(cloud.values, values)


def test_a_seeded_cloud_keeps_every_bit_and_the_order_of_its_file(seeded):
    cloud = qzpointcloud.load(seeded.path)
    assert len(cloud) == len(seeded.positions)
    assert cloud.value_size == seeded.values.shape[1]
    for got, wrote in [
        (cloud.positions, seeded.positions),
        (cloud.normals, seeded.normals),
        (cloud.values, seeded.values),
    ]:
        assert np.array_equal(got.view(np.uint32), wrote.view(np.uint32))


def test_sample_arrays_are_read_only_and_the_same_object_each_time(examples):
    cloud = qzpointcloud.load(examples / "wave.qzpc")
    assert cloud.positions is cloud.positions
    for array in (cloud.positions, cloud.normals, cloud.values):
        assert not array.flags.writeable
        with pytest.raises(ValueError):
            array[0, 0] = 1.0


def test_paths_may_be_str_bytes_or_path_like(examples):
    path = examples / "wave.qzpc"
    for given in (str(path), os.fsencode(path), pathlib.Path(path)):
        cloud = qzpointcloud.load(given)
        assert len(cloud) == 2500
        assert cloud.path == str(path)
    assert repr(cloud) == "<qzpointcloud.Cloud %r: 2500 samples of 3 values>" % str(path)
    assert cloud.load_messages == ("[INFO]     Reading file %s from disk..." % path,)


def test_a_path_with_a_nul_byte_is_refused():
    with pytest.raises(ValueError):
        qzpointcloud.load("wave\0.qzpc")


@pytest.mark.parametrize(
    "name, content, expected",
    [
        (
            "missing.qzpc",
            None,
            ["[ERROR]    Could not open file {p} for reading!", "Failed to read header from file {p}"],
        ),
        (
            "garbage.qzpc",
            b"not a cloud at all, but long enough to have a signature field......",
            [
                "[ERROR]    File {p} is not a valid binary point could file!",
                "Failed to read header from file {p}",
            ],
        ),
        ("type3.qzpc", "type3", ["Unsupported point cloud type in file {p} (type = 3)"]),
    ],
)
def test_a_failed_load_raises_load_error_with_the_lines_of_that_load(
    tmp_path, capfd, logged, name, content, expected
):
    path = tmp_path / name
    if content == "type3":
        cloudfiles.write_binary(path, [[0, 0, 0]], [[0, 0, 1]], [[1]], type_id=3)
    elif content is not None:
        path.write_bytes(content)
    capfd.readouterr()
    with pytest.raises(qzpointcloud.LoadError) as caught:
        qzpointcloud.load(path)
    lines = [line.format(p=path) for line in expected]
    assert caught.value.lines == lines
    assert str(caught.value) == "\n".join(lines)
    assert caught.value.path == path
    # They go to logging, at ERROR and without their prefix, and not to standard output.
    assert logged() == [("ERROR", line.replace("[ERROR]    ", "")) for line in lines]
    assert capfd.readouterr().out == ""


def test_a_file_cut_short_loads_what_was_read_and_says_why(examples, tmp_path, capfd, logged):
    whole = (examples / "wave.qzpc").read_bytes()
    path = tmp_path / "cut.qzpc"
    path.write_bytes(whole[:1000])
    capfd.readouterr()
    cloud = qzpointcloud.load(path)
    assert len(cloud) == 14
    assert cloud.load_messages == (
        "[INFO]     Reading file %s from disk..." % path,
        "[ERROR]    Unexpected end of file in %s!" % path,
    )
    assert logged() == [
        ("INFO", "Reading file %s from disk..." % path),
        ("ERROR", "Unexpected end of file in %s!" % path),
    ]
    assert capfd.readouterr() == ("", "")
    np.testing.assert_array_equal(cloud.positions, cloudfiles.read_binary(examples / "wave.qzpc")[0][:14])


def test_loads_on_many_threads_each_report_their_own_lines_and_logging_gets_all(
    tmp_path, capfd, logged, examples
):
    # Failing loads of distinct names, and successful loads of the example meanwhile.
    threads_count, rounds = 6, 25
    errors = {}

    def fail(t):
        got = []
        for r in range(rounds):
            path = str(tmp_path / ("missing-%d-%d.qzpc" % (t, r)))
            try:
                qzpointcloud.load(path)
            except qzpointcloud.LoadError as e:
                got.append((path, e.lines))
        errors[t] = got

    def succeed():
        for _ in range(rounds):
            assert len(qzpointcloud.load(examples / "wave.xml")) == 2500

    capfd.readouterr()
    threads = [threading.Thread(target=fail, args=(t,)) for t in range(threads_count)]
    threads += [threading.Thread(target=succeed) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    assert capfd.readouterr().out == ""
    records = logged()
    for t in range(threads_count):
        assert len(errors[t]) == rounds
        for path, lines in errors[t]:
            expected = [
                "[ERROR]    Could not open file %s for reading!" % path,
                "Failed to read header from file %s" % path,
            ]
            assert lines == expected
            assert records.count(("ERROR", "Could not open file %s for reading!" % path)) == 1
            assert records.count(("ERROR", "Failed to read header from file %s" % path)) == 1
    info = ("INFO", "Reading file %s from disk..." % (examples / "wave.xml"))
    assert records.count(info) == 2 * rounds
    assert len(records) == threads_count * rounds * 2 + 2 * rounds


def test_a_c_host_in_the_same_process_still_gets_the_lines_on_standard_output(
    examples, capfd, logged, c_library
):
    path = examples / "wave.qzpc"
    capfd.readouterr()
    c_library.close(c_library.open(path))
    assert capfd.readouterr().out == "[INFO]     Reading file %s from disk...\n" % path
    assert logged() == []
