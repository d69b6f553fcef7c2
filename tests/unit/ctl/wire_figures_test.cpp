// The tools' shortest periods, worked out from our frames and the link's answer
// margin, and the man pages that give them: a change of the frames shows here
// as a failing figure, never as a stale text. Likewise the names the tools
// list against the boards' rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "qm5610ctl/outputs.h"
#include "qm5810ctl/outputs.h"

namespace {

using qm::proto::Command;
using qm::proto::encoded_size;

TEST(WireFigures, ShortestPeriodsAreTheDocumentedOnes)
{
    const struct {
        const ctl::LineBudget &line;
        int switches, reads;
        long long floor_ms;
    } cases[] = {
        {qm5810ctl::kLine, 1, 1, 58},   // one output and its group's read
        {qm5810ctl::kLine, 12, 3, 272}, // the twelve outputs, three groups
        {qm5810ctl::kLine, 20, 4, 421}, // and the eight GPIO lines
        {qm5810ctl::kLine, 0, 4, 88},   // a watch of all four groups
        {qm5610ctl::kLine, 1, 0, 27},   // one channel
        {qm5610ctl::kLine, 8, 0, 37},   // all eight
    };
    for (const auto &c : cases)
        EXPECT_EQ(ctl::period_floor_ms(c.line, c.switches, c.reads), c.floor_ms)
            << c.switches << " switches, " << c.reads << " reads at " << c.line.baud;
    EXPECT_EQ(qm5810ctl::kLine.baud, 9600);
    EXPECT_EQ(qm5610ctl::kLine.baud, 115200);
}

std::string format(const char *fmt, double a, double b = 0, double c = 0)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// The page's text with every run of white space one space.
std::string page(const char *name)
{
    std::ifstream in(std::string(QM_MAN_DIR) + "/" + name);
    std::stringstream words;
    std::string word, out;
    words << in.rdbuf();
    while (words >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

TEST(WireFigures, TheManPagesGiveTheWorkedOutFigures)
{
    const auto &slow = qm5810ctl::kLine;
    const auto &fast = qm5610ctl::kLine;
    const double switch_request = static_cast<double>(encoded_size(qm::proto::info_of(Command::UsbWrite).request_len));
    const double read_request = static_cast<double>(encoded_size(qm::proto::info_of(Command::UsbRead).request_len));
    const auto floor = [](const ctl::LineBudget &line, int switches, int reads) {
        return static_cast<double>(ctl::period_floor_ms(line, switches, reads));
    };
    const struct {
        const char *page;
        std::string figures;
    } cases[] = {
        {"qm5810ctl.1", format("The board's line runs at %.0f baud, ten bits a byte.", slow.baud)},
        {"qm5810ctl.1",
         format("A switch is a %.0f-byte request and a %.0f-byte answer, %.1f ms on the line;", switch_request,
                slow.switch_bytes - switch_request, ctl::wire_ms(slow.switch_bytes, slow.baud))},
        {"qm5810ctl.1", format("a status read a %.0f-byte request and an %.0f-byte answer, %.1f ms.", read_request,
                               slow.read_bytes - read_request, ctl::wire_ms(slow.read_bytes, slow.baud))},
        {"qm5810ctl.1", format("and %.0f ms for the board's turnaround: one output needs at least %.0f ms,",
                               slow.allowance_ms, floor(slow, 1, 1))},
        {"qm5810ctl.1", format("the twelve outputs %.0f ms, the twelve outputs and the eight GPIO lines %.0f ms.",
                               floor(slow, 12, 3), floor(slow, 20, 4))},
        {"qm5810ctl.1", format("at least %.0f ms for all four groups.", floor(slow, 0, 4))},
        {"qm5610ctl.1", format("The line runs at %.0f baud. A switch is a %.0f-byte request and a %.0f-byte answer,",
                               fast.baud, switch_request, fast.switch_bytes - switch_request)},
        {"qm5610ctl.1", format("%.1f ms on the line;", ctl::wire_ms(fast.switch_bytes, fast.baud))},
        {"qm5610ctl.1",
         format("and %.0f ms for the board's turnaround: %.0f ms for one channel, %.0f ms for all eight.",
                fast.allowance_ms, floor(fast, 1, 0), floor(fast, 8, 0))},
    };
    for (const auto &c : cases) {
        const std::string text = page(c.page);
        ASSERT_FALSE(text.empty()) << c.page;
        EXPECT_NE(text.find(c.figures), std::string::npos) << c.page << " does not say: " << c.figures;
    }
}

// The names the tools tell, as built from the boards' rows (docs/json.md shows one).
TEST(KnownNames, AreTheBoardsRows)
{
    EXPECT_EQ(qm5810ctl::known_names(), "usb1..usb7, vcc12-1..vcc12-3, vcc24-1, vcc24-2, gpio0..gpio7; groups usb, "
                                        "vcc12, vcc24, gpio, all (the twelve outputs)");
    EXPECT_EQ(qm5610ctl::known_names(), "usb1..usb8; groups usb, all");
}

} // namespace
