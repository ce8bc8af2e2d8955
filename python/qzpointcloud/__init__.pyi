import os
from typing import List, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, bytes, os.PathLike]
_Rows = npt.ArrayLike
_Floats = npt.NDArray[np.float32]
_Bools = npt.NDArray[np.bool_]

class LoadError(Exception):
    path: _Path
    lines: List[str]
    def __init__(self, path: _Path, lines: List[str]) -> None: ...

class WriteError(Exception):
    path: _Path
    def __init__(self, path: _Path, message: str) -> None: ...

class Cloud:
    """A point cloud loaded from a file, ready for lookups."""
    @property
    def value_size(self) -> int: ...
    @property
    def path(self) -> str: ...
    @property
    def load_messages(self) -> Tuple[str, ...]: ...
    @property
    def positions(self) -> _Floats:
        """(len(cloud), 3) float32, read-only, in the order of the file."""
    @property
    def normals(self) -> _Floats:
        """(len(cloud), 3) float32, read-only, in the order of the file."""
    @property
    def values(self) -> _Floats:
        """(len(cloud), value_size) float32, read-only, in the order of the file."""
    def __len__(self) -> int: ...
    def __copy__(self) -> "Cloud": ...
    def __deepcopy__(self, memo: object) -> "Cloud": ...
    def nearest(
        self,
        positions: _Rows,
        normals: _Rows,
        tolerance: float,
        max_distance: float,
        threads: int = 0,
    ) -> Tuple[Union[_Bools, np.bool_], _Floats]:
        """(found (N,) bool, values (N, value_size) float32, NaN where not found); for
        positions of shape (3,), (a numpy bool, values (value_size,))."""
    def filtered(
        self,
        positions: _Rows,
        normals: _Rows,
        tolerance: float,
        radius: float,
        falloff: float,
        threads: int = 0,
    ) -> _Floats:
        """(N, value_size) float32, or (value_size,) for positions of shape (3,); zeros where
        no sample contributed. falloff must be greater than 0."""

def load(path: _Path) -> Cloud: ...
def write(path: _Path, positions: _Rows, normals: _Rows, values: _Rows) -> None: ...
