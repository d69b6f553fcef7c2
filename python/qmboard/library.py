"""Finding and loading a board library (libQM5810.so, libQM5610.so).

The order: a file named by the caller (argument, else QM5810_LIBRARY or
QM5610_LIBRARY in the environment); else the library installed beside this
package, by its absolute path, so that no search path can put another in its
place; else (the package installed on its own, in a virtual environment) the
name alone, as the dynamic linker finds it. A library found through a
relative path (an empty or relative entry of LD_LIBRARY_PATH is the working
folder) is warned about once, as the tools do. Whatever is loaded, its path
is `loaded_path()`'s; a file that is missing, no library, or lacks an
operation raises LibraryError naming the file and what is wrong."""

import ctypes
import os
import shutil
import warnings
from typing import Dict, Optional, Sequence, Union

from .errors import LibraryError

try:
    from . import _layout
except ImportError:  # installed on its own (a virtual environment): no tools beside it
    _layout = None

PathLike = Union[str, "os.PathLike[str]"]


class RelativeLibraryWarning(UserWarning):
    """A board library was found through a relative path: the working folder's."""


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


def tool_program(name: str) -> Optional[str]:
    """One of the programs installed with this package (an emulator, a tool):
    beside it, else on PATH; None if neither has it."""
    folder = tools_folder()
    if folder and os.path.isfile(os.path.join(folder, name)):
        return os.path.join(folder, name)
    return shutil.which(name)


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]


def _linker_name(lib: ctypes.CDLL, operation: str) -> Optional[str]:
    """The path the dynamic linker gave the object that holds the operation."""
    libc = ctypes.CDLL(None)
    dladdr = libc.dladdr
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
    dladdr.restype = ctypes.c_int
    info = _DlInfo()
    address = ctypes.cast(getattr(lib, operation), ctypes.c_void_p)
    if not dladdr(address, ctypes.byref(info)) or not info.dli_fname:
        return None
    return os.fsdecode(info.dli_fname)


_loaded: Dict[int, str] = {}
_warned = set()


def loaded_path(lib: ctypes.CDLL) -> str:
    """The absolute path of a library that load() gave."""
    return _loaded[id(lib)]


def _open(path: str, origin: str) -> ctypes.CDLL:
    try:
        return ctypes.CDLL(path)
    except OSError as e:
        raise LibraryError(f"{origin}{path}: not a library that can be loaded ({e})", path) from None


def _check(lib: ctypes.CDLL, board: str, path: str, origin: str, operations: Sequence[str]) -> None:
    missing = [name for name in operations if not hasattr(lib, name)]
    if missing:
        raise LibraryError(f"{origin}{path}: not a {library_name(board)}: it lacks {', '.join(missing)}", path)


def load(board: str, library: Optional[PathLike] = None, operations: Sequence[str] = ()) -> ctypes.CDLL:
    """Loads the board's library and checks that it has the operations; raises
    LibraryError saying which file and what is wrong."""
    variable = f"{board.upper()}_LIBRARY"
    chosen = library if library is not None else os.environ.get(variable) or None
    name = library_name(board)
    if chosen is not None:
        path = os.path.abspath(os.fspath(chosen))
        origin = "library=" if library is not None else f"{variable}="
        if not os.path.isfile(path):
            raise LibraryError(f"{origin}{os.fspath(chosen)}: no such file", path)
        lib = _open(path, origin)
    else:
        folder = private_folder()
        installed = os.path.join(folder, name) if folder is not None else None
        if installed is not None and os.path.isfile(installed):
            path, origin = installed, ""
            lib = _open(path, origin)
        else:
            try:
                lib = ctypes.CDLL(name)
            except OSError:
                tried = [name] + ([installed] if installed else [])
                raise LibraryError(f"no {name}: tried {', '.join(tried)}; name the file with {variable} or "
                                   f"library=", None) from None
            given = _linker_name(lib, operations[0]) if operations and hasattr(lib, operations[0]) else None
            path, origin = os.path.realpath(given) if given else name, ""
            if given is not None and not given.startswith("/") and path not in _warned:
                _warned.add(path)
                warnings.warn(f"the board library {path} was found through a relative path (an empty or "
                              f"relative entry in LD_LIBRARY_PATH means the working folder)",
                              RelativeLibraryWarning, stacklevel=3)
    _check(lib, board, path, origin, operations)
    _loaded[id(lib)] = path
    return lib
