// What the system says of a serial device's USB adapter: its ids, product
// text, serial number, interface and port, from udev's database or, where
// there is none (a container), from the same attributes in sysfs.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace qm::serial {

// Each field is missing where the adapter does not give it or gives something
// odd (a vendor id that is no four hex digits, say). Texts are as the adapter
// gave them: escape them before showing them.
struct UsbAdapter {
    std::optional<std::string> vendor;  // "0403"
    std::optional<std::string> product; // "6001"
    std::optional<std::string> name;    // the product text, "FT232R USB UART"
    std::optional<std::string> serial;
    std::optional<int> interface;
    std::optional<std::string> port; // bus and hub ports, "1-4.2": the USB socket it is in
    bool operator==(const UsbAdapter &) const = default;
};

// The USB adapter of the character device rdev, or nothing when it is no USB
// device (a serial port, a pseudo-terminal) or sysfs does not know it. With
// another sys_root than /sys (tests) udev's database is not asked.
std::optional<UsbAdapter> usb_adapter(dev_t rdev, const std::string &sys_root = "/sys");

// "serial 0001 on port 1-5": what tells one adapter from another, for a user.
std::string adapter_text(const UsbAdapter &adapter);

} // namespace qm::serial
