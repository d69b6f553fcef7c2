// The name a device is watched by after it went away: its /dev/serial/by-id
// link where that name is its adapter's alone, its by-path link where it is
// not, else the path it was opened by.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pty.h>
#include <unistd.h>

#include "presence.h"

namespace fs = std::filesystem;
using qm::serial::UsbAdapter;

// Each row of the table asks for the lasting name of one path in a throwaway tree whose by-id and
// by-path directories are handed in as places, so the outcome does not hang on the serial devices
// of the machine running it.
TEST(LastingName, ADeviceIsWatchedByTheLinkThatOutlastsItWithItsAdapter)
{
    char tmpl[] = "/tmp/qmbyidXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    fs::create_directories(root / "by-id");
    fs::create_directories(root / "by-path");
    std::ofstream(root / "ttyUSB0").put('x');
    std::ofstream(root / "ttyUSB1").put('x');
    // A pseudo-terminal behind a by-path link alone, as a CH340 has no by-id name of its own.
    int master = -1, slave = -1;
    char pty[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, pty, nullptr, nullptr), 0);
    // A relative target is resolved from the directory holding the link, so from by-id this
    // reaches ttyUSB0 in root.
    fs::create_symlink("../ttyUSB0", root / "by-id" / "usb-QM_QM5810_A1-if00-port0");
    fs::create_symlink("../ttyUSB0", root / "by-path" / "pci-0000:00:14.0-usb-0:1:1.0-port0");
    // The target is absolute because the pseudo-terminal lives outside root.
    fs::create_symlink(pty, root / "by-path" / "pci-0000:00:14.0-usb-0:2:1.0-port0");
    // This link is in neither searched directory and nothing there points at ttyUSB1, so a path
    // opened through it has to come back as it was given, not as its target.
    fs::create_symlink(root / "ttyUSB1", root / "mylink");
    const qm::proto::LinkPlaces places{(root / "by-id").string(), (root / "by-path").string()};
    const std::string by_id = (root / "by-id" / "usb-QM_QM5810_A1-if00-port0").string();
    const std::string by_path = (root / "by-path" / "pci-0000:00:14.0-usb-0:1:1.0-port0").string();
    const std::string pty_by_path = (root / "by-path" / "pci-0000:00:14.0-usb-0:2:1.0-port0").string();
    // The serial number A1 also stands in the by-id link's name, which is what lets that link
    // count as the adapter's own; no_serial leaves that field empty and so falls to by-path even
    // when opened by its by-id link.
    const std::optional<UsbAdapter> unknown, own{{"0403", "6001", "FT232R", "A1", 0, "1-1"}},
        no_serial{{"1a86", "7523", "USB Serial", std::nullopt, 0, "1-1"}};
    const struct {
        const char *what;
        std::string path;
        std::optional<UsbAdapter> usb;
        std::string watched;
    } cases[] = {
        {"opened by its by-id link", by_id, unknown, by_id},
        {"the device the by-id link points at", (root / "ttyUSB0").string(), unknown, by_id},
        {"a serial number of its own", (root / "ttyUSB0").string(), own, by_id},
        {"a serial number of its own, opened by its by-path link", by_path, own, by_id},
        {"no serial number", (root / "ttyUSB0").string(), no_serial, by_path},
        {"no serial number, opened by its by-id link", by_id, no_serial, by_path},
        {"no serial number, opened by its by-path link", by_path, no_serial, by_path},
        {"a pseudo-terminal with a by-path link only", pty, unknown, pty_by_path},
        {"no link at all: the path itself", (root / "mylink").string(), unknown, (root / "mylink").string()},
        {"not there at all", (root / "gone").string(), unknown, (root / "gone").string()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qm::proto::lasting_name(c.path, c.usb, places), c.watched) << c.what;
    // With neither directory there, the lookup must fall back to the opened path rather than fail.
    EXPECT_EQ(qm::proto::lasting_name((root / "ttyUSB0").string(), unknown,
                                      {(root / "none").string(), (root / "none").string()}),
              (root / "ttyUSB0").string());
    ::close(master);
    ::close(slave);
    fs::remove_all(root);
}
