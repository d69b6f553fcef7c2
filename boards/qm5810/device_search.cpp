// The device search behind search_USB_Device.
#include "device_search.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

#include "net_address.h"

namespace qm::qm5810 {

namespace {

// Gives an absolute path with each symbolic link followed, or "" when realpath fails, for instance
// because the path does not exist.
std::string resolved(const std::string &path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The path itself if it is short enough, else what it links to if that is.
std::string fitting(const std::string &path)
{
    if (path.size() <= kMaxDevicePath)
        return path;
    std::string target = resolved(path);
    // A failed resolve is empty and so passes the length test, coming out as the same "" that
    // means nothing fits.
    return target.size() <= kMaxDevicePath ? target : std::string();
}

// Entries of dir whose names start with prefix, in natural order (ttyUSB2 before ttyUSB10).
std::vector<std::string> entries(const std::string &dir, const std::string &prefix)
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name.compare(0, prefix.size(), prefix) == 0)
                names.push_back(name);
        }
        ::closedir(d);
    }
    // Shorter names sort first and equal lengths compare by character, so ttyUSB2 (7 characters)
    // comes before ttyUSB10 (8).
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::string> paths;
    for (const auto &n : names)
        paths.push_back(dir + "/" + n);
    return paths;
}

bool exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// A named device is final: it is not checked for existence, and when it cannot be made to fit, the
// result is "" with a note rather than a search of the usual places.
std::string find_device(const char *named, const SearchPlaces &places, std::string &note)
{
    note.clear();
    if (named && *named) {
        const std::string path = named;
        const std::string use = fitting(path);
        const std::string too_long =
            "QM5810_DEVICE names " + path + ", longer than " + std::to_string(kMaxDevicePath) + " characters; ";
        if (use.empty())
            note = too_long + (net::has_scheme(path) ? "name a shorter address (the exporter's IP address in place of "
                                                       "its host name)"
                                                     : "name a shorter path or a link to it");
        else if (use != path)
            note = too_long + "using the device it links to, " + use;
        return use;
    }
    // The empty prefix takes each entry except "." and "..", and these candidates are tried before
    // the ttyUSB and ttyACM nodes.
    std::vector<std::string> candidates = entries(places.by_id, "");
    for (const char *prefix : {"ttyUSB", "ttyACM"}) {
        const auto more = entries(places.dev, prefix);
        candidates.insert(candidates.end(), more.begin(), more.end());
    }
    for (const auto &c : candidates) {
        // stat follows links, so a link whose adapter is gone is skipped here.
        if (!exists(c))
            continue;
        // A by-id link over 29 characters comes back as its target, such as /dev/ttyUSB0 (12
        // characters); a candidate that fits neither way is passed over.
        const std::string use = fitting(c);
        if (!use.empty())
            return use;
    }
    note = "no USB serial adapter found in " + places.by_id + ", " + places.dev + "/ttyUSB*, " + places.dev +
           "/ttyACM*; set QM5810_DEVICE to name the device";
    return {};
}

} // namespace qm::qm5810
