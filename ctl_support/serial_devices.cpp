// The serial devices a board may be on.
#include "serial_devices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>

#include "json.h"
#include "plain_text.h"
#include "serial_line.h"
#include "standard_output.h"
#include "step.h"
#include "table.h"
#include "udev_rule.h"

namespace ctl {

namespace fs = std::filesystem;

// ttyUSB2 before ttyUSB10.
static bool natural_less(const std::string &a, const std::string &b)
{
    // Walks both names at once: where both have a digit, the whole run of digits is compared as a
    // number, and anywhere else single characters are.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // The run with more digits counts as the larger number, so 2 comes before 10 without a
            // conversion that a long run could overflow. Leading zeros count as digits too: 10
            // comes before 007.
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
    // One name has run out: the one with less left comes first, so ttyUSB precedes ttyUSB0. Equal
    // names give false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

// Every PC lists ttyS0..ttyS31; only those the kernel found a UART for are real.
static bool has_uart(const std::string &sys, const std::string &name)
{
    std::ifstream type(sys + "/class/tty/" + name + "/type");
    int value = 0;
    // A file that is missing or holds no number fails the read, and the port is left out just like
    // one of type 0.
    return type >> value && value != 0;
}

// The links in dir, sorted, by the node each leads to.
static std::map<std::string, std::vector<std::string>> links_in(const std::string &dir)
{
    std::map<std::string, std::vector<std::string>> by_node;
    std::error_code ec;
    std::vector<std::string> links;
    // A directory that does not exist sets ec and gives nothing to loop over, so the map is simply
    // empty.
    for (const auto &entry : fs::directory_iterator(dir, ec))
        links.push_back(entry.path().string());
    // The directory's order is unspecified; sorting makes the front link of each node, the one
    // serial_devices() takes, independent of it.
    std::sort(links.begin(), links.end());
    for (const std::string &link : links) {
        // udev's links lead straight to the node, relative to their folder; only
        // another kind is resolved a component at a time.
        std::error_code e;
        const fs::path to = fs::read_symlink(link, e);
        if (e)
            continue;
        // In /dev/serial/by-id, ../../ttyUSB0 becomes /dev/ttyUSB0 by text alone, in the spelling
        // the directory listing gives, so that serial_devices() can match nodes as strings.
        fs::path node = (to.is_absolute() ? to : fs::path(dir) / to).lexically_normal();
        // A target that is itself a link, or cannot be looked at, is resolved in full; if that
        // fails too, the link is left out.
        if (fs::is_symlink(node, e) || e)
            node = fs::canonical(link, e);
        if (!e)
            by_node[node.string()].push_back(link);
    }
    return by_node;
}

// Adapters whose by-id name cannot tell them apart: no serial number, or one
// that an adapter in another USB socket has too.
static void note_lookalikes(std::vector<SerialDevice> &devices)
{
    // Sockets, not nodes, are counted per serial number: two interfaces of one adapter, ttyUSB0
    // and ttyUSB1 both on port 1-4, make one entry. Where the port is unknown, the node stands in
    // for it.
    std::map<std::string, std::set<std::string>> ports_of_serial;
    for (const SerialDevice &d : devices)
        if (d.usb && d.usb->serial)
            ports_of_serial[*d.usb->serial].insert(d.usb->port.value_or(d.node));
    for (SerialDevice &d : devices) {
        if (!d.usb)
            continue;
        std::string why;
        if (!d.usb->serial) {
            why = "no serial number";
        } else if (ports_of_serial[*d.usb->serial].size() > 1) {
            // Names the nodes on other ports only, so that the adapter's own further interfaces
            // are not listed as lookalikes.
            std::string others;
            for (const SerialDevice &o : devices)
                if (o.usb && o.usb->serial == d.usb->serial && o.usb->port != d.usb->port)
                    others += (others.empty() ? "" : ", ") + o.node;
            why = "serial " + *d.usb->serial + " is also that of " + others;
        }
        if (why.empty())
            continue;
        const std::string port = d.usb->port ? "USB port " + *d.usb->port : "its USB port";
        d.note = why + ", so a by-id name may lead to another adapter; " +
                 (d.by_path.empty() ? "only " + port + " tells it apart" : "use its by-path name, " + d.by_path);
    }
}

// Collects nodes from three sources (the directory, the links, the variable), drops consoles,
// fills in what is known of each, and only then picks the path to use, because that choice depends
// on the notes, which need a comparison of all devices.
std::vector<SerialDevice> serial_devices(const char *env_variable, const DevicePlaces &places)
{
    const auto by_id = links_in(places.dev + "/serial/by-id");
    const auto by_path = links_in(places.dev + "/serial/by-path");

    std::vector<std::string> nodes;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(places.dev, ec)) {
        const std::string name = entry.path().filename().string();
        const bool usb = name.starts_with("ttyUSB") || name.starts_with("ttyACM");
        const bool port = name.starts_with("ttyS") && name.size() > 4 && has_uart(places.sys, name);
        if (usb || port)
            nodes.push_back(entry.path().string());
    }
    // Adds nodes that a link leads to but that the loop above did not take, each once even when
    // both directories point at it.
    for (const auto *links : {&by_id, &by_path})
        for (const auto &[node, names] : *links)
            if (std::find(nodes.begin(), nodes.end(), node) == nodes.end())
                nodes.push_back(node);
    std::sort(nodes.begin(), nodes.end(), natural_less);

    std::string named;
    if (const char *value = std::getenv(env_variable); value && *value)
        named = value;
    std::string named_node;
    if (!named.empty()) {
        std::error_code e;
        const fs::path node = fs::canonical(named, e);
        // If the name cannot be resolved, say because the adapter is unplugged, it stands as its
        // own node, so the device is still listed.
        named_node = e ? named : node.string();
        if (std::find(nodes.begin(), nodes.end(), named_node) == nodes.end())
            nodes.insert(nodes.begin(), named_node);
    }

    std::vector<SerialDevice> found;
    const std::vector<dev_t> consoles = qm::serial::listed_consoles();
    for (const std::string &node : nodes) {
        struct stat st {};
        // A node that is absent or no character device stays in the list, but st_rdev means
        // nothing for it, so the console check and the adapter lookup are skipped.
        const bool device = ::stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
        // The console is never a board's line: left out, so that --probe never opens it.
        if (device && qm::serial::is_console(st.st_rdev, consoles))
            continue;
        SerialDevice d;
        d.node = node;
        if (const auto it = by_id.find(node); it != by_id.end())
            d.by_id = it->second.front();
        if (const auto it = by_path.find(node); it != by_path.end())
            d.by_path = it->second.front();
        if (device)
            d.usb = qm::serial::usb_adapter(st.st_rdev, places.sys);
        found.push_back(std::move(d));
    }
    note_lookalikes(found);
    // The path is, in order: the name the variable gives, a by-id name without a note, a by-path
    // name, a by-id name in spite of its note, the node. An adapter without a serial number thus
    // gets its by-path name if it has one.
    for (SerialDevice &d : found) {
        if (!named.empty() && d.node == named_node)
            d.path = named;
        else if (!d.by_id.empty() && d.note.empty())
            d.path = d.by_id;
        else if (!d.by_path.empty())
            d.path = d.by_path;
        else
            d.path = d.by_id.empty() ? d.node : d.by_id;
        if (d.path != d.node)
            d.target = d.node;
    }
    // The device named comes first: it is the one the programs take.
    std::stable_partition(found.begin(), found.end(),
                          [&](const SerialDevice &d) { return !named.empty() && d.node == named_node; });
    return found;
}

// The key is written either way, so a reader finds null rather than a missing field.
static void text_or_null(Json &doc, const char *key, const std::optional<std::string> &value)
{
    doc.key(key);
    if (value)
        doc.value(*value);
    else
        doc.null();
}

static void name_or_null(Json &doc, const char *key, const std::string &value)
{
    text_or_null(doc, key, value.empty() ? std::nullopt : std::optional<std::string>(value));
}

static void usb_json(Json &doc, const std::optional<qm::serial::UsbAdapter> &usb)
{
    doc.key("usb");
    if (!usb) {
        doc.null();
        return;
    }
    doc.begin_object();
    text_or_null(doc, "vendor", usb->vendor);
    text_or_null(doc, "product", usb->product);
    text_or_null(doc, "name", usb->name);
    text_or_null(doc, "serial", usb->serial);
    doc.key("interface");
    if (usb->interface)
        doc.value(*usb->interface);
    else
        doc.null();
    text_or_null(doc, "port", usb->port);
    doc.end_object();
}

// "0403:6001 FT232R USB UART, serial A1B2C3D4, interface 0, port 1-4"
static std::string usb_text(const qm::serial::UsbAdapter &usb)
{
    std::vector<std::string> parts;
    std::string ids;
    // With only one of the two known, the other shows as a question mark: 0403:?.
    if (usb.vendor || usb.product)
        ids = usb.vendor.value_or("?") + ":" + usb.product.value_or("?");
    if (usb.name)
        ids += (ids.empty() ? "" : " ") + printable(*usb.name);
    if (!ids.empty())
        parts.push_back(ids);
    parts.push_back(usb.serial ? "serial " + printable(*usb.serial) : "no serial number");
    if (usb.interface)
        parts.push_back("interface " + std::to_string(*usb.interface));
    if (usb.port)
        parts.push_back("port " + *usb.port);
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : ", ") + p;
    return out;
}

