// The frames qm5810ctl blink writes in one period, for the reference writer:
// each named output's single write, then one status read per bank touched.
// Prints the answer bytes a period brings back, then one line for the periods
// that switch high and one for those that switch low: each frame in hex, one
// word each, as the tool writes each frame at once.
// With --exchanges it prints, as JSON, what the benchmarks need to work out
// wire time from a --log record: the line rate, bits a byte, a frame's bytes
// beyond its payload, the bytes of each bank operation's exchange, and the
// longest a switch waits for its answer.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board_link.h"
#include "commands.h"
#include "frame_codec.h"
#include "qm5810_contract.h"
#include "serial_line.h"

using namespace qm;

namespace {

const proto::CommandInfo *command_named(const std::string &name)
{
    for (const auto &info : proto::kCommands)
        if (info.name == name)
            return &info;
    return nullptr;
}

// USB_WRITE, VCC12_READ, ...: the bank's name and what is done.
const proto::CommandInfo *bank_command(qm5810::Bank bank, const char *what)
{
    std::string name(qm5810::bank_facts(bank).name);
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return command_named(name + what);
}

int print_exchanges()
{
    std::printf("{\"baud\": %u, \"bits_per_byte\": %u, \"frame_bytes\": %zu, \"exchange_bytes\": {", qm5810::kBaud,
                serial::kBitsPerByte, proto::encoded_size(0));
    const char *comma = "";
    for (const auto &bank : qm5810::kBanks)
        for (const auto &[op, what] : {std::pair{bank.write_op, "_WRITE"}, std::pair{bank.read_op, "_READ"}}) {
            std::printf("%s\"%.*s\": %zu", comma, static_cast<int>(op.size()), op.data(),
                        proto::exchange_bytes(bank_command(bank.bank, what)->command));
            comma = ", ";
        }
    std::printf("}, \"switch_answer_wait_ms\": %.2f}\n",
                static_cast<double>(proto::answer_wait(proto::Command::UsbWrite, qm5810::kBaud).count()) / 1000.0);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--exchanges")
        return print_exchanges();
    std::vector<const qm5810::Row *> rows;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        for (const auto &row : qm5810::kRows)
            if (name == row.name || (name == "all" && row.bank != qm5810::Bank::Gpio))
                rows.push_back(&row);
    }
    if (rows.empty()) {
        std::fprintf(stderr, "usage: reference_frames OUTPUT... (as qm5810ctl blink names them, or all)\n");
        return 2;
    }
    uint8_t sequence = 0;
    std::size_t answers = 0;
    std::string lines[2];
    for (int level = 1; level >= 0; --level) {
        std::string &line = lines[1 - level];
        const auto add = [&](const proto::CommandInfo &info, proto::Bytes args) {
            const proto::Bytes frame = proto::encode_frame({info.command_code(), ++sequence, std::move(args)});
            for (const uint8_t b : frame) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", b);
                line += hex;
            }
            line += ' ';
            if (level == 1)
                answers += proto::encoded_size(proto::answer_max_len(info.answer));
        };
        for (const auto *row : rows)
            add(*bank_command(row->bank, "_WRITE"), {static_cast<uint8_t>(row->target), static_cast<uint8_t>(level)});
        for (const auto &bank : qm5810::kBanks)
            for (const auto *row : rows)
                if (row->bank == bank.bank) {
                    add(*bank_command(bank.bank, "_READ"), {});
                    break;
                }
    }
    std::printf("%zu\n%s\n%s\n", answers, lines[0].c_str(), lines[1].c_str());
    return 0;
}
