// The serial devices a board may be on.
#include "serial_devices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "json.h"
#include "plain_text.h"
#include "serial_line.h"
#include "step.h"
#include "table.h"

namespace ctl {

namespace fs = std::filesystem;

// ttyUSB2 before ttyUSB10.
static bool natural_less(const std::string &a, const std::string &b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

// Every PC lists ttyS0..ttyS31; only those the kernel found a UART for are real.
static bool has_uart(const std::string &name)
{
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = 0;
    return type >> value && value != 0;
}

std::vector<SerialDevice> serial_devices(const char *env_variable)
{
    std::vector<SerialDevice> found;
    std::set<std::string> covered;
    if (const char *named = std::getenv(env_variable); named && *named) {
        found.push_back({named, ""});
        covered.insert(named);
    }
    std::error_code ec;
    std::vector<std::string> by_id;
    for (const auto &entry : fs::directory_iterator("/dev/serial/by-id", ec))
        by_id.push_back(entry.path().string());
    std::sort(by_id.begin(), by_id.end());
    for (const std::string &link : by_id) {
        const fs::path target = fs::canonical(link, ec);
        const std::string shown = ec ? std::string() : target.string();
        if (covered.contains(link))
            continue;
        found.push_back({link, shown});
        covered.insert(shown);
    }

    std::vector<std::string> rest;
    for (const auto &entry : fs::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        const bool usb = name.starts_with("ttyUSB") || name.starts_with("ttyACM");
        const bool port = name.starts_with("ttyS") && name.size() > 4 && has_uart(name);
        if ((usb || port) && !covered.contains(entry.path().string()))
            rest.push_back(entry.path().string());
    }
    std::sort(rest.begin(), rest.end(), natural_less);
    for (const std::string &path : rest)
        found.push_back({path, ""});
    // The console is never a board's line: left out, so that --probe never opens it.
    std::erase_if(found, [](const SerialDevice &d) {
        struct stat st {};
        return ::stat(d.path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && qm::serial::is_console(st.st_rdev);
    });
    return found;
}

ExitCode print_devices(bool json, const std::vector<SerialDevice> &devices,
                       const std::function<ProbeResult(const std::string &path)> &probe)
{
    Json doc = result_object();
    doc.key("devices").begin_array();
    std::vector<Row> rows;
    for (const SerialDevice &d : devices) {
        doc.begin_object().key("path").value(d.path).key("target");
        if (d.target.empty())
            doc.null();
        else
            doc.value(d.target);
        Row row{printable(d.path), d.target.empty() ? "" : "-> " + printable(d.target)};
        if (probe) {
            const ProbeResult p = probe(d.path);
            doc.key("answers").value(p.answers).key("firmware");
            if (p.firmware)
                doc.value(*p.firmware);
            else
                doc.null();
            row.push_back(p.text);
        }
        doc.end_object();
        rows.push_back(row);
    }
    doc.end_array();
    if (!json)
        print_table(rows);
    return finish(doc);
}

} // namespace ctl
