// A serial device's USB adapter, from udev's database or sysfs.
#include "adapter_identity.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <libudev.h>
#include <memory>
#include <sys/sysmacros.h>

namespace qm::serial {

namespace fs = std::filesystem;

namespace {

// An attribute's first line, or nothing where it is missing or empty.
std::optional<std::string> attribute(const fs::path &dir, const char *name)
{
    std::ifstream in(dir / name);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    // Trimming comes before the empty test, so a line of nothing but spaces counts as missing.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    if (line.empty())
        return std::nullopt;
    return line;
}

// True for empty text as well, so callers check the length themselves.
bool all_hex(const std::string &text)
{
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Takes exactly four hex digits and lowers their case, so that "1A86" and "1a86" give the same id
// whether sysfs or udev supplied them.
std::optional<std::string> usb_id(const std::optional<std::string> &text)
{
    if (!text || text->size() != 4 || !all_hex(*text))
        return std::nullopt;
    std::string id = *text;
    for (char &c : id)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

std::optional<int> interface_number(const std::optional<std::string> &text)
{
    // These checks also keep std::stoi from throwing: it only sees one or two hex digits, so "0a"
    // gives 10.
    if (!text || text->empty() || text->size() > 2 || !all_hex(*text))
        return std::nullopt;
    return std::stoi(*text, nullptr, 16);
}

// "1-4.2": a bus number, a dash, and port numbers separated by dots.
std::optional<std::string> port_path(const std::string &name)
{
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == name.size())
        return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
        // A dot must stand between port numbers. In "1-4.2" the dash is at 1 and the dot at 3,
        // which passes; "1-.2", "1-4..2" and "1-4." all fail, as does a second dash.
        const bool dot = i > dash + 1 && name[i] == '.' && name[i - 1] != '.' && i + 1 < name.size();
        if (i != dash && !digit && !dot)
            return std::nullopt;
    }
    return name;
}

std::optional<std::string> text(const std::optional<std::string> &value)
{
    // Some adapters pad their strings with NULs or give a blank one.
    if (!value || value->find_first_not_of(std::string(" \0", 2)) == std::string::npos)
        return std::nullopt;
    // Without a NUL, find gives npos and substr keeps the whole value.
    return value->substr(0, value->find('\0'));
}

std::string device_type(const fs::path &dir)
{
    std::ifstream uevent(dir / "uevent");
    for (std::string line; std::getline(uevent, line);)
        if (line.starts_with("DEVTYPE="))
            return line.substr(8);
    return {};
}

std::string subsystem(const fs::path &dir)
{
    std::error_code ec;
    // Only the link's last component matters, "usb" for one that ends in bus/usb. With the error
    // code, a folder without the link gives "" instead of throwing.
    const fs::path link = fs::read_symlink(dir / "subsystem", ec);
    return ec ? std::string() : link.filename().string();
}

// Up from the device's own folder to its USB interface and USB device.
std::optional<UsbAdapter> from_sysfs(dev_t rdev, const std::string &sys_root)
{
    // sysfs's own links are relative and lead to folders, not to more links:
    // read once, not resolved a component at a time.
    const fs::path root = fs::path(sys_root).lexically_normal();
    const fs::path numbers = root / "dev" / "char";
    std::error_code ec;
    const fs::path link =
        fs::read_symlink(numbers / (std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev))), ec);
    if (ec)
        return std::nullopt;
    // A relative link counts from the folder that holds it, so with root /sys, "../../devices/x"
    // becomes /sys/devices/x by text alone.
    fs::path at = (link.is_absolute() ? link : numbers / link).lexically_normal();
    UsbAdapter found;
    bool interface_seen = false;
    // The climb stops at the root, and does not start at all if the link led outside it.
    for (; at != root && at.has_relative_path() && at.string().starts_with(root.string()); at = at.parent_path()) {
        if (subsystem(at) != "usb")
            continue;
        const std::string type = device_type(at);
        // Only the interface nearest the device counts. It lies below its USB device in the tree,
        // so it is met before the branch that returns.
        if (type == "usb_interface" && !interface_seen) {
            found.interface = interface_number(attribute(at, "bInterfaceNumber"));
            interface_seen = true;
        } else if (type == "usb_device") {
            found.vendor = usb_id(attribute(at, "idVendor"));
            found.product = usb_id(attribute(at, "idProduct"));
            found.name = text(attribute(at, "product"));
            found.serial = text(attribute(at, "serial"));
            found.port = port_path(at.filename().string());
            // Returning at the first USB device keeps the hubs above it from being taken for the
            // adapter.
            return found;
        }
    }
    // An interface number found without a USB device above it is dropped.
    return std::nullopt;
}

// One deleter serves both handle types; unique_ptr picks the overload by pointer and does not call
// it for null.
struct UdevFree {
    void operator()(udev *u) const { udev_unref(u); }
    void operator()(udev_device *d) const { udev_device_unref(d); }
};

// What udev's own rules worked out (usb_id), where its database has the device.
void from_udev(dev_t rdev, std::optional<UsbAdapter> &adapter)
{
    const std::unique_ptr<udev, UdevFree> context(udev_new());
    if (!context)
        return;
    // Declared after the context, so it is released first.
    const std::unique_ptr<udev_device, UdevFree> device(udev_device_new_from_devnum(context.get(), 'c', rdev));
    // Until udev has finished setting the device up, its properties may be incomplete, so what
    // sysfs gave is left as it is.
    if (!device || !udev_device_get_is_initialized(device.get()))
        return;
    const auto property = [&](const char *key) -> std::optional<std::string> {
        const char *value = udev_device_get_property_value(device.get(), key);
        return value && *value ? std::optional<std::string>(value) : std::nullopt;
    };
    const char *bus = udev_device_get_property_value(device.get(), "ID_BUS");
    if (!bus || std::string(bus) != "usb")
        return;
    // An adapter is created only once the bus is known to be USB, so other devices still end with
    // no result.
    UsbAdapter &a = adapter ? *adapter : adapter.emplace();
    // A udev value replaces the sysfs one only if it is present and well formed. Name and port are
    // not touched here and come from sysfs alone.
    if (auto v = usb_id(property("ID_VENDOR_ID")))
        a.vendor = v;
    if (auto p = usb_id(property("ID_MODEL_ID")))
        a.product = p;
    if (auto s = text(property("ID_SERIAL_SHORT")))
        a.serial = s;
    if (auto i = interface_number(property("ID_USB_INTERFACE_NUM")))
        a.interface = i;
}

} // namespace

std::optional<UsbAdapter> usb_adapter(dev_t rdev, const std::string &sys_root)
{
    std::optional<UsbAdapter> adapter = from_sysfs(rdev, sys_root);
    // udev describes the running system, so under any other root its entry for the same device
    // number could belong to an unrelated device.
    if (sys_root == "/sys")
        from_udev(rdev, adapter);
    return adapter;
}

// Gives, for example, "serial A1 on port 1-4.2", or just "no serial number" when neither is known.
std::string adapter_text(const UsbAdapter &adapter)
{
    std::string out = adapter.serial ? "serial " + *adapter.serial : "no serial number";
    if (adapter.port)
        out += " on port " + *adapter.port;
    return out;
}

} // namespace qm::serial
