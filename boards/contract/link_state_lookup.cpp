// The link-state operation, looked up in the library that holds a known operation.
#include "link_state_lookup.h"

#include <dlfcn.h>
#include <string>

namespace qm {

LinkStateOperation find_link_state(void (*known)(), std::string_view name)
{
    return reinterpret_cast<LinkStateOperation>(find_operation(known, name));
}

void *find_operation(void (*known)(), std::string_view name)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(known), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    // Already loaded: this takes a reference and loads nothing.
    void *library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr)
        return nullptr;
    void *found = dlsym(library, std::string(name).c_str());
    dlclose(library);
    return found;
}

} // namespace qm
