"""The README's and docs/python.md's Python examples run as written and print what they
show; help(qzpointcloud) and the type stubs cover the whole module."""

import ast
import os
import pathlib
import pydoc
import shutil
import subprocess
import sys

import pytest

import qzpointcloud
from conftest import SOURCE_DIR

DOCUMENTS = ["README.md", "docs/python.md"]


def fenced_blocks(text):
    """[(language, file name, lines, first line number, last line number)] of ``` blocks."""
    blocks, current = [], None
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            if current is None:
                words = line[3:].split()
                current = (words[0] if words else "", words[1] if len(words) > 1 else "", [], number)
            else:
                blocks.append(current + (number,))
                current = None
        elif current is not None:
            current[2].append(line)
    return blocks


def python_examples():
    """Every ```python block, with the ```text block right after it (one paragraph of
    prose between) as the output it must print, or None."""
    examples = []
    for document in DOCUMENTS:
        path = SOURCE_DIR / document
        if not path.exists():
            continue
        blocks = fenced_blocks(path.read_text())
        for i, (language, _, lines, start, end) in enumerate(blocks):
            if language != "python":
                continue
            expected = None
            if i + 1 < len(blocks):
                following = blocks[i + 1]
                if following[0] == "text" and not following[1] and following[3] - end <= 4:
                    expected = "".join(line + "\n" for line in following[2])
            examples.append(pytest.param("\n".join(lines) + "\n", expected, id="%s:%d" % (document, start)))
    return examples


def test_the_readme_has_a_python_example_with_its_output():
    assert any(p.values[1] is not None and p.id.startswith("README.md") for p in python_examples())


@pytest.mark.parametrize("code, expected", python_examples())
def test_each_python_example_runs_as_written(code, expected, tmp_path):
    # In a scratch folder with the example clouds, as a reader who cloned the project.
    shutil.copytree(SOURCE_DIR / "examples" / "data", tmp_path / "examples" / "data")
    package_parent = str(pathlib.Path(qzpointcloud.__file__).resolve().parents[1])
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_parent, env.get("PYTHONPATH")]))
    run = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    if expected is not None:
        assert run.stdout == expected


def public_names(cls):
    return sorted(name for name in vars(cls) if not name.startswith("_"))


def test_every_public_name_has_a_docstring():
    assert qzpointcloud.__doc__
    for name in qzpointcloud.__all__:
        assert getattr(qzpointcloud, name).__doc__, name
    for name in public_names(qzpointcloud.Cloud):
        assert getattr(qzpointcloud.Cloud, name).__doc__, "Cloud." + name
    for name in ("__len__", "__repr__"):
        assert getattr(qzpointcloud.Cloud, name).__doc__, "Cloud." + name


def test_the_package_docstring_lists_every_public_name_under_contents():
    contents = qzpointcloud.__doc__.split("\nContents:\n", 1)[1].split("\n\n", 1)[0]
    listed = {line.split()[0].split("(")[0] for line in contents.splitlines() if line[4:5] != " "}
    assert listed == set(qzpointcloud.__all__)


def test_help_describes_the_functions_and_their_arguments():
    text = pydoc.render_doc(qzpointcloud, renderer=pydoc.plaintext)
    for piece in [
        "load(path) -> Cloud",
        "write(path, positions, normals, values) -> None",
        "class Cloud",
        "class LoadError",
        "class WriteError",
        "nearest(positions, normals, tolerance, max_distance, threads=0) -> (found, values)",
        "filtered(positions, normals, tolerance, radius, falloff, threads=0) -> values",
        "value_size",
        "QZGetNearestPointValue",
    ]:
        assert piece in text, piece
    assert "qzpointcloud._native.Cloud" not in text


def stub_tree():
    path = pathlib.Path(qzpointcloud.__file__).with_name("__init__.pyi")
    assert path.exists(), "the stubs are installed next to the package"
    return ast.parse(path.read_text())


def test_the_stubs_declare_the_module_and_every_member_of_cloud():
    tree = stub_tree()
    top = {node.name for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    assert top == set(qzpointcloud.__all__)
    cloud = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Cloud")
    members = {n.name for n in cloud.body if isinstance(n, ast.FunctionDef)}
    assert set(public_names(qzpointcloud.Cloud)) <= members
    assert pathlib.Path(qzpointcloud.__file__).with_name("py.typed").exists()


def test_the_stub_signatures_match_the_module():
    tree = stub_tree()
    cloud = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Cloud")
    stubbed = {n.name: [a.arg for a in n.args.args] for n in cloud.body if isinstance(n, ast.FunctionDef)}
    assert stubbed["nearest"] == ["self", "positions", "normals", "tolerance", "max_distance", "threads"]
    assert stubbed["filtered"] == ["self", "positions", "normals", "tolerance", "radius", "falloff", "threads"]
    functions = {n.name: [a.arg for a in n.args.args] for n in tree.body if isinstance(n, ast.FunctionDef)}
    assert functions["load"] == ["path"]
    assert functions["write"] == ["path", "positions", "normals", "values"]
