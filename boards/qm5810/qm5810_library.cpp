// libQM5810: the QM5810 board's C operations over our protocol at 9600 baud.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "board_link.h"
#include "device_search.h"
#include "qm5810_contract.h"

using qm::proto::Command;
using qm::qm5810::Bank;

namespace {

// Made at the first operation, apart, so that each operation's look at it is a test.
[[gnu::noinline]] qm::proto::BoardLink &made_board()
{
    static qm::proto::BoardLink link("libQM5810", qm::qm5810::kBaud, qm::proto::kBoardIdQM5810);
    return link;
}

qm::proto::BoardLink &board()
{
    static qm::proto::BoardLink &link = made_board();
    return link;
}

int read_mask(Command command)
{
    const auto answer = board().call(command);
    return answer.ok() ? answer.payload[0] : qm::kFailedRead;
}

// Targets outside a byte cannot be meant; they fail without troubling the board.
// At 9600 baud an exchange costs 17 ms that the caller would spend waiting, and
// the tool ignores the result: a target the board has is switched without
// waiting (its answer is checked before the next exchange). A target it lacks
// is refused, and that is waited for, so the caller still hears of it.
int write_level(Bank bank, Command command, int target, int level)
{
    if (target < 0 || target > 255)
        return -1;
    const uint8_t args[2] = {static_cast<uint8_t>(target), static_cast<uint8_t>(level != 0)};
    if (qm::qm5810::bank_facts(bank).targets.contains(target))
        return board().post(command, args) ? 0 : -1;
    return board().call(command, args).ok() ? 0 : -1;
}

// Each bank's status read, in the order of qm::qm5810::Bank.
constexpr Command kReadOf[] = {Command::UsbRead, Command::Vcc12Read, Command::Vcc24Read, Command::GpioRead};
static_assert(std::size(kReadOf) == qm::qm5810::kBanks.size());

int set_default(Command command, uint8_t index, uint8_t level)
{
    const uint8_t args[2] = {index, static_cast<uint8_t>(level != 0)};
    const auto answer = board().call(command, args);
    switch (answer.outcome) {
    case qm::proto::Outcome::Ok: return 0;
    case qm::proto::Outcome::Refused: return -2;
    default: return -1;
    }
}

} // namespace

extern "C" {

char *search_USB_Device(void)
{
    static char found[qm::qm5810::kMaxDevicePath + 1];
    std::string note;
    const std::string path = qm::qm5810::find_device(std::getenv("QM5810_DEVICE"), {}, note);
    if (!note.empty())
        board().say(note);
    std::memset(found, 0, sizeof found);
    std::memcpy(found, path.data(), path.size());
    return found;
}

int MC_API_INITPORT_5810(const char *path)
{
    if (!path || !*path) {
        board().close();
        board().say("no device path given");
        return -1;
    }
    return board().open(path) ? qm::qm5810::kPortOpened : -1;
}

int MC_API_CLOSEPORT_5810(void)
{
    board().close();
    return 0;
}

// A device that holds no QM5810 is told apart from one that does not answer,
// for the programs that know our library (they find QM5810_LINK_STATE).
int MC_FIRMWARE_VERSION(char *buf)
{
    const int length = board().read_text(Command::FirmwareVersion, buf);
    if (length >= 0)
        return length;
    switch (board().peer()) {
    case qm::proto::Peer::Other: return qm::kOtherBoard;
    case qm::proto::Peer::NotABoard: return qm::kNotABoard;
    default: return -1;
    }
}
int MC_API_VERSION(char *buf) { return board().read_text(Command::ApiVersion, buf); }

int MC_API_USB_MULTI_READ(void) { return read_mask(Command::UsbRead); }
int MC_API_USB_SINGLE_WRITE(uint8_t port, int level) { return write_level(Bank::Usb, Command::UsbWrite, port, level); }

int MC_API_VCC12_MULTI_READ(void) { return read_mask(Command::Vcc12Read); }
int MC_API_VCC12_SINGLE_WRITE(int output, int level)
{
    return write_level(Bank::Vcc12, Command::Vcc12Write, output, level);
}
int MC_API_VCC12_SET_DEFAULT(uint8_t index, uint8_t level) { return set_default(Command::Vcc12Default, index, level); }

int MC_API_VCC24_MULTI_READ(void) { return read_mask(Command::Vcc24Read); }
int MC_API_VCC24_SINGLE_WRITE(int output, int level)
{
    return write_level(Bank::Vcc24, Command::Vcc24Write, output, level);
}
int MC_API_VCC24_SET_DEFAULT(uint8_t index, uint8_t level) { return set_default(Command::Vcc24Default, index, level); }

int MC_API_EXT_GPIO_MULTI_READ(void) { return read_mask(Command::GpioRead); }

int MC_API_EXT_GPIO_SINGLE_READ(int line)
{
    if (line < 0 || line > 255)
        return -1;
    const uint8_t args[1] = {static_cast<uint8_t>(line)};
    const auto answer = board().call(Command::GpioReadLine, args);
    return answer.ok() ? (answer.payload[0] != 0 ? 1 : 0) : -1;
}

int MC_API_EXT_GPIO_SINGLE_WRITE(int line, int level)
{
    return write_level(Bank::Gpio, Command::GpioWrite, line, level);
}

int QM5810_LINK_STATE(qm_link_state *out) { return qm::proto::fill_link_state(board().report(), out); }
int QM5810_ANSWER_MS(int ms) { return board().set_answer_ms(ms) ? 0 : -1; }

int64_t QM5810_POST_READ(int bank)
{
    if (bank < 0 || static_cast<std::size_t>(bank) >= std::size(kReadOf))
        return -1;
    const auto ticket = board().post_kept(kReadOf[bank]);
    return ticket ? static_cast<int64_t>(ticket->number) : -1;
}

int QM5810_TAKE_READ(int64_t ticket, int wait)
{
    if (ticket <= 0)
        return qm::kFailedRead;
    const auto answer = board().take(qm::proto::Ticket{static_cast<std::uint64_t>(ticket)}, wait != 0);
    if (!answer)
        return qm::qm5810::kReadNotIn;
    return answer->ok() ? answer->payload[0] : qm::kFailedRead;
}

} // extern "C"
