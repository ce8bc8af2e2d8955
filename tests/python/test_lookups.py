import threading

import numpy as np
import pytest

import qzpointcloud
from conftest import same_bits

NEAREST = dict(tolerance=0.6, max_distance=0.15)
FILTERED = dict(tolerance=0.6, radius=0.12, falloff=1.0)


def test_nearest_and_filtered_answer_bit_for_bit_like_the_c_functions(seeded, c_library):
    cloud = qzpointcloud.load(seeded.path)
    at, facing = seeded.query_positions, seeded.query_normals
    handle = c_library.open(seeded.path)
    try:
        found, values = cloud.nearest(at, facing, **NEAREST, threads=1)
        c_found, c_values = c_library.nearest(handle, at, facing, 0.6, 0.15)
        filtered = cloud.filtered(at, facing, **FILTERED, threads=1)
        c_filtered = c_library.filtered(handle, at, facing, 0.6, 0.12, 1.0)
        # A falloff below 1 gives negative weights, and some weight sums of 0 or less.
        low = cloud.filtered(at, facing, 0.6, 0.12, 0.4)
        c_low = c_library.filtered(handle, at, facing, 0.6, 0.12, 0.4)
    finally:
        c_library.close(handle)
    # The queries cover both outcomes.
    assert 0.5 * len(at) < found.sum() < len(at)
    assert (~filtered.any(axis=1)).sum() > 0
    assert np.array_equal(found, c_found)
    assert same_bits(values, c_values)
    assert same_bits(filtered, c_filtered)
    assert same_bits(low, c_low)


def test_rows_not_found_are_nan_and_found_rows_hold_a_samples_values(seeded):
    cloud = qzpointcloud.load(seeded.path)
    found, values = cloud.nearest(seeded.query_positions, seeded.query_normals, **NEAREST)
    assert found.dtype == np.bool_ and found.shape == (len(seeded.query_positions),)
    assert values.dtype == np.float32 and values.shape == (len(found), cloud.value_size)
    assert np.isnan(values[~found]).all()
    samples = {row.tobytes() for row in seeded.values}
    assert all(row.tobytes() in samples for row in values[found])


def test_filtered_rows_where_nothing_contributes_are_zeros(wave):
    values = wave.filtered([[50, 50, 50]], [[0, 0, 1]], 0.5, 0.3, 1.0)
    assert values.shape == (1, 3) and values.dtype == np.float32
    assert same_bits(values, np.zeros((1, 3), np.float32))


def test_more_threads_give_the_same_answers_as_one(seeded):
    cloud = qzpointcloud.load(seeded.path)
    # 40000 queries: dozens of ranges for the threads to share.
    at = np.tile(seeded.query_positions, (10, 1))
    facing = np.tile(seeded.query_normals, (10, 1))
    found1, values1 = cloud.nearest(at, facing, **NEAREST, threads=1)
    filtered1 = cloud.filtered(at, facing, **FILTERED, threads=1)
    for threads in (2, 7, 0):
        found, values = cloud.nearest(at, facing, **NEAREST, threads=threads)
        assert np.array_equal(found, found1) and same_bits(values, values1)
        assert same_bits(cloud.filtered(at, facing, **FILTERED, threads=threads), filtered1)


def test_batches_from_several_python_threads_at_once_agree(seeded):
    cloud = qzpointcloud.load(seeded.path)
    at, facing = seeded.query_positions, seeded.query_normals
    expected = cloud.filtered(at, facing, **FILTERED, threads=1)
    results = [None] * 4

    def run(i):
        results[i] = cloud.filtered(at, facing, **FILTERED, threads=2)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(same_bits(result, expected) for result in results)


def strided_variants(rows):
    """The same rows of three floats in arrays laid out every way numpy allows."""
    n = len(rows)
    wide = np.zeros((n, 7), np.float32)
    wide[:, 2:5] = rows
    every_other = np.zeros((2 * n, 3), np.float32)
    every_other[::2] = rows
    reversed_rows = np.ascontiguousarray(rows[::-1])
    return {
        "columns of a wider array": wide[:, 2:5],
        "every other row": every_other[::2],
        "Fortran order": np.asfortranarray(rows),
        "negative row stride": reversed_rows[::-1],
        "transposed": np.ascontiguousarray(rows.T).T,
    }


def test_arrays_that_are_not_contiguous_give_the_same_answers(seeded):
    cloud = qzpointcloud.load(seeded.path)
    at, facing = seeded.query_positions[:1500], seeded.query_normals[:1500]
    found, values = cloud.nearest(at, facing, **NEAREST)
    filtered = cloud.filtered(at, facing, **FILTERED)
    for (name, p), q in zip(strided_variants(at).items(), strided_variants(facing).values()):
        assert not p.flags.c_contiguous or name == "Fortran order", name
        f2, v2 = cloud.nearest(p, q, **NEAREST)
        assert np.array_equal(f2, found) and same_bits(v2, values), name
        assert same_bits(cloud.filtered(p, q, **FILTERED), filtered), name


