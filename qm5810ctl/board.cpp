// The QM5810 board through libQM5810's C operations, each one recorded.
#include "board.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "board_answer.h"
#include "failure.h"
#include "op_log.h"
#include "open_failure.h"
#include "plain_text.h"

namespace qm5810ctl {

namespace op = qm::qm5810::op;
using ctl::log_arguments;
using ctl::logged;

// The lookup runs on the first call only, and its result is kept for the whole run, a null one
// too. Callers pass the pointer on without calling it here.
qm::LinkStateOperation link_state()
{
    static const qm::LinkStateOperation found =
        qm::find_link_state(reinterpret_cast<void (*)()>(MC_API_INITPORT_5810), op::link_state);
    return found;
}

// An empty --device is a usage error, while an empty QM5810_DEVICE counts as not set and lets the
// search run.
std::string choose_device(const ctl::CommandLine &line)
{
    if (const auto device = line.value("device")) {
        if (device->empty())
            ctl::usage_error("--device: an empty path");
        return *device;
    }
    if (const char *env = std::getenv("QM5810_DEVICE"); env && *env)
        return env;
    // The time stamp is taken before the search, so the record bears the time at which it began.
    const std::string time = ctl::op_log().active() ? ctl::utc_stamp() : std::string();
    const ctl::Nanos start = ctl::monotonic_now();
    const char *found = search_USB_Device();
    // Copied at once: the library keeps the text in a buffer of its own.
    const std::string path = found ? found : "";
    // The search gives a pointer, not a result code, so 0 or -1 is made up for the record. It is
    // written before the check below, so that a search that found nothing is recorded too.
    if (ctl::op_log().active())
        ctl::op_log().record(time, op::search_device, "[]", found ? 0 : -1, ctl::monotonic_now() - start, path);
    if (path.empty())
        ctl::fail(ctl::ErrorKind::no_device, "no QM5810 device found: give --device PATH or set QM5810_DEVICE");
    return path;
}

// A version text, or nothing when the library says the read failed.
static std::optional<std::string> answered(const ctl::VersionText &version)
{
    // Only a negative result counts as a failure. An empty text with a result of 0 is still an
    // answer.
    if (version.result < 0)
        return std::nullopt;
    return version.text;
}

const ctl::Session &connect(const ctl::CommandLine &line)
{
    // With a session open, the command line is not looked at, so a later step of a batch stays on
    // the device that the first one opened.
    if (const auto &open = ctl::session())
        return *open;
    const std::string device = choose_device(line);
    // The link-state operation and the answer allowance are set before the port is opened, so both
    // are in place for the first exchange with the board.
    ctl::set_link_state_operation(link_state());
    ctl::apply_answer_allowance(line, "QM5810_ANSWER_MS", reinterpret_cast<void (*)()>(MC_API_INITPORT_5810),
                                op::answer_ms);
    const int opened =
        logged(op::init_port, log_arguments(device), [&] { return MC_API_INITPORT_5810(device.c_str()); });
    if (opened != qm::qm5810::kPortOpened)
        ctl::open_failed(device, opened);
    // The session is entered as soon as the port is open, before any version is read. If the board
    // then fails to answer, disconnect() still finds a session and closes the port.
    ctl::session() = ctl::Session{device, "", ""};
    const ctl::VersionText read = ctl::read_version_text(op::firmware_version, MC_FIRMWARE_VERSION);
    const auto firmware = answered(read);
    // The API version is asked for only after the firmware version was answered, so a silent board
    // costs one failed read, not two.
    const auto api = firmware ? answered(ctl::read_version_text(op::api_version, MC_API_VERSION)) : std::nullopt;
    ctl::op_log().set_board(device, firmware, api);
    if (!firmware) {
        // Each case ends in ctl::fail, which does not come back. The use of *firmware below rests
        // on that, so a new case must end the same way.
        switch (ctl::answerer(read.result, link_state())) {
        case ctl::Answerer::OtherBoard:
            ctl::fail(ctl::ErrorKind::wrong_board, "a QM5610 answers on " + device + ", not a QM5810");
        case ctl::Answerer::NotABoard:
            ctl::fail(ctl::ErrorKind::no_answer, "what answers on " + device + " is not a QM5810 board");
        case ctl::Answerer::Unknown:
            ctl::fail(ctl::ErrorKind::no_answer, "the board on " + device + " does not answer");
        }
    }
    ctl::session()->firmware = *firmware;
    // Only the firmware version is required; an API version that could not be read is kept as an
    // empty text.
    ctl::session()->api = api.value_or("");
    return *ctl::session();
}

// The session is what says that a port is open. It is cleared after the close, so a second call
// does nothing.
void disconnect()
{
    if (!ctl::session())
        return;
    close_port();
    ctl::session().reset();
}

void close_port()
{
    logged(op::close_port, "[]", [] { return MC_API_CLOSEPORT_5810(); });
}

int read_bank(const Bank &bank)
{
    return logged(bank.read_op, "[]", [&] { return bank.read(); });
}

void switch_output(const Output &output, int level)
{
    // The library's result goes to the record but not to the caller, who has to read the level
    // back.
    logged(output.bank->write_op, {output.target, level}, [&] { return output.bank->write(output.target, level); });
}

int store_default(const Output &output, int level)
{
    // The default is addressed by the output's status bit, while a switch is addressed by its
    // target. The bank must have a set_default; store() checks this before it comes here.
    const int index = qm::qm5810::status_bit(output.bank->board_bank, output.target);
    return logged(output.bank->default_op, {index, level}, [&] {
        return output.bank->set_default(static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(level));
    });
}

// A bank's place in a mask or array of banks: its board bank's.
static std::size_t place(const Bank &bank) { return static_cast<std::size_t>(bank.board_bank); }
// place() indexes arrays with one element per entry of kBanks, so both lists must have the same
// length.
static_assert(kBanks.size() == qm::qm5810::kBanks.size());

// The banks the outputs touch, bit place(bank) for each, from one pass over them.
static unsigned banks_of(std::span<const std::size_t> outputs)
{
    // A second output of the same bank sets the same bit again: two outputs of the bank at place 1
    // give 2, and banks_touched() counts one bank.
    unsigned banks = 0;
    for (std::size_t i : outputs)
        banks |= 1u << place(*kOutputs[i].bank);
    return banks;
}

static bool touches(unsigned banks, const Bank &bank) { return (banks >> place(bank)) & 1u; }

// The levels of the outputs from one status mask per bank they touch, which
// mask_of(k) gives for kBanks[k].
template <class MaskOf>
static std::vector<std::optional<int>> levels_from(std::span<const std::size_t> outputs, MaskOf &&mask_of)
{
    const unsigned banks = banks_of(outputs);
    // Two orders are in play: mask_of takes the position in kBanks, while the masks are stored by
    // place(). Banks that are not touched keep a 0 that no output looks up.
    std::array<int, kBanks.size()> masks{};
    for (std::size_t b = 0; b < kBanks.size(); ++b)
        if (touches(banks, *kBanks[b]))
            masks[place(*kBanks[b])] = mask_of(b);
    std::vector<std::optional<int>> levels(outputs.size());
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const Output &output = kOutputs[outputs[k]];
        const int mask = masks[place(*output.bank)];
        // The check has to come first: a failed read gives -1, in which every bit is set, so each
        // output of the bank would otherwise seem to be high. Those levels stay nullopt.
        if (!qm::read_failed(mask))
            levels[k] = qm::level_at(mask, output.bit);
    }
    return levels;
}

