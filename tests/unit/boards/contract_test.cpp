// The boards' contracts: the rows the windows, the tools and the emulators
// share go to the documented board targets and status bits.
#include <gtest/gtest.h>

#include <string>

#include "qm5610_contract.h"
#include "qm5810_contract.h"

namespace {

using qm::qm5810::Bank;

// One expected row: bank and slot are what it is looked up by, the rest is what the row must hold.
struct Qm5810Case {
    const char *name;
    Bank bank;
    int slot;
    int number;
    int target;
    int bit;
};

TEST(Qm5810Contract, RowsGoToTheDocumentedTargetsAndBits)
{
    // USB1..USB7 sit in slots 1..7 and drive ports 2..8; the first target of
    // each bank is bit 0 of its mask.
    const Qm5810Case cases[] = {
        {"usb1", Bank::Usb, 1, 1, 2, 1},      {"usb3", Bank::Usb, 3, 3, 4, 3},
        {"usb7", Bank::Usb, 7, 7, 8, 7},      {"vcc12-1", Bank::Vcc12, 0, 1, 1, 0},
        {"vcc12-3", Bank::Vcc12, 2, 3, 3, 2}, {"vcc24-2", Bank::Vcc24, 1, 2, 2, 1},
        {"gpio0", Bank::Gpio, 0, 0, 0, 0},    {"gpio7", Bank::Gpio, 7, 7, 7, 7},
    };
    // In each of these cases the slot equals the bit, while the target may be one higher: vcc12-3
    // is slot 2, target 3, bit 2, but gpio7 has 7 for all three.
    for (const auto &c : cases) {
        const auto &row = qm::qm5810::row_at(c.bank, c.slot);
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.number, c.number) << c.name;
        EXPECT_EQ(row.target, c.target) << c.name;
        EXPECT_EQ(row.bit(), c.bit) << c.name;
    }
}

TEST(Qm5810Contract, BanksHaveTheWindowsRowsAndNoPortOneRow)
{
    EXPECT_EQ(qm::qm5810::row_count(Bank::Usb), 7);
    EXPECT_EQ(qm::qm5810::row_count(Bank::Vcc12), 3);
    EXPECT_EQ(qm::qm5810::row_count(Bank::Vcc24), 2);
    EXPECT_EQ(qm::qm5810::row_count(Bank::Gpio), 8);
    // Only the USB bank lacks a target 1; the supply banks do have one, so the bank is part of the
    // condition.
    for (const auto &row : qm::qm5810::kRows)
        EXPECT_FALSE(row.bank == Bank::Usb && row.target == 1) << row.name;
    EXPECT_EQ(qm::qm5810::bank_facts(Bank::Vcc12).default_op, "MC_API_VCC12_SET_DEFAULT");
    EXPECT_TRUE(qm::qm5810::bank_facts(Bank::Gpio).default_op.empty());
}

TEST(Qm5610Contract, RowNIsChannelNWithItsOwnOperations)
{
    for (const auto &row : qm::qm5610::kRows) {
        const std::string n = std::to_string(row.number);
        EXPECT_EQ(row.name, "usb" + n);
        EXPECT_EQ(row.channel, row.number);
        // The operation tables are indexed through channel_index, not by the channel itself; the
        // row numbered 3 must find USB_CH3_ON there.
        EXPECT_EQ(qm::qm5610::op::channel_on[qm::qm5610::channel_index(row.channel)], "USB_CH" + n + "_ON");
        EXPECT_EQ(qm::qm5610::op::channel_off[qm::qm5610::channel_index(row.channel)], "USB_CH" + n + "_OFF");
    }
    // Here 1 means opened and 0 not opened, the reverse of the habit of returning 0 for success.
    EXPECT_FALSE(qm::qm5610::port_opened(0));
    EXPECT_TRUE(qm::qm5610::port_opened(1));
}

} // namespace
