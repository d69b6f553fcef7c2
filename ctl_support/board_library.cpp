// Where the board library was loaded from.
#include "board_library.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

#include "report.h"

namespace ctl {

// Asks the dynamic linker which file holds a given function, notes whether that path was relative,
// and keeps one result for the whole process, which starts as "(unknown)" until remember_library
// replaces it. The warning takes its library as an argument and does not consult the remembered
// one.
LibraryPath library_path(void (*operation)())
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(operation), &info) == 0 || info.dli_fname == nullptr)
        return {"(unknown)", false};
    const std::string given = info.dli_fname;
    // Judged on the linker's own string, because realpath below makes even a relative path
    // absolute.
    LibraryPath library{given, given.empty() || given.front() != '/'};
    char resolved[PATH_MAX];
    if (::realpath(given.c_str(), resolved) != nullptr)
        library.path = resolved;
    return library;
}

static LibraryPath &remembered()
{
    static LibraryPath library{"(unknown)", false};
    return library;
}

void remember_library(const LibraryPath &library) { remembered() = library; }

const LibraryPath &loaded_library() { return remembered(); }

void warn_if_relative(const LibraryPath &library)
{
    static bool warned = false;
    if (!library.relative || warned)
        return;
    warned = true;
    say("warning: the board library " + library.path +
        " was found through a relative path (an empty or relative entry in LD_LIBRARY_PATH "
        "means the working folder)");
}

} // namespace ctl
