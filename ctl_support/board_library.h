// Where the board library the tool runs on was loaded from: told in info,
// --version and the record's header, and warned about once when the dynamic
// linker found it through a relative path (an empty or relative entry of
// LD_LIBRARY_PATH means the working folder, where anyone may have put a file).
#pragma once

#include <string>

namespace ctl {

struct LibraryPath {
    std::string path;      // absolute, or as the linker gave it when it cannot be resolved
    bool relative = false; // the linker found it through a relative path
};

// The library that holds operation (one of the board library's own).
LibraryPath library_path(void (*operation)());

// The tool's board library, as run_tool found it at the start.
void remember_library(const LibraryPath &library);
const LibraryPath &loaded_library();

// "prog: warning: ..." on standard error, the first time only, if relative.
void warn_if_relative(const LibraryPath &library);

} // namespace ctl
