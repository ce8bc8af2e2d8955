"""Binary cloud files for the tests, written and read with numpy alone (the layout of the
README's tables), and seeded clouds and queries that look like a renderer's."""

import numpy as np

HEADER = np.dtype(
    [
        ("version", "<u4"),
        ("description", "S32"),
        ("type", "S32"),
        ("typeId", "<u4"),
        ("compression", "<u4"),
        ("boxMin", "<f4", 3),
        ("boxMax", "<f4", 3),
        ("matrix", "<f4", 16),
        ("pointCount", "<u4"),
        ("pointSize", "<u4"),
        ("variableCount", "<u4"),
    ]
)
VARIABLE = np.dtype([("name", "S32"), ("dataTypeSize", "<u4"), ("dataTypeCount", "<u4")])


def record_dtype(value_size):
    return np.dtype(
        [
            ("position", "<f4", 3),
            ("index", "<u4"),
            ("normal", "<f4", 3),
            ("size", "<u4"),
            ("values", "<f4", (value_size,)),
        ]
    )


def write_binary(path, positions, normals, values, type_id=7):
    """A well-formed binary float-array cloud of these samples, in this order."""
    positions = np.asarray(positions, dtype=np.float32).reshape(-1, 3)
    normals = np.asarray(normals, dtype=np.float32).reshape(-1, 3)
    values = np.asarray(values, dtype=np.float32).reshape(len(positions), -1)
    value_size = values.shape[1]
    header = np.zeros((), HEADER)
    header["version"] = 1
    header["description"] = b"QZ Point Cloud"
    header["type"] = b"FloatArrayPointSample"
    header["typeId"] = type_id
    header["boxMin"] = positions.min(axis=0) if len(positions) else 0
    header["boxMax"] = positions.max(axis=0) if len(positions) else 0
    header["matrix"] = np.eye(4, dtype=np.float32).ravel()
    header["pointCount"] = len(positions)
    header["pointSize"] = record_dtype(value_size).itemsize
    header["variableCount"] = 5
    variables = np.array(
        [
            (b"position", 7, 3),
            (b"index", 4, 1),
            (b"normal", 7, 3),
            (b"size", 4, 1),
            (b"values", 7, value_size),
        ],
        VARIABLE,
    )
    records = np.zeros(len(positions), record_dtype(value_size))
    records["position"] = positions
    records["index"] = np.arange(len(positions))
    records["normal"] = normals
    records["size"] = value_size
    records["values"] = values
    with open(path, "wb") as out:
        out.write(header.tobytes())
        out.write(variables.tobytes())
        out.write(records.tobytes())


def read_binary(path):
    """(positions, normals, values) of a well-formed binary float-array cloud file."""
    data = open(path, "rb").read()
    header = np.frombuffer(data, HEADER, count=1)[0]
    variables = np.frombuffer(
        data, VARIABLE, count=int(header["variableCount"]), offset=HEADER.itemsize
    )
    value_size = int(variables[variables["name"] == b"values"][0]["dataTypeCount"])
    offset = HEADER.itemsize + variables.nbytes
    records = np.frombuffer(
        data, record_dtype(value_size), count=int(header["pointCount"]), offset=offset
    )
    return records["position"], records["normal"], records["values"]


def seeded_samples(count, value_size, seed):
    """Samples on a floor, a wall and a sphere with their surface normals and smooth values,
    plus some coincident samples (the same position and normal, other values)."""
    rng = np.random.default_rng(seed)
    part = rng.integers(0, 3, count)
    u, v = rng.random(count), rng.random(count)
    positions = np.empty((count, 3))
    normals = np.empty((count, 3))
    floor, wall, sphere = part == 0, part == 1, part == 2
    positions[floor] = np.stack([4 * u[floor], 4 * v[floor], np.zeros(floor.sum())], axis=1)
    normals[floor] = [0, 0, 1]
    positions[wall] = np.stack([np.zeros(wall.sum()), 4 * u[wall], 3 * v[wall]], axis=1)
    normals[wall] = [1, 0, 0]
    theta, phi = 2 * np.pi * u[sphere], np.arccos(2 * v[sphere] - 1)
    outward = np.stack(
        [np.sin(phi) * np.cos(theta), np.sin(phi) * np.sin(theta), np.cos(phi)], axis=1
    )
    positions[sphere] = np.array([2.5, 2.0, 1.0]) + 0.8 * outward
    normals[sphere] = outward
    normals += rng.normal(0, 0.05, normals.shape)
    duplicates = rng.choice(count, count // 50, replace=False)
    positions[duplicates[1::2]] = positions[duplicates[::2]][: len(duplicates[1::2])]
    normals[duplicates[1::2]] = normals[duplicates[::2]][: len(duplicates[1::2])]
    phase = np.arange(value_size) + 1.0
    values = np.sin(positions[:, :1] * phase + positions[:, 1:2]) + rng.normal(
        0, 0.01, (count, value_size)
    )
    return positions.astype(np.float32), normals.astype(np.float32), values.astype(np.float32)


def seeded_queries(positions, normals, count, seed):
    """Queries near the samples with perturbed normals, a share of them far off or facing
    away, so that some find nothing."""
    rng = np.random.default_rng(seed)
    pick = rng.integers(0, len(positions), count)
    at = positions[pick] + rng.normal(0, 0.05, (count, 3))
    facing = normals[pick] + rng.normal(0, 0.2, (count, 3))
    far = rng.random(count) < 0.1
    at[far] += 20.0
    away = rng.random(count) < 0.1
    facing[away] *= -1
    return at.astype(np.float32), facing.astype(np.float32)
