"""Builds the compiled part of the Python package qzpointcloud with CMake.

pip (through setuptools, see pyproject.toml) calls this: it configures this source tree in
build/pip/cmake with the module on and the tests off, builds the one target qz_python_native
(python/CMakeLists.txt) against the interpreter running pip, and puts the module into the
package. QZ_JOBS sets the number of build jobs (default: one per processor).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
BUILD = ROOT / "build" / "pip"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(QZPointCloudLib VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # Configure once (the tree is reused by later installs), then build the module alone.
        tree = BUILD / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") and not (tree / "Makefile").exists() else []
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(tree), *generator,
             "-DCMAKE_BUILD_TYPE=Release",
             "-DQZ_BUILD_PYTHON=ON",
             "-DQZ_BUILD_TESTS=OFF",
             "-DQZ_BUILD_TOOLS=OFF",
             "-DQZ_BUILD_BENCH=OFF",
             "-DQZ_BUILD_EXAMPLES=OFF",
             "-DPython_EXECUTABLE=" + sys.executable],
            check=True,
        )
        jobs = os.environ.get("QZ_JOBS") or str(os.cpu_count() or 2)
        subprocess.run(
            ["cmake", "--build", str(tree), "--target", "qz_python_native", "-j", jobs],
            check=True,
        )
        built = tree / "python" / "qzpointcloud" / ("_native" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[Extension("qzpointcloud._native", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(BUILD / "setuptools")},
             "egg_info": {"egg_base": str(BUILD)}},
)