std::vector<std::optional<int>> read_levels(std::span<const std::size_t> outputs)
{
    return levels_from(outputs, [](std::size_t b) { return read_bank(*kBanks[b]); });
}

namespace {

using PostRead = std::int64_t (*)(int bank);
using TakeRead = int (*)(std::int64_t ticket, int wait);

struct LaterReads {
    PostRead post = nullptr;
    TakeRead take = nullptr;
};

const LaterReads &later_reads()
{
    // Looked up once. The casts give the found addresses their types, so PostRead and TakeRead
    // must match the library's functions exactly.
    static const LaterReads found = [] {
        const auto known = reinterpret_cast<void (*)()>(MC_API_INITPORT_5810);
        LaterReads reads{reinterpret_cast<PostRead>(qm::find_operation(known, op::post_read)),
                         reinterpret_cast<TakeRead>(qm::find_operation(known, op::take_read))};
        // Both, or the library is read as one that has neither.
        return reads.post && reads.take ? reads : LaterReads{};
    }();
    return found;
}

} // namespace

// Testing one pointer is enough, since later_reads() gives both or neither.
bool reads_later() { return later_reads().post != nullptr; }

ReadTickets post_levels(std::span<const std::size_t> outputs)
{
    ReadTickets tickets;
    // A std::array of integers starts out undefined, so the banks skipped below need their -1 from
    // here.
    tickets.fill(-1);
    const unsigned banks = banks_of(outputs);
    for (std::size_t b = 0; b < kBanks.size(); ++b) {
        if (!touches(banks, *kBanks[b]))
            continue;
        const int bank = static_cast<int>(kBanks[b]->board_bank);
        // The library gets the board's bank number, but the ticket is filed by the position in
        // kBanks, where take_levels() looks for it. Call this only when reads_later() is true, as
        // the pointer is null otherwise.
        tickets[b] = logged(op::post_read, {bank}, [&] { return later_reads().post(bank); });
    }
    return tickets;
}

std::vector<std::optional<int>> take_levels(std::span<const std::size_t> outputs, const ReadTickets &tickets)
{
    return levels_from(outputs, [&](std::size_t b) {
        const std::int64_t ticket = tickets[b];
        // With no ticket the library is not asked, and the bank counts as a failed read. The
        // outputs must therefore be those given to post_levels(): a bank added since would have -1
        // here and give nullopt.
        if (ticket <= 0)
            return qm::kFailedRead;
        return logged(op::take_read, {static_cast<long long>(ticket), 1},
                      [&] { return later_reads().take(ticket, 1); });
    });
}

int banks_touched(std::span<const std::size_t> outputs) { return std::popcount(banks_of(outputs)); }

} // namespace qm5810ctl
