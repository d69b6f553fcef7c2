// Fuzz target: the emulators reading requests. Fuzzed bytes go through the
// frame reader the emulators use and every good frame to a board model, the way
// the emulator's event loop hands it on; each line of the same bytes is tried as
// one of the board's control lines. Every answer must be one the libraries can read.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "frame_codec.h"
#include "qm5610_board.h"
#include "qm5810_board.h"

using namespace qm::proto;

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

// What a library's reader makes of the bytes: the frames, in order.
std::vector<Frame> read_back(const Bytes &wire)
{
    FrameReader reader;
    std::vector<Frame> frames;
    for (uint8_t b : wire)
        if (auto f = reader.push(b))
            frames.push_back(*f);
    return frames;
}

void answer(qm::emu::BoardModel &board, const Frame &request)
{
    check(request.payload.size() <= kMaxPayload);
    check(read_back(encode_frame(request)) == std::vector<Frame>{request});

    const CommandInfo *info = find_command(request.command);
    qm::emu::Reply reply;
    std::string entry;
    if (!info || !board.supports(info->command)) {
        reply = {kRefusalCode, {request.command, static_cast<uint8_t>(Refusal::UnknownCommand)}};
    } else if (request.payload.size() != info->request_len) {
        reply = {kRefusalCode, {request.command, static_cast<uint8_t>(Refusal::BadLength)}};
    } else {
        reply = board.handle(info->command, request.payload, entry);
        check(!entry.empty()); // every request the board understands is logged
        if (reply.command == kRefusalCode) {
            check(reply.payload.size() == 2 && reply.payload[0] == request.command);
        } else {
            check(reply.command == answer_code(info->command));
            const std::size_t most = answer_max_len(info->answer);
            check(info->answer == AnswerKind::Text ? reply.payload.size() <= most : reply.payload.size() == most);
        }
    }
    const Frame sent{reply.command, request.sequence, reply.payload};
    check(read_back(encode_frame(sent)) == std::vector<Frame>{sent});
    check(board.state().starts_with("usb="));
}

void control_lines(qm::emu::BoardModel &board, const std::string &text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        std::string error;
        if (!words.empty())
            (void)board.control(words, error);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    qm::emu::Qm5810Board qm5810(""); // "": the stored defaults stay in memory
    qm::emu::Qm5610Board qm5610;
    qm::emu::BoardModel &board = data[0] & 1 ? static_cast<qm::emu::BoardModel &>(qm5610) : qm5810;
    // A version text is whatever the technician set, at most 49 bytes.
    const std::size_t text_len = data[1] % (kMaxText + 1) < size - 2 ? data[1] % (kMaxText + 1) : size - 2;
    board.firmware.assign(reinterpret_cast<const char *>(data + 2), text_len);
    board.api = board.firmware;

    const Bytes stream(data + 2, data + size);
    FrameReader reader;
    for (uint8_t b : stream)
        if (auto request = reader.push(b))
            answer(board, *request);
    control_lines(board, std::string(stream.begin(), stream.end()));
    return 0;
}
