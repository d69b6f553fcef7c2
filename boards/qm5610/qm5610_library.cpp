// libQM5610: the QM5610 board's C operations over our protocol at 115200 baud.
#include <cstdlib>
#include <string>

#include "board_link.h"
#include "qm5610_contract.h"

using qm::proto::Command;

namespace {

// Made at the first operation, apart, so that each operation's look at it is a test.
[[gnu::noinline]] qm::proto::BoardLink &made_board()
{
    static qm::proto::BoardLink link("libQM5610", qm::qm5610::kBaud, qm::proto::kBoardIdQM5610);
    return link;
}

qm::proto::BoardLink &board()
{
    static qm::proto::BoardLink &link = made_board();
    return link;
}

int set_channel(uint8_t channel, uint8_t level)
{
    const uint8_t args[2] = {channel, level};
    return board().call(Command::UsbChannelSet, args).ok() ? 0 : -1;
}

} // namespace

extern "C" {

// The utility offers fixed paths only; QM5610_DEVICE reaches any other device
// (an emulator's pseudo-terminal, say) from one of them, and says so once for
// each path it stands in for, not at every open. Any other path is opened as
// it is given.
int MC_API_INITPORT(const char *path)
{
    std::string target = path ? path : "";
    const char *redirect = std::getenv("QM5610_DEVICE");
    if (redirect && *redirect && qm::qm5610::offered_port(target)) {
        static std::string said;
        std::string line = std::string("QM5610_DEVICE is set: opening ") + redirect + " in place of " + target;
        if (target != redirect && line != said) {
            board().say(line);
            said = std::move(line);
        }
        target = redirect;
    }
    if (target.empty()) {
        board().close();
        board().say("no device path given");
        return -1;
    }
    if (!board().open(target))
        return -1;
    const qm::proto::Peer peer = board().identify();
    if (peer == qm::proto::Peer::Own)
        return board().fd();
    board().close();
    switch (peer) {
    case qm::proto::Peer::Other: return qm::kOtherBoard;
    case qm::proto::Peer::NotABoard: return qm::kNotABoard;
    default: return 0;
    }
}

int UART_FW_Version(char *buf) { return board().read_text(Command::FirmwareVersion, buf); }
int UART_API_Version(char *buf) { return board().read_text(Command::ApiVersion, buf); }

int USB_CH1_ON(void) { return set_channel(1, 1); }
int USB_CH2_ON(void) { return set_channel(2, 1); }
int USB_CH3_ON(void) { return set_channel(3, 1); }
int USB_CH4_ON(void) { return set_channel(4, 1); }
int USB_CH5_ON(void) { return set_channel(5, 1); }
int USB_CH6_ON(void) { return set_channel(6, 1); }
int USB_CH7_ON(void) { return set_channel(7, 1); }
int USB_CH8_ON(void) { return set_channel(8, 1); }

int USB_CH1_OFF(void) { return set_channel(1, 0); }
int USB_CH2_OFF(void) { return set_channel(2, 0); }
int USB_CH3_OFF(void) { return set_channel(3, 0); }
int USB_CH4_OFF(void) { return set_channel(4, 0); }
int USB_CH5_OFF(void) { return set_channel(5, 0); }
int USB_CH6_OFF(void) { return set_channel(6, 0); }
int USB_CH7_OFF(void) { return set_channel(7, 0); }
int USB_CH8_OFF(void) { return set_channel(8, 0); }

// 0 when there is no reading to give: no port, or no answer.
uint8_t Check_Near_Sensor(void)
{
    const auto answer = board().call(Command::NearSensor);
    return answer.ok() ? answer.payload[0] : 0;
}

int QM5610_LINK_STATE(qm_link_state *out) { return qm::proto::fill_link_state(board().report(), out); }
int QM5610_ANSWER_MS(int ms) { return board().set_answer_ms(ms) ? 0 : -1; }

} // extern "C"
