// The udev rule for the adapters found.
#include "udev_rule.h"

#include <cctype>
#include <cstdio>
#include <set>

#include "plain_text.h"

namespace ctl {

namespace {

// What udev matches as a pattern and what a link name may hold: a serial
// number of other characters is not matched on (the port is).
bool plain(const std::string &text)
{
    // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
    // Quotes and pattern characters such as * are refused, as they would change the meaning of the
    // rule's match.
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return !text.empty();
}

// Reads d.usb unchecked, so the caller must know it is set; ruled() tests it first. A device with
// a note goes by its port even if it has a serial number.
bool by_serial(const SerialDevice &d) { return d.note.empty() && d.usb->serial && plain(*d.usb->serial); }

// The adapter's own interfaces among the devices: a link name says which only
// where there are several.
std::size_t interfaces(const std::vector<SerialDevice> &devices, const SerialDevice &device)
{
    // Counts distinct interface numbers, with -1 standing for a device that has none. Two ttys of
    // one adapter with interfaces 0 and 1 give 2, while the same interface listed twice counts
    // once.
    std::set<int> seen;
    for (const SerialDevice &d : devices)
        if (d.usb && d.usb->port == device.usb->port && d.usb->vendor == device.usb->vendor &&
            d.usb->product == device.usb->product && d.usb->serial == device.usb->serial)
            seen.insert(d.usb->interface.value_or(-1));
    return seen.size();
}

std::string two_hex(int n)
{
    char buf[8];
    // The mask keeps this to two digits: 10 gives "0a". udev writes ID_USB_INTERFACE_NUM in the
    // same form, so the text serves for the match as well as for the name.
    std::snprintf(buf, sizeof buf, "%02x", n & 0xff);
    return buf;
}

bool ruled(const SerialDevice &d) { return d.usb && d.usb->vendor && d.usb->product && (by_serial(d) || d.usb->port); }

} // namespace

std::string rule_name(const std::vector<SerialDevice> &devices, const SerialDevice &device)
{
    // Past this check usb, vendor and product are set, and so is the port whenever by_serial() is
    // false. The dereferences below and in udev_rule() depend on it.
    if (!ruled(device))
        return {};
    const auto &usb = *device.usb;
    // Gives "qm/A1B2C3D4" for a usable serial number, or "qm/port-1-4.2" for an adapter in port
    // 1-4.2. With several interfaces, number 1 of the first becomes "qm/A1B2C3D4-if01".
    std::string name = by_serial(device) ? "qm/" + *usb.serial : "qm/port-" + *usb.port;
    if (usb.interface && interfaces(devices, device) > 1)
        name += "-if" + two_hex(*usb.interface);
    return name;
}

std::string udev_rule(const std::vector<SerialDevice> &devices, const std::string &tool)
{
    std::string body;
    std::set<std::string> written;
    for (const SerialDevice &d : devices) {
        const std::string name = rule_name(devices, d);
        // A link name can belong to one device only, so the first device with a name gets the line
        // and later ones with the same name are passed over.
        if (name.empty() || !written.insert(name).second)
            continue;
        const auto &usb = *d.usb;
        // The adapter's own text goes through printable(), since a line break in it would end the
        // comment and leave the rest to be read as a rule.
        std::string about = "# " + (usb.name ? printable(*usb.name) + " " : std::string()) + "(" + *usb.vendor + ":" +
                            *usb.product + ")";
        std::string match;
        if (by_serial(d)) {
            about += ", serial " + *usb.serial;
            // This variable exists only because the head of the file imports usb_id, so these
            // lines must stay after that import.
            match = "ENV{ID_SERIAL_SHORT}==\"" + *usb.serial + "\"";
        } else {
            about += (usb.serial ? ", serial " + printable(*usb.serial) + " (not its own)" : ", no serial number") +
                     ", so by its USB port " + *usb.port;
            // KERNELS also looks at the parent devices, which is how a tty is matched by the port
            // of the USB device above it.
            match = "KERNELS==\"" + *usb.port + "\"";
        }
        if (usb.interface)
            about += ", interface " + std::to_string(*usb.interface);
        body += about + "; " + d.node + " when this was made\n";
        body += "ENV{ID_VENDOR_ID}==\"" + *usb.vendor + "\", ENV{ID_MODEL_ID}==\"" + *usb.product + "\", " + match;
        // Matched even when the name has no -if part, so the line holds for this interface alone.
        if (usb.interface)
            body += ", ENV{ID_USB_INTERFACE_NUM}==\"" + two_hex(*usb.interface) + "\"";
        // The jump skips the other adapters' lines and lands on the one label that grants access.
        // A tty that matches no line runs on to the GOTO after the body and gets nothing.
        body += ", SYMLINK+=\"" + name + "\", GOTO=\"qm_board_serial_adapter\"\n";
    }
    // Without this, a bench with no usable adapter would get a rule file that names no device.
    if (body.empty())
        return {};
    return "# udev rule for the USB serial adapters of one bench, made by `" + tool +
           " devices --udev-rule`.\n"
           "# Each adapter below, and no other device whatever its chip, gets a name of\n"
           "# its own under /dev/qm/, read and write access for the user at the desktop\n"
           "# (TAG+=\"uaccess\"), the group dialout with mode 0660 (for a user over ssh or a\n"
           "# service), and ModemManager's ignore mark (its probing keeps a new port busy).\n"
           "# An adapter with a serial number of its own is matched by its ids and that\n"
           "# number, wherever it is plugged in; one without (or with a number another\n"
           "# adapter has too) by its ids and the USB port it is in, so it keeps its name\n"
           "# only in that port.\n"
           "#\n"
           "# To install it (docs/install.md):\n"
           "#   " +
           tool +
           " devices --udev-rule > 60-qm-board-serial.rules\n"
           "#   sudo cp 60-qm-board-serial.rules /etc/udev/rules.d/\n"
           "#   sudo udevadm control --reload\n"
           "#   sudo udevadm trigger --subsystem-match=tty --action=add\n"
           "# The number 60 puts it before the rules that act on uaccess (73) and\n"
           "# ModemManager's (77); keep it below 73.\n"
           "\n"
           "ACTION==\"remove\", GOTO=\"qm_board_serial_end\"\n"
           "SUBSYSTEM!=\"tty\", GOTO=\"qm_board_serial_end\"\n"
           "# The adapter's ids, serial number and interface, as udev's by-id names use them.\n"
           "SUBSYSTEMS==\"usb\", IMPORT{builtin}=\"usb_id\"\n"
           "ENV{ID_BUS}!=\"usb\", GOTO=\"qm_board_serial_end\"\n"
           "\n" +
           body +
           "GOTO=\"qm_board_serial_end\"\n"
           "\n"
           "LABEL=\"qm_board_serial_adapter\"\n"
           "GROUP=\"dialout\", MODE=\"0660\", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n"
           "\n"
           "LABEL=\"qm_board_serial_end\"\n";
}

} // namespace ctl
