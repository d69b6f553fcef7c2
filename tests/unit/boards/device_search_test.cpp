// Where search_USB_Device looks, in what order, and the 29-character limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "device_search.h"

namespace fs = std::filesystem;
using qm::qm5810::find_device;
using qm::qm5810::SearchPlaces;

namespace {

// A fake /dev under a short temporary directory.
class DeviceSearch : public ::testing::Test {
protected:
    // Each test gets its own directory. Its path has 15 characters, so even ttyUSB10 under /dev in
    // it makes 28 and stays within the limit of 29.
    void SetUp() override
    {
        char tmpl[] = "/tmp/qmdsXXXXXX";
        // mkdtemp writes the chosen name into the array, which therefore has to be a writable
        // copy.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        places_ = {root_ + "/by-id", root_ + "/dev"};
        fs::create_directories(places_.by_id);
        fs::create_directories(places_.dev);
    }
    void TearDown() override { fs::remove_all(root_); }
    // An ordinary file of one byte plays the device; the full path comes back.
    std::string device(const std::string &name)
    {
        const std::string p = places_.dev + "/" + name;
        std::ofstream(p).put('x');
        return p;
    }
    // Pads the link's name so that the whole path has exactly the given length: after the 16
    // characters of root and slash, 29 takes 13 more. The length must exceed 16, or the unsigned
    // subtraction wraps.
    std::string link(const std::string &target, std::size_t length)
    {
        std::string p = root_ + "/";
        p += std::string(length - p.size(), 'L');
        fs::create_symlink(target, p);
        return p;
    }
    std::string root_;
    SearchPlaces places_;
    std::string note_;
};

} // namespace

TEST_F(DeviceSearch, ANamedDeviceComesFirstUpTo29Characters)
{
    device("ttyUSB0");
    const std::string target = device("t");
    // The link itself is expected back, not its target, and ttyUSB0 is there to be passed over.
    const std::string exactly29 = link(target, 29);
    EXPECT_EQ(find_device(exactly29.c_str(), places_, note_), exactly29);
    EXPECT_EQ(note_, "");
    // A name is taken as given, present or not: opening it says what is wrong.
    EXPECT_EQ(find_device("/dev/ttyS9", places_, note_), "/dev/ttyS9");
}

TEST_F(DeviceSearch, ALongerNameGivesItsShortTargetOrNothing)
{
    const std::string target = device("t");
    ASSERT_LE(target.size(), 29u);
    const std::string thirty = link(target, 30);
    EXPECT_EQ(find_device(thirty.c_str(), places_, note_), target);
    EXPECT_NE(note_.find("longer than 29 characters"), std::string::npos);

    // This target's path has 60 characters, so neither the link nor what it points to fits.
    const std::string long_target = device(std::string(40, 'd'));
    const std::string to_long = link(long_target, 31);
    EXPECT_EQ(find_device(to_long.c_str(), places_, note_), "");
    EXPECT_NE(note_.find("longer than 29 characters"), std::string::npos);
}

TEST_F(DeviceSearch, ANetworkNameIsTakenAsItIsOrAskedToBeShorter)
{
    // This name has 19 characters and the next one 37; with no link to follow, the long one gives
    // nothing.
    EXPECT_EQ(find_device("tcp://10.0.7.3:3010", places_, note_), "tcp://10.0.7.3:3010");
    EXPECT_EQ(note_, "");
    EXPECT_EQ(find_device("rfc2217://exporter.bench.example:3011", places_, note_), "");
    EXPECT_NE(note_.find("longer than 29 characters; name a shorter address"), std::string::npos) << note_;
}

TEST_F(DeviceSearch, LooksInByIdThenTtyUsbThenTtyAcmInNaturalOrder)
{
    device("ttyACM0");
    EXPECT_EQ(find_device(nullptr, places_, note_), places_.dev + "/ttyACM0");
    device("ttyUSB10");
    // Sorted as plain text, ttyUSB10 would come before ttyUSB2; natural order compares the
    // numbers.
    device("ttyUSB2");
    EXPECT_EQ(find_device("", places_, note_), places_.dev + "/ttyUSB2");
    // by-id names are long; the link's short target is what fits.
    const std::string adapter = device("ttyUSB7");
    fs::create_symlink(adapter, places_.by_id + "/usb-Maker_Adapter_0123456789-if00-port0");
    EXPECT_EQ(find_device(nullptr, places_, note_), adapter);
    EXPECT_EQ(note_, "");
}

TEST_F(DeviceSearch, NothingFoundGivesTheEmptyTextAndSaysWhere)
{
    // The link's target is never created, so an entry in by-id alone must not count as an adapter.
    fs::create_symlink(places_.dev + "/gone", places_.by_id + "/dangling");
    EXPECT_EQ(find_device(nullptr, places_, note_), "");
    EXPECT_NE(note_.find("no USB serial adapter found"), std::string::npos);
    EXPECT_NE(note_.find("QM5810_DEVICE"), std::string::npos);
}
