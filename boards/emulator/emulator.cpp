// The emulator's event loop: requests from the pseudo-terminal, control lines
// from standard input, answers paced at the board's line rate without ever
// blocking the loop, so requests are heard while an answer goes out.
#include "emulator.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <getopt.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "listen_port.h"
#include "pty_port.h"
#include "qm_version.h"
#include "serial_line.h"
#include "stderr_line.h"

namespace qm::emu {

namespace {

// Values of the long options that have no short form.
enum LongOnly {
    kStateFile = 256,
    kNoState,
    kInstant,
    kChunk,
    kLog,
    kLink,
    kListen,
    kFirmware,
    kApi,
    kExitOnEof,
    kVersion,
    kSensorDrift
};

void usage(const Program &program)
{
    std::printf("usage: %s [options]\n"
                "A %s board behind a pseudo-terminal; its path is printed first.\n"
                "  --instant          answer at once instead of at the line's real rate\n"
                "  --chunk MS         hand answers over every MS ms (1-%u), as a USB adapter does\n"
                "  --log FILE         log every request, one line each\n"
                "  --link PATH        keep a symbolic link PATH to the pseudo-terminal\n"
                "  --listen [ADDRESS:]PORT\n"
                "                     serve the board on a raw TCP port instead (on 127.0.0.1\n"
                "                     unless ADDRESS is given; PORT 0: any free one), one client\n"
                "                     at a time; tcp://ADDRESS:PORT is printed first\n"
                "  --fw TEXT          firmware version text (at most %zu characters)\n"
                "  --api TEXT         API version text (at most %zu characters)\n"
                "  --exit-on-eof      exit when standard input ends (else keep running)\n",
                program.name, program.board, kMaxChunkMs, proto::kMaxText, proto::kMaxText);
    if (program.keeps_state)
        std::printf("  --state FILE       where the stored default levels live (default %s)\n"
                    "  --no-state         keep the default levels in memory only\n",
                    program.default_state_file.empty() ? "none: HOME is not set" : program.default_state_file.c_str());
    if (program.steady_sensor)
        std::printf("  --sensor-drift     let the sensor wander between 28 and 228 (else it reads %u)\n",
                    *program.steady_sensor);
    std::printf("  -h, --help         show this help and exit\n"
                "      --version      show the version and exit\n");
}

bool parse_count(const std::string &s, int &out)
{
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoi(s);
    return true;
}

} // namespace

int parse_options(int argc, char **argv, const Program &program, Options &options)
{
    const bool has_state = program.keeps_state;
    const option common[] = {{"instant", no_argument, nullptr, kInstant},
                             {"chunk", required_argument, nullptr, kChunk},
                             {"log", required_argument, nullptr, kLog},
                             {"link", required_argument, nullptr, kLink},
                             {"listen", required_argument, nullptr, kListen},
                             {"fw", required_argument, nullptr, kFirmware},
                             {"api", required_argument, nullptr, kApi},
                             {"exit-on-eof", no_argument, nullptr, kExitOnEof},
                             {"help", no_argument, nullptr, 'h'},
                             {"version", no_argument, nullptr, kVersion},
                             {"state", required_argument, nullptr, kStateFile},
                             {"no-state", no_argument, nullptr, kNoState},
                             {"sensor-drift", no_argument, nullptr, kSensorDrift},
                             {nullptr, 0, nullptr, 0}};
    // Each board's table leaves out the options of what it does not have.
    option table[std::size(common)];
    std::size_t n = 0;
    for (const option &o : common)
        if (o.name == nullptr || ((has_state || (o.val != kStateFile && o.val != kNoState)) &&
                                  (program.steady_sensor || o.val != kSensorDrift)))
            table[n++] = o;
    auto bad = [&](const std::string &text) {
        say(program.name, text);
        say(program.name, std::string("try '") + program.name + " --help' for the options");
        return 2;
    };
    options.state_file = program.default_state_file;
    opterr = 0; // our own messages, named after the program
    optind = 1;
    for (;;) {
        const int c = ::getopt_long(argc, argv, ":h", table, nullptr);
        if (c == -1)
            break;
        const std::string value = optarg ? optarg : "";
        switch (c) {
        case kInstant: options.instant = true; break;
        case kChunk: {
            int ms = 0;
            if (!parse_count(value, ms) || ms < 1 || ms > static_cast<int>(kMaxChunkMs))
                return bad("--chunk takes a whole number of milliseconds from 1 to " + std::to_string(kMaxChunkMs) +
                           ", not '" + value + "'");
            options.chunk_ms = static_cast<unsigned>(ms);
            break;
        }
        case kExitOnEof: options.exit_on_eof = true; break;
        case kLog: options.log = value; break;
        case kLink: options.link = value; break;
        case kListen: {
            ListenPort port;
            std::string why;
            if (!port.configure(value, why))
                return bad(why);
            options.listen = value;
            break;
        }
        case kStateFile: options.state_file = value; break;
        case kNoState: options.state_file.clear(); break;
        case kSensorDrift: options.sensor_drift = true; break;
        case kFirmware:
        case kApi:
            if (value.size() > proto::kMaxText)
                return bad(std::string(c == kFirmware ? "--fw" : "--api") + " text is longer than " +
                           std::to_string(proto::kMaxText) + " characters");
            (c == kFirmware ? options.firmware : options.api) = value;
            break;
        case 'h': usage(program); return 0;
        case kVersion: std::fputs(qm::version_text(program.name).c_str(), stdout); return 0;
        case ':': return bad(std::string("option ") + argv[optind - 1] + " needs a value");
        default:
            // optopt names a short option; a long one (or a value given to one that
            // takes none) is the argument just passed over.
            if (optopt > 0 && optopt < 256)
                return bad(std::string("unknown option: -") + static_cast<char>(optopt));
            return bad(std::string("unknown option or value: ") + argv[optind - 1]);
        }
    }
    if (optind < argc)
        return bad(std::string("unexpected argument: ") + argv[optind]);
    if (!options.listen.empty() && !options.link.empty())
        return bad("--link names a pseudo-terminal, which --listen has none of: give one of them");
    return -1;
}

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// Noise with a delimiter in the middle, so both kinds of leftover get exercised.
constexpr uint8_t kGarbage[] = {0xA5, 0x5A, 0x13, 0x37, 0x00, 0xFF, 0x81, 0x02, 0x7E, 0x99, 0xC3, 0x42};

// Longest control line taken; echoed text is cut shorter still.
constexpr std::size_t kMaxControlLine = 4096;
constexpr std::size_t kMaxEcho = 60;

std::string cut(const std::string &text)
{
    return text.size() <= kMaxEcho ? text
                                   : text.substr(0, kMaxEcho) + "... (" + std::to_string(text.size()) + " bytes)";
}

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

class Emulator {
public:
    Emulator(BoardModel &board, const Options &options)
        : board_(board), options_(options), start_(Clock::now()),
          byte_time_(std::chrono::nanoseconds(1'000'000'000LL * serial::kBitsPerByte / board.baud()))
    {
        std::string why; // checked with the options
        if (listening_)
            net_.configure(options_.listen, why);
    }

    int run();

private:
    bool open_pty();
    bool port_open() const { return listening_ ? net_.is_open() : pty_.is_open(); }
    // Where requests come from and answers go: the pseudo-terminal, or the
    // client while one is connected; -1 when there is none.
    int line_fd() const { return !port_open() ? -1 : listening_ ? net_.client() : pty_.master(); }
    void client_left();
    bool update_link();
    void remove_link();
    void read_requests();
    void read_controls();
    void control(const std::string &line);
    void answer(const proto::Frame &request, Clock::time_point read_at);
    // Queues bytes to leave from `from` on, after whatever is queued already.
    void send(const proto::Bytes &bytes, Clock::time_point from);
    // Writes the queued bytes that are due; gives when the next one is.
    std::optional<Clock::time_point> write_due();
    // When a byte that is due at `due` reaches the pseudo-terminal.
    Clock::time_point handed_over(Clock::time_point due) const;
    void drop_output();
    void log_entry(Clock::time_point at, const std::string &entry);
    // Writes the overrun under way, if any, to the log as one entry.
    void log_overrun();
    void complain(const std::string &text) const { say(board_.program(), text); }

    BoardModel &board_;
    const Options &options_;
    const Clock::time_point start_;
    const std::chrono::nanoseconds byte_time_;
    PtyPort pty_;
    const bool listening_ = !options_.listen.empty();
    ListenPort net_;
    proto::FrameReader reader_;
    std::unique_ptr<FILE, FileCloser> log_;
    std::string input_;
    bool skipping_ = false; // in a control line too long to take
    unsigned long overrun_ = 0;
    unsigned long overrun_run_ = 0; // bytes lost in the overrun under way
    Clock::time_point overrun_at_{};
    bool stdin_open_ = true;
    bool quit_ = false;
    bool silent_ = false;
    int drop_ = 0;
    int corrupt_ = 0;
    // A real line carries one byte per byte time in each direction: requests
    // sent back to back arrive one after another, answers leave one after another.
    Clock::time_point rx_free_{};
    Clock::time_point tx_free_{};
    struct Outgoing {
        uint8_t byte;
        Clock::time_point due;
    };
    std::deque<Outgoing> output_;
    Clock::time_point stuck_since_{};
};

bool Emulator::open_pty()
{
    std::string why;
    if (listening_) {
        if (!net_.open(why)) {
            complain(why);
            return false;
        }
        reader_.reset();
        drop_output();
        std::printf("%s\n", net_.name().c_str());
        std::fflush(stdout);
        return true;
    }
    if (!pty_.open(board_.baud(), why)) {
        complain(why);
        return false;
    }
    reader_.reset();
    drop_output();
    // The link first: whoever reads the path may use the link at once.
    if (!update_link())
        return false;
    std::printf("%s\n", pty_.slave_path().c_str());
    std::fflush(stdout);
    return true;
}

// The link is replaced in one step, and never over something that is not a link.
bool Emulator::update_link()
{
    if (options_.link.empty())
        return true;
    struct stat st {};
    if (::lstat(options_.link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        complain(options_.link + " exists and is not a symbolic link; not replacing it");
        return false;
    }
    const std::string temp = options_.link + ".new" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(pty_.slave_path().c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), options_.link.c_str()) != 0) {
        complain("cannot make the link " + options_.link + ": " + std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void Emulator::remove_link()
{
    if (options_.link.empty())
        return;
    char target[256] = {};
    const ssize_t n = ::readlink(options_.link.c_str(), target, sizeof target - 1);
    if (n > 0 && pty_.slave_path() == std::string(target, static_cast<std::size_t>(n)))
        ::unlink(options_.link.c_str());
}

int Emulator::run()
{
    if (options_.firmware)
        board_.firmware = *options_.firmware;
    if (options_.api)
        board_.api = *options_.api;
    if (!options_.log.empty()) {
        log_.reset(std::fopen(options_.log.c_str(), "we"));
        if (!log_) {
            complain("cannot write the log " + options_.log + ": " + std::strerror(errno));
            return 2;
        }
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Bytes leave at their due time to the microsecond, not within the default 50 µs slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    if (!open_pty())
        return 2;

    while (!quit_ && !g_stop) {
        pollfd fds[3] = {{stdin_open_ ? 0 : -1, POLLIN, 0},
                         {line_fd(), POLLIN, 0},
                         {listening_ && net_.is_open() ? net_.listener() : -1, POLLIN, 0}};
        const auto next = write_due();
        timespec wait{};
        if (next) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - Clock::now()).count();
            wait = {static_cast<time_t>(left > 0 ? left / 1'000'000'000 : 0),
                    static_cast<long>(left > 0 ? left % 1'000'000'000 : 0)};
        }
        if (::ppoll(fds, 3, next ? &wait : nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            complain(std::string("poll: ") + std::strerror(errno));
            break;
        }
        // Control lines first: a line written before a request is in force for it.
        // The poll may have looked at the control pipe just before such a line
        // came and at the line just after the request did: look again.
        if (!fds[0].revents && (fds[1].revents & POLLIN) && stdin_open_) {
            pollfd again{0, POLLIN, 0};
            if (::poll(&again, 1, 0) > 0)
                fds[0].revents = again.revents;
        }
        if (fds[0].revents)
            read_controls();
        if (quit_)
            break;
        if (line_fd() >= 0 && (fds[1].revents & POLLIN))
            read_requests();
        else if (listening_ && (fds[1].revents & (POLLHUP | POLLERR)))
            client_left();
        else if (fds[1].revents & (POLLHUP | POLLERR))
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // nobody on the slave side yet
        if (listening_ && net_.is_open() && (fds[2].revents & POLLIN) && net_.accept(board_.program())) {
            reader_.reset();
            drop_output();
        }
    }
    log_overrun();
    remove_link();
    pty_.close();
    net_.close();
    return 0;
}

// The line is the client's alone: what it left half-sent or unanswered is not the next one's.
void Emulator::client_left()
{
    net_.drop_client();
    reader_.reset();
    drop_output();
}

void Emulator::read_controls()
{
    char buf[4096];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        stdin_open_ = false;
        if (options_.exit_on_eof)
            quit_ = true;
        return;
    }
    input_.append(buf, static_cast<std::size_t>(n));
    std::size_t eol;
    while (!quit_ && (eol = input_.find('\n')) != std::string::npos) {
        std::string line = input_.substr(0, eol);
        input_.erase(0, eol + 1);
        if (skipping_) {
            skipping_ = false;
            complain("ignoring a control line longer than " + std::to_string(kMaxControlLine) + " bytes");
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        control(line);
    }
    if (input_.size() > kMaxControlLine) {
        input_.clear();
        skipping_ = true;
    }
}

// A pseudo-terminal hands over whatever is written at once; on the line each
// byte arrives ten bit times after the one before. What the line has not yet
// delivered, or the board not yet answered, waits in the receive FIFO; bytes
// beyond it are lost, as in a UART's overrun.
void Emulator::read_requests()
{
    uint8_t buf[1024];
    const ssize_t n = ::read(line_fd(), buf, sizeof buf);
    if (listening_ && (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))) {
        client_left();
        return;
    }
    if (n <= 0)
        return;
    const auto read_at = Clock::now();
    for (ssize_t i = 0; i < n; ++i) {
        Clock::time_point arrived = read_at;
        if (!options_.instant) {
            const auto busy_until = std::max(rx_free_, tx_free_);
            if (busy_until > read_at && static_cast<std::size_t>((busy_until - read_at) / byte_time_) >= kReceiveFifo) {
                if (overrun_run_++ == 0)
                    overrun_at_ = read_at;
                ++overrun_;
                continue;
            }
            arrived = std::max(read_at, rx_free_) + byte_time_;
            rx_free_ = arrived;
        }
        log_overrun();
        if (auto frame = reader_.push(buf[i]))
            answer(*frame, arrived);
    }
}

void Emulator::log_entry(Clock::time_point at, const std::string &entry)
{
    if (!log_)
        return;
    const double t = std::chrono::duration<double>(at - start_).count();
    std::fprintf(log_.get(), "%.6f %s\n", t, entry.c_str());
    std::fflush(log_.get());
}

void Emulator::log_overrun()
{
    if (overrun_run_ == 0)
        return;
    log_entry(overrun_at_, "overrun " + std::to_string(overrun_run_));
    overrun_run_ = 0;
}

void Emulator::answer(const proto::Frame &request, Clock::time_point arrived)
{
    using proto::Refusal;
    const proto::CommandInfo *info = proto::find_command(request.command);
    Reply reply;
    std::string entry;
    if (!info || !board_.supports(info->command)) {
        reply = {proto::kRefusalCode, {request.command, static_cast<uint8_t>(Refusal::UnknownCommand)}};
    } else if (request.payload.size() != info->request_len) {
        reply = {proto::kRefusalCode, {request.command, static_cast<uint8_t>(Refusal::BadLength)}};
    } else {
        reply = board_.handle(info->command, request.payload, entry);
    }
    if (!entry.empty())
        log_entry(arrived, entry);
    if (silent_)
        return;
    if (drop_ > 0) {
        --drop_;
        return;
    }
    proto::Bytes wire = proto::encode_frame({reply.command, request.sequence, reply.payload});
    if (corrupt_ > 0) {
        --corrupt_;
        // Byte 2 is the command, never 0 and still not 0 with its low bit flipped.
        wire[2] ^= 0x01;
    }
    send(wire, arrived);
}

void Emulator::send(const proto::Bytes &bytes, Clock::time_point from)
{
    if (line_fd() < 0)
        return;
    if (options_.instant) {
        for (uint8_t b : bytes)
            output_.push_back({b, from});
        write_due();
        return;
    }
    // Each byte leaves once its bits would have passed.
    Clock::time_point at = std::max(from, tx_free_);
    for (uint8_t b : bytes) {
        at += byte_time_;
        output_.push_back({b, at});
    }
    tx_free_ = at;
}

void Emulator::drop_output()
{
    output_.clear();
    rx_free_ = tx_free_ = {};
    stuck_since_ = {};
}

std::optional<Clock::time_point> Emulator::write_due()
{
    if (line_fd() < 0) {
        output_.clear();
        return std::nullopt;
    }
    const auto now = Clock::now();
    uint8_t buf[256];
    std::size_t n = 0;
    while (n < output_.size() && n < sizeof buf && handed_over(output_[n].due) <= now) {
        buf[n] = output_[n].byte;
        ++n;
    }
    if (n > 0) {
        const ssize_t wrote = ::write(line_fd(), buf, n);
        if (wrote > 0) {
            output_.erase(output_.begin(), output_.begin() + wrote);
            stuck_since_ = {};
        } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
            output_.clear();
        } else {
            // Nobody reads the slave side: after a while the answers are lost, as on a real line.
            if (stuck_since_ == Clock::time_point{})
                stuck_since_ = now;
            else if (now - stuck_since_ > std::chrono::milliseconds(500))
                output_.clear();
            if (!output_.empty())
                return now + std::chrono::milliseconds(1);
        }
    }
    if (output_.empty())
        return std::nullopt;
    return std::max(handed_over(output_.front().due), now);
}

// A USB adapter holds what the line brought in until its latency timer, which
// runs on by itself, next goes off.
Clock::time_point Emulator::handed_over(Clock::time_point due) const
{
    if (options_.chunk_ms == 0 || due <= start_)
        return due;
    const std::chrono::nanoseconds tick = std::chrono::milliseconds(options_.chunk_ms);
    const auto ticks = (due - start_ + tick - std::chrono::nanoseconds(1)) / tick;
    return start_ + ticks * tick;
}

void Emulator::control(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return;
    const std::string &cmd = words[0];
    auto rest = [&] {
        const auto at = line.find(cmd) + cmd.size();
        return at < line.size() ? line.substr(at + 1) : std::string();
    };
    int count = 0;
    if (cmd == "fw" || cmd == "api") {
        const std::string text = rest();
        if (text.size() > proto::kMaxText)
            complain(cmd + ": text is longer than " + std::to_string(proto::kMaxText) + " characters");
        else
            (cmd == "fw" ? board_.firmware : board_.api) = text;
    } else if ((cmd == "drop" || cmd == "corrupt") && words.size() == 2 && parse_count(words[1], count)) {
        (cmd == "drop" ? drop_ : corrupt_) = count;
    } else if (cmd == "silent" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        silent_ = words[1] == "on";
    } else if (cmd == "garbage" && words.size() == 1) {
        send(proto::Bytes(std::begin(kGarbage), std::end(kGarbage)), Clock::now());
    } else if (cmd == "hangup" && words.size() == 1) {
        log_overrun();
        remove_link();
        pty_.close();
        net_.close();
        reader_.reset();
        drop_output();
    } else if (cmd == "back" && words.size() == 1) {
        if (port_open())
            complain("back: the line is not hung up");
        else if (!open_pty())
            quit_ = true;
    } else if (cmd == "state" && words.size() == 1) {
        log_overrun();
        std::printf("state %s overrun=%lu\n", board_.state().c_str(), overrun_);
        std::fflush(stdout);
    } else if (cmd == "quit" && words.size() == 1) {
        quit_ = true;
    } else if (cmd == "help") {
        complain(std::string(
                     "control lines: fw TEXT | api TEXT | drop N | corrupt N | garbage | silent on|off | hangup | ") +
                 "back | state | quit | " + board_.control_help());
    } else {
        std::string error;
        if (!board_.control(words, error))
            complain("unknown control line: " + cut(line) + " (try: help)");
        else if (!error.empty())
            complain(error);
    }
}

} // namespace

int run(BoardModel &board, const Options &options) { return Emulator(board, options).run(); }

} // namespace qm::emu
