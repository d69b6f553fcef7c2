"""Where the built programs and the recording libraries are: the folders that
CMake hands the tests (QM_BIN_DIR, QM_DOUBLES_DIR)."""

import os


def bin_dir():
    try:
        return os.environ["QM_BIN_DIR"]
    except KeyError:
        raise RuntimeError("QM_BIN_DIR is not set: the folder of the built programs (build/bin)") from None


def built(name):
    """Path of a built program."""
    return os.path.join(bin_dir(), name)
