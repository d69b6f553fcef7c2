// The emulated QM5810 board and its state file.
#include "qm5810_board.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "stderr_line.h"

namespace qm::emu {

using proto::Command;
using proto::Refusal;
using qm5810::Bank;
using qm5810::bank_facts;

namespace {

// Emulates the board with one bit mask per bank. handle turns a command into a mask read, a bit
// change or a refusal, control moves GPIO lines from outside, and state prints the masks. Default
// levels are held apart from the live outputs: power_up loads them from the state file and copies
// them to the 12 V and 24 V outputs, while a later default command changes only the stored level
// and the file.
constexpr int outputs_of(Bank bank) { return bank_facts(bank).targets.count(); }

void set_bit(unsigned &mask, unsigned bit, bool on) { mask = on ? mask | (1u << bit) : mask & ~(1u << bit); }

// "010" → bits 0..n-1; false if the text is not n binary digits.
bool parse_bits(const std::string &s, int n, unsigned &mask)
{
    // Both checks come before mask is touched, so a refused text leaves it as it was. Digit i goes
    // to bit i, which makes the leftmost digit the lowest bit: "010" gives the mask 2.
    if (s.size() != static_cast<std::size_t>(n) || s.find_first_not_of("01") != std::string::npos)
        return false;
    mask = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        set_bit(mask, static_cast<unsigned>(i), s[i] == '1');
    return true;
}

void make_parents(const std::string &path)
{
    // Starting at 1 skips the root slash. "/a/b/f" makes /a, then /a/b, and leaves the last part
    // to the caller as the file. The mkdir results are not looked at, since a parent that exists
    // already also gives an error; a directory that is really lacking shows when the file is
    // opened.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0755);
}

} // namespace

Qm5810Board::Qm5810Board(std::string state_file) : state_file_(std::move(state_file))
{
    firmware = "QM5810 FW 1.0.0 (emu)";
    api = "QM5810 API 1.0.0 (emu)";
}

std::string Qm5810Board::default_state_file()
{
    // A relative XDG_STATE_HOME is passed over, as the XDG base directory rules ask, and HOME is
    // tried next.
    if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/qm5810-emulator/defaults";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/state/qm5810-emulator/defaults";
    return {};
}

void Qm5810Board::power_up()
{
    if (!state_file_.empty()) {
        std::ifstream in(state_file_);
        std::string word, first_bad;
        unsigned long bad = 0;
        // Each word stands alone, so a missing file or key leaves that default as it was, and a
        // key given twice takes its last valid value.
        while (in >> word) {
            const auto eq = word.find('=');
            const std::string key = word.substr(0, eq == std::string::npos ? word.size() : eq);
            const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
            unsigned mask = 0;
            // A known key with a bad value fails this test and the next, and so is counted as a
            // bad word; the default it names keeps its level.
            if (key == "vcc12_default" && parse_bits(value, outputs_of(Bank::Vcc12), mask))
                default12_ = mask;
            else if (key == "vcc24_default" && parse_bits(value, outputs_of(Bank::Vcc24), mask))
                default24_ = mask;
            else if (bad++ == 0)
                first_bad = word.substr(0, 40);
        }
        // A damaged file is said in one line, however much of it is damaged.
        if (bad > 0)
            say(program(), state_file_ + ": ignoring " + std::to_string(bad) + (bad == 1 ? " word" : " words") +
                               " that are not a stored level (the first: \"" + first_bad + "\")");
    }
    // The copy is made with or without a state file, so the outputs start at the defaults either
    // way.
    vcc12_ = default12_;
    vcc24_ = default24_;
}

// Written aside and renamed over, so a crash never leaves half a file.
bool Qm5810Board::store_defaults() const
{
    // Without a file there is nothing to write, and success lets the caller keep the new level in
    // memory.
    if (state_file_.empty())
        return true;
    make_parents(state_file_);
    // The temporary file sits beside the real one because rename replaces a file in one step only
    // within a filesystem. The process id keeps two emulators that share a state file from writing
    // the same temporary.
    const std::string temp = state_file_ + ".new" + std::to_string(::getpid());
    {
        // The block around the stream closes it before the rename.
        std::ofstream out(temp, std::ios::trunc);
        out << "vcc12_default=" << bits(default12_, outputs_of(Bank::Vcc12))
            << " vcc24_default=" << bits(default24_, outputs_of(Bank::Vcc24)) << "\n";
        // The flush brings out a write error while it can still be reported; the destructor would
        // drop it. A failed open ends here too, as the stream stays in its failed state.
        if (!out.flush()) {
            say(program(), "cannot write " + temp);
            ::unlink(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), state_file_.c_str()) != 0) {
        say(program(), "cannot write " + state_file_ + ": " + std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool Qm5810Board::supports(Command command) const
{
    switch (command) {
    case Command::UsbChannelSet:
    case Command::NearSensor: return false;
    default: return true;
    }
}

Reply Qm5810Board::handle(Command command, const proto::Bytes &args, std::string &log_entry)
{
    // A missing argument counts as 0, and any non-zero second byte means on.
    const unsigned a = args.size() > 0 ? args[0] : 0;
    const bool level = args.size() > 1 && args[1] != 0;
    auto byte = [](unsigned v) { return proto::Bytes{static_cast<uint8_t>(v)}; };
    auto named = [&](std::string_view name) {
        log_entry = name;
        for (uint8_t b : args)
            log_entry += " " + std::to_string(b);
    };
    auto read = [&](Bank bank, unsigned mask) {
        named(bank_facts(bank).read_op);
        return answer(command, byte(mask));
    };
    // A switch target the board has: set its bit, else refuse.
    auto set_output = [&](Bank bank, unsigned &mask) {
        named(bank_facts(bank).write_op);
        // The target is checked before status_bit turns it into a bit position, so only a target
        // of this bank reaches the shift in set_bit.
        if (!bank_facts(bank).targets.contains(static_cast<int>(a)))
            return refuse(command, Refusal::BadArgument);
        set_bit(mask, static_cast<unsigned>(qm5810::status_bit(bank, static_cast<int>(a))), level);
        return answer(command);
    };
    auto store = [&](Bank bank, unsigned &defaults) {
        named(bank_facts(bank).default_op);
        // Here the argument is the bit position itself, so it must be below the bank's number of
        // outputs.
        if (static_cast<int>(a) >= outputs_of(bank))
            return refuse(command, Refusal::BadArgument);
        const unsigned before = defaults;
        set_bit(defaults, a, level);
        if (!store_defaults()) {
            // The old mask is put back so that memory does not claim a level that was refused and
            // not stored.
            defaults = before;
            return refuse(command, Refusal::StoreFailed);
        }
        return answer(command);
    };
    switch (command) {
    case Command::Hello: named("HELLO"); return answer(command, byte(proto::kBoardIdQM5810));
    case Command::FirmwareVersion: named(qm5810::op::firmware_version); return text(command, firmware);
    case Command::ApiVersion: named(qm5810::op::api_version); return text(command, api);
    case Command::UsbRead: return read(Bank::Usb, usb_);
    case Command::UsbWrite: return set_output(Bank::Usb, usb_);
    case Command::Vcc12Read: return read(Bank::Vcc12, vcc12_);
    case Command::Vcc12Write: return set_output(Bank::Vcc12, vcc12_);
    case Command::Vcc12Default: return store(Bank::Vcc12, default12_);
    case Command::Vcc24Read: return read(Bank::Vcc24, vcc24_);
    case Command::Vcc24Write: return set_output(Bank::Vcc24, vcc24_);
    case Command::Vcc24Default: return store(Bank::Vcc24, default24_);
    case Command::GpioRead: return read(Bank::Gpio, gpio_);
    case Command::GpioReadLine:
        named(qm5810::op::gpio_single_read);
        if (!bank_facts(Bank::Gpio).targets.contains(static_cast<int>(a)))
            return refuse(command, Refusal::BadArgument);
        return answer(command, byte((gpio_ >> qm5810::status_bit(Bank::Gpio, static_cast<int>(a))) & 1u));
    case Command::GpioWrite: return set_output(Bank::Gpio, gpio_);
    default: return refuse(command, Refusal::UnknownCommand);
    }
}

bool Qm5810Board::control(const std::vector<std::string> &words, std::string &error)
{
    // False means the word is not one this board takes. A misused gpio command gives true with
    // error set, so the caller must look at both. words must hold at least one entry.
    if (words[0] != "gpio")
        return false;
    if (words.size() != 3 || words[1].size() != 1 || words[1][0] < '0' || words[1][0] > '7' ||
        (words[2] != "0" && words[2] != "1")) {
        error = "usage: gpio LINE(0..7) 0|1";
        return true;
    }
    // This sets the same mask that GpioRead and GpioWrite use, so a line moved from outside shows
    // in the next read.
    set_bit(gpio_, static_cast<unsigned>(words[1][0] - '0'), words[2] == "1");
    return true;
}

std::string Qm5810Board::state() const
{
    return "usb=" + bits(usb_, outputs_of(Bank::Usb)) + " vcc12=" + bits(vcc12_, outputs_of(Bank::Vcc12)) +
           " vcc24=" + bits(vcc24_, outputs_of(Bank::Vcc24)) +
           " vcc12_default=" + bits(default12_, outputs_of(Bank::Vcc12)) +
           " vcc24_default=" + bits(default24_, outputs_of(Bank::Vcc24)) +
           " gpio=" + bits(gpio_, outputs_of(Bank::Gpio));
}

} // namespace qm::emu