def test_float64_ints_and_lists_are_converted_to_float32_first(seeded):
    cloud = qzpointcloud.load(seeded.path)
    # float64 queries that float32 cannot hold exactly: rounded as numpy rounds them.
    at64 = seeded.query_positions[:800].astype(np.float64) + 1e-9
    facing64 = seeded.query_normals[:800].astype(np.float64)
    at32, facing32 = at64.astype(np.float32), facing64.astype(np.float32)
    found, values = cloud.nearest(at64, facing64, **NEAREST)
    f32, v32 = cloud.nearest(at32, facing32, **NEAREST)
    assert np.array_equal(found, f32) and same_bits(values, v32)
    assert same_bits(cloud.filtered(at64, facing64, **FILTERED), cloud.filtered(at32, facing32, **FILTERED))
    as_lists = cloud.filtered(at64.tolist(), facing64.tolist(), **FILTERED)
    assert same_bits(as_lists, cloud.filtered(at32, facing32, **FILTERED))
    ints = cloud.filtered(np.array([[1, 1, 0]]), [[0, 0, 1]], **FILTERED)
    assert same_bits(ints, cloud.filtered(np.array([[1.0, 1.0, 0.0]], np.float32), [[0, 0, 1]], **FILTERED))


def test_an_empty_batch_gives_empty_answers(wave):
    found, values = wave.nearest(np.empty((0, 3)), np.empty((0, 3)), 0.5, 0.2)
    assert found.shape == (0,) and values.shape == (0, 3)
    assert wave.filtered(np.empty((0, 3)), np.empty((0, 3)), 0.5, 0.2, 1.0).shape == (0, 3)


@pytest.mark.parametrize(
    "positions, normals, error, message",
    [
        (np.zeros(4), np.zeros((1, 3)), ValueError, "positions must have the shape (N, 3), not (4,)"),
        (np.zeros((2, 3)), np.zeros(3), ValueError, "normals must have one row per position: positions has 2, normals 1"),
        (np.zeros((2, 4)), np.zeros((2, 3)), ValueError, "positions must have the shape (N, 3), not (2, 4)"),
        (np.zeros((2, 3)), np.zeros((2, 3, 1)), ValueError, "normals must have the shape (N, 3), not (2, 3, 1)"),
        (np.zeros((2, 3)), np.zeros((3, 3)), ValueError, "normals must have one row per position: positions has 2, normals 3"),
        ([["a", "b", "c"]], np.zeros((1, 3)), ValueError, "positions cannot be read as an array of numbers"),
        (np.zeros((1, 3)), {"x": 1}, TypeError, "normals cannot be read as an array of numbers"),
        (None, np.zeros((1, 3)), ValueError, "positions must have the shape (N, 3), not ()"),
    ],
)
def test_arguments_of_the_wrong_shape_or_kind_are_refused_naming_the_argument(
    wave, positions, normals, error, message
):
    with pytest.raises(error) as nearest:
        wave.nearest(positions, normals, 0.5, 0.2)
    assert str(nearest.value).startswith(message)
    with pytest.raises(error) as filtered:
        wave.filtered(positions, normals, 0.5, 0.2, 1.0)
    assert str(filtered.value).startswith(message)


def test_a_negative_thread_count_is_refused(wave):
    with pytest.raises(ValueError, match="threads"):
        wave.nearest([[1, 1, 0]], [[0, 0, 1]], 0.5, 0.2, threads=-1)
    with pytest.raises(ValueError, match="threads"):
        wave.filtered([[1, 1, 0]], [[0, 0, 1]], 0.5, 0.2, 1.0, threads=-1)


def test_keyword_arguments_follow_the_documented_names(wave):
    found, values = wave.nearest(
        positions=[[1, 1, 0.23]], normals=[[0, 0, 1]], tolerance=0.5, max_distance=0.2, threads=1
    )
    assert found.tolist() == [True]
    np.testing.assert_array_equal(values, np.array([[0.244897962, 0.244897962, 0.731380284]], np.float32))
    filtered = wave.filtered(
        positions=[[2, 2, 0]], normals=[[0, 0, 1]], tolerance=0.5, radius=0.3, falloff=1.0, threads=1
    )
    np.testing.assert_allclose(filtered, [[0.50123, 0.493929, 0.323462]], rtol=1e-5)


def test_cloud_cannot_be_made_directly():
    with pytest.raises(TypeError):
        qzpointcloud.Cloud()


def test_a_single_query_of_shape_3_gives_one_row(wave):
    at, up = [[1, 1, 0.23], [9, 9, 9]], [0, 0, 1]
    rows_found, rows = wave.nearest(at, [up] * 2, 0.5, 0.2)
    for i in range(2):
        for normal in (up, [up]):
            found, values = wave.nearest(np.array(at[i]), normal, 0.5, 0.2)
            assert isinstance(found, np.bool_) and found == rows_found[i]
            assert values.shape == (3,) and values.dtype == np.float32
            assert same_bits(values, rows[i])
    averages = wave.filtered(at, [up] * 2, 0.5, 0.3, 1.0)
    single = wave.filtered(at[0], up, 0.5, 0.3, 1.0)
    assert single.shape == (3,) and same_bits(single, averages[0])


@pytest.mark.parametrize("falloff", [0.0, -0.0, -1.0, float("nan"), 1e-46])
def test_a_falloff_of_zero_or_less_is_refused_as_qzpc_refuses_it(wave, falloff):
    # 1e-46 rounds to the float 0.
    with pytest.raises(ValueError, match="falloff must be greater than 0"):
        wave.filtered([[2, 2, 0]], [[0, 0, 1]], 0.5, 0.3, falloff)


def test_a_falloff_between_0_and_1_gives_the_c_librarys_sums(wave, c_library, examples):
    handle = c_library.open(examples / "wave.qzpc")
    try:
        at, up = np.array([[2, 2, 0], [1, 1, 0.2]]), np.array([[0, 0, 1]] * 2)
        for falloff in (0.25, 1e-30, float("inf")):
            expected = c_library.filtered(handle, at, up, 0.5, 0.3, falloff)
            assert same_bits(wave.filtered(at, up, 0.5, 0.3, falloff), expected), falloff
    finally:
        c_library.close(handle)
