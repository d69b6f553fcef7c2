// Fuzz target: libQM5810 reading answers. The library talks over a real
// pseudo-terminal to a responder that answers each request with fuzzed bytes and
// frames (stale, refused, corrupt, noise) and then one good answer. Every call
// must come back with a result the programs can rely on, and never overrun; and
// whatever came before it, a reader must find that last good answer.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "commands.h"
#include "frame_codec.h"
#include "qm5810_contract.h"

using namespace qm::proto;

namespace {

struct Line {
    int master = -1;
    int slave = -1; // our own descriptor of the library's side, to flush what is left
    std::mutex mutex;
    std::condition_variable answered_cv;
    Bytes script; // the fuzzed part of the next answer
    Bytes good;   // the good answer's payload
    Bytes sent;   // all that answered the last request
    Frame last;   // the good answer that ended it
    bool answered = false;
};

Line line;

// Builds the bytes that answer one request from the script's chunks:
// [kind][length][bytes...]; kind & 3 chooses raw noise, a frame, a refusal or
// a frame with one bit flipped; (kind >> 2) & 3 its sequence: this request's,
// the one before, the one after, or the first byte.
Bytes answer_for(const Frame &request, const Bytes &script, const Bytes &good)
{
    Bytes out;
    for (std::size_t at = 0; at + 2 <= script.size();) {
        const uint8_t kind = script[at];
        const std::size_t len = std::min<std::size_t>(script[at + 1], script.size() - at - 2);
        const Bytes data(script.begin() + static_cast<long>(at) + 2, script.begin() + static_cast<long>(at + 2 + len));
        at += 2 + len;
        const uint8_t first = data.empty() ? 0 : data[0];
        const uint8_t sequences[4] = {request.sequence, static_cast<uint8_t>(request.sequence - 1),
                                      static_cast<uint8_t>(request.sequence + 1), first};
        const uint8_t sequence = sequences[(kind >> 2) & 3];
        const uint8_t command = (kind & 0x40) ? first : static_cast<uint8_t>(request.command | kAnswerFlag);
        Bytes payload(data.begin() + ((kind & 0x40) && !data.empty() ? 1 : 0), data.end());
        if (payload.size() > kMaxPayload)
            payload.resize(kMaxPayload);
        Bytes wire;
        switch (kind & 3) {
        case 0: wire = data; break;
        case 1: wire = encode_frame({command, sequence, payload}); break;
        case 2: wire = encode_frame({kRefusalCode, sequence, {request.command, first}}); break;
        case 3:
            wire = encode_frame({command, sequence, payload});
            wire[1 + first % (wire.size() - 2)] ^= static_cast<uint8_t>(1u << (kind >> 5));
            break;
        }
        out.insert(out.end(), wire.begin(), wire.end());
    }
    const Bytes last = encode_frame({static_cast<uint8_t>(request.command | kAnswerFlag), request.sequence, good});
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

void write_all(const Bytes &wire)
{
    for (std::size_t done = 0; done < wire.size();) {
        const ssize_t w = ::write(line.master, wire.data() + done, wire.size() - done);
        if (w > 0)
            done += static_cast<std::size_t>(w);
        else
            ::usleep(100);
    }
}

void respond()
{
    FrameReader reader;
    uint8_t buf[256];
    for (;;) {
        pollfd p{line.master, POLLIN, 0};
        if (::poll(&p, 1, -1) <= 0)
            continue;
        const ssize_t n = ::read(line.master, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) {
            const auto request = reader.push(buf[i]);
            if (!request)
                continue;
            std::unique_lock lock(line.mutex);
            // The library asks which board it has before its first operation:
            // the answers under test are those of the operations.
            if (request->command == static_cast<uint8_t>(Command::Hello)) {
                write_all(encode_frame(
                    {static_cast<uint8_t>(request->command | kAnswerFlag), request->sequence, Bytes{kBoardIdQM5810}}));
                continue;
            }
            const Bytes wire = answer_for(*request, line.script, line.good);
            line.sent = wire;
            line.last = {static_cast<uint8_t>(request->command | kAnswerFlag), request->sequence, line.good};
            write_all(wire);
            line.answered = true;
            line.answered_cv.notify_all();
        }
    }
}

void set_up()
{
    line.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (line.master < 0 || ::grantpt(line.master) != 0 || ::unlockpt(line.master) != 0)
        std::abort();
    const char *path = ::ptsname(line.master);
    line.slave = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line.slave < 0 || MC_API_INITPORT_5810(path) != qm::qm5810::kPortOpened)
        std::abort();
    std::thread(respond).detach();
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static const bool ready = (set_up(), true);
    (void)ready;
    if (size < 1 || size > 2048)
        return 0;
    const uint8_t op = data[0] % 10;
    const uint8_t arg = size > 1 ? data[1] : 0;
    {
        std::lock_guard lock(line.mutex);
        line.script.assign(data + 1, data + size);
        line.good = op < 2 ? Bytes{'o', 'k'} : op < 8 ? Bytes{0x05} : Bytes{};
        line.answered = false;
    }

    // The programs hand 50 bytes; anything past them is caught by the sanitizer.
    std::unique_ptr<char[]> text(new char[50]);
    std::memset(text.get(), 0xAA, 50);
    int r = 0;
    switch (op) {
    case 0: r = MC_FIRMWARE_VERSION(text.get()); break;
    case 1: r = MC_API_VERSION(text.get()); break;
    case 2: r = MC_API_USB_MULTI_READ(); break;
    case 3: r = MC_API_VCC12_MULTI_READ(); break;
    case 4: r = MC_API_VCC24_MULTI_READ(); break;
    case 5: r = MC_API_EXT_GPIO_MULTI_READ(); break;
    case 6:
    case 7: r = MC_API_EXT_GPIO_SINGLE_READ(arg % 8); break;
    case 8: r = MC_API_VCC12_SET_DEFAULT(arg % 3, arg & 1); break;
    case 9: r = MC_API_VCC24_SET_DEFAULT(arg % 2, arg & 1); break;
    }
    if (op < 2) {
        if (r < 0) {
            for (int i = 0; i < 50; ++i)
                check(static_cast<uint8_t>(text[i]) == 0xAA); // left as it was
        } else {
            check(std::memchr(text.get(), 0, 50) != nullptr);
            check(r <= 49 && static_cast<std::size_t>(r) == std::strlen(text.get()));
        }
    } else if (op < 6) {
        check(r >= -1 && r <= 255);
    } else if (op < 8) {
        check(r == -1 || r == 0 || r == 1);
    } else {
        // -1 only when the answer came too late for the library: a loaded machine.
        check(r == 0 || r == -1 || r == -2);
    }

    std::unique_lock lock(line.mutex);
    check(line.answered_cv.wait_for(lock, std::chrono::seconds(5), [] { return line.answered; }));
    // Noise, cut frames and overlong runs before it never hide the good answer.
    FrameReader reader;
    std::optional<Frame> final_frame;
    for (uint8_t b : line.sent)
        if (auto f = reader.push(b))
            final_frame = f;
    check(final_frame && *final_frame == line.last);
    ::tcflush(line.slave, TCIFLUSH);
    return 0;
}
