// The name a device is watched by after it went away: its /dev/serial/by-id
// link where it has one, else the path it was opened by.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "presence.h"

namespace fs = std::filesystem;

TEST(LastingName, ADeviceIsWatchedByItsByIdLinkWhereItHasOne)
{
    char tmpl[] = "/tmp/qmbyidXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    fs::create_directories(root / "by-id");
    std::ofstream(root / "ttyUSB0").put('x');
    std::ofstream(root / "ttyUSB1").put('x');
    fs::create_symlink("../ttyUSB0", root / "by-id" / "usb-QM_QM5810_A1-if00-port0");
    fs::create_symlink(root / "ttyUSB1", root / "mylink");
    const std::string by_id = (root / "by-id").string();
    const std::string link = (root / "by-id" / "usb-QM_QM5810_A1-if00-port0").string();
    const struct {
        std::string path, watched;
    } cases[] = {
        {link, link},                                             // opened by the link itself
        {(root / "ttyUSB0").string(), link},                      // the device the link points at
        {(root / "mylink").string(), (root / "mylink").string()}, // no by-id link: the path itself
        {(root / "gone").string(), (root / "gone").string()},     // not there at all
    };
    for (const auto &c : cases)
        EXPECT_EQ(qm::proto::lasting_name(c.path, by_id), c.watched) << c.path;
    EXPECT_EQ(qm::proto::lasting_name((root / "ttyUSB0").string(), (root / "none").string()),
              (root / "ttyUSB0").string());
    fs::remove_all(root);
}