static const char *outcome_name(ProbeOutcome outcome)
{
    switch (outcome) {
    case ProbeOutcome::board: return "board";
    case ProbeOutcome::other_board: return "other_board";
    case ProbeOutcome::no_answer: return "no_answer";
    case ProbeOutcome::cannot_open: return "cannot_open";
    case ProbeOutcome::not_a_board: return "not_a_board";
    }
    return "no_answer";
}

// Fills the JSON document and the table in one pass, so the probe runs once for each device
// whichever is printed.
ExitCode print_devices(bool json, const std::vector<SerialDevice> &devices, const Probe &probe)
{
    Json doc = result_object();
    doc.key("devices").begin_array();
    std::vector<Row> rows;
    std::vector<std::string> notes;
    for (const SerialDevice &d : devices) {
        doc.begin_object().key("path").value(d.path);
        name_or_null(doc, "target", d.target);
        doc.key("node").value(d.node);
        name_or_null(doc, "by_id", d.by_id);
        name_or_null(doc, "by_path", d.by_path);
        usb_json(doc, d.usb);
        name_or_null(doc, "note", d.note);
        Row row{printable(d.path), d.target.empty() ? "" : "-> " + printable(d.target), d.usb ? usb_text(*d.usb) : ""};
        if (probe) {
            const ProbeResult p = probe(d.path);
            // True only for the outcome board: other_board gives false here and is told apart by
            // outcome below. The firmware key at this level is present even when null, while the
            // one inside probe is left out when unknown.
            doc.key("answers").value(p.outcome == ProbeOutcome::board).key("firmware");
            if (p.firmware)
                doc.value(*p.firmware);
            else
                doc.null();
            doc.key("probe").begin_object().key("outcome").value(outcome_name(p.outcome));
            if (!p.kind.empty())
                doc.key("kind").value(p.kind);
            if (p.firmware)
                doc.key("firmware").value(*p.firmware);
            if (!p.reason.empty())
                doc.key("reason").value(p.reason);
            doc.end_object();
            row.push_back(p.text);
        }
        doc.end_object();
        rows.push_back(row);
        if (!d.note.empty())
            notes.push_back(printable(d.node) + ": " + printable(d.note));
    }
    doc.end_array();
    if (!json) {
        print_table(rows);
        for (const std::string &n : notes)
            write_stdout("note: " + n + "\n");
    }
    // finish() prints by the current step's json flag, not by this function's parameter, so the
    // two must agree or the output holds both forms or neither.
    return finish(doc);
}

// Checks the options first and returns the work as a closure, so a wrong command line is refused
// before a device is touched. The closure copies line and probe, but of env_variable and tool only
// the pointers, whose strings must outlive it.
Run devices_command(const CommandLine &line, const char *env_variable, const char *tool, const Probe &probe)
{
    if (!line.operands.empty())
        usage_error("devices takes no names");
    if (line.has("udev-rule") && (line.has("probe") || json_output(line)))
        usage_error("--udev-rule prints a rule file: not with --probe or --json");
    return [=] {
        const std::vector<SerialDevice> devices = serial_devices(env_variable);
        if (!line.has("udev-rule"))
            return print_devices(json_output(line), devices, line.has("probe") ? probe : Probe());
        const std::string rule = udev_rule(devices, tool);
        if (rule.empty())
            fail(ErrorKind::no_device, "no USB serial adapter found to make a udev rule for");
        write_stdout(rule);
        return kDone;
    };
}

} // namespace ctl
