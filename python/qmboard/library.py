"""Finding and loading a board library (libQM5810.so, libQM5610.so).

The order: a file named by the caller (argument, else QM5810_LIBRARY or
QM5610_LIBRARY in the environment); else the name alone, as the programs load
it, so that LD_PRELOAD, LD_LIBRARY_PATH and an installed maker's library win;
else the private library folder of the tools this package was installed with,
found relative to this module so that a moved or unpacked tree still works."""

import ctypes
import os
from typing import Optional, Union

try:
    from . import _layout
except ImportError:  # installed on its own (a virtual environment): no tools beside it
    _layout = None

PathLike = Union[str, "os.PathLike[str]"]


def library_name(board: str) -> str:
    """The file name the programs link: libQM5810.so for "qm5810"."""
    return f"lib{board.upper()}.so"


def private_folder() -> Optional[str]:
    """The folder of the board libraries installed beside this package, if any."""
    if _layout is None:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), _layout.LIBRARY_DIR))


def tools_folder() -> Optional[str]:
    """The folder of the programs (the emulators) installed beside this package, if any."""
    if _layout is None:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), _layout.BIN_DIR))


def load(board: str, library: Optional[PathLike] = None) -> ctypes.CDLL:
    """Loads the board's library; raises FileNotFoundError saying what was tried."""
    variable = f"{board.upper()}_LIBRARY"
    chosen = library if library is not None else os.environ.get(variable) or None
    if chosen is not None:
        chosen = os.fspath(chosen)
        if not os.path.isfile(chosen):
            origin = "library=" if library is not None else variable
            raise FileNotFoundError(f"{origin}{'' if library is not None else '='}{chosen}: no such file")
        return ctypes.CDLL(os.path.abspath(chosen))
    name = library_name(board)
    tried = [name]
    try:
        return ctypes.CDLL(name)
    except OSError:
        pass
    folder = private_folder()
    if folder is not None:
        path = os.path.join(folder, name)
        tried.append(path)
        if os.path.isfile(path):
            return ctypes.CDLL(path)
    raise FileNotFoundError(f"no {name}: tried {', '.join(tried)}; name the file with {variable} or library=")
