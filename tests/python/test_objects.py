"""The module's objects as Python treats objects: made without load(), copied, pickled and
subclassed, none of them reaches a cloud that is not there."""

import copy
import os
import pathlib
import pickle
import subprocess
import sys

import pytest

import qzpointcloud

NEVER_LOADED = "this qzpointcloud.Cloud was never loaded"

# Every member of Cloud, called on an object that Python made without load(), in a process of
# its own: a member that read through the missing cloud would kill that process, not the suite.
PROBE = r"""
import qzpointcloud
Cloud = qzpointcloud.Cloud
calls = {
    "len": lambda o: len(o),
    "value_size": lambda o: o.value_size,
    "path": lambda o: o.path,
    "load_messages": lambda o: o.load_messages,
    "positions": lambda o: o.positions,
    "normals": lambda o: o.normals,
    "values": lambda o: o.values,
    "nearest": lambda o: o.nearest([[0, 0, 0]], [[0, 0, 1]], 1.0, 1.0),
    "filtered": lambda o: o.filtered([[0, 0, 0]], [[0, 0, 1]], 1.0, 1.0, 1.0),
}
empty = Cloud.__mro__[1].__new__(Cloud)
print("repr", repr(empty))
for name, call in calls.items():
    try:
        call(empty)
        print(name, "answered")
    except TypeError as e:
        print(name, "TypeError", e)
del empty
print("done")
"""


def test_every_member_of_a_cloud_that_was_never_loaded_raises_type_error():
    package_parent = str(pathlib.Path(qzpointcloud.__file__).resolve().parents[1])
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_parent, env.get("PYTHONPATH")]))
    run = subprocess.run([sys.executable, "-c", PROBE], env=env, capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] == "repr <qzpointcloud.Cloud, never loaded>"
    assert lines[-1] == "done"
    members = lines[1:-1]
    assert len(members) == 9
    for line in members:
        name, _, rest = line.partition(" ")
        assert rest.startswith("TypeError " + NEVER_LOADED), line


def test_a_cloud_is_made_by_load_alone(wave):
    for make in (lambda: qzpointcloud.Cloud(), lambda: qzpointcloud.Cloud.__new__(qzpointcloud.Cloud)):
        with pytest.raises(TypeError, match=r"qzpointcloud.load\(\) makes one"):
            make()
    # A member called with an object of another type names it.
    with pytest.raises(TypeError, match="expected a qzpointcloud.Cloud, not int"):
        qzpointcloud.Cloud.nearest(5, [[0, 0, 0]], [[0, 0, 1]], 1.0, 1.0)
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Derived", (qzpointcloud.Cloud,), {})


def test_copies_are_the_cloud_itself_and_pickling_is_refused(wave):
    assert copy.copy(wave) is wave
    assert copy.deepcopy([wave])[0] is wave
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        with pytest.raises(TypeError, match="cannot be pickled"):
            pickle.dumps(wave, protocol)


def test_errors_pickle_and_copy_with_their_attributes(tmp_path):
    with pytest.raises(qzpointcloud.LoadError) as caught:
        qzpointcloud.load(tmp_path / "missing.qzpc")
    write_error = qzpointcloud.WriteError("out/x.qzpc", "cannot create a file next to out/x.qzpc")
    for error in (caught.value, write_error):
        for again in (pickle.loads(pickle.dumps(error)), copy.copy(error)):
            assert type(again) is type(error)
            assert str(again) == str(error)
            assert again.path == error.path
    again = pickle.loads(pickle.dumps(caught.value))
    assert again.lines == caught.value.lines and len(again.lines) == 2
