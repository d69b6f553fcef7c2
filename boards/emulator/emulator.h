// The emulator program around a board model: options, pseudo-terminal, paced
// answers, request log and control lines on standard input.
#pragma once

#include <optional>
#include <string>

#include "board_model.h"

namespace qm::emu {

struct Options {
    bool instant = false;
    // Answers handed over every this many ms, as a USB adapter's latency timer does; 0: byte by byte.
    unsigned chunk_ms = 0;
    bool exit_on_eof = false;
    std::string link;
    std::string listen; // --listen's value: served on a TCP port, not a pseudo-terminal
    std::string log;
    std::optional<std::string> firmware;
    std::optional<std::string> api;
    std::string state_file;    // QM5810 only: "" keeps the default levels in memory
    bool sensor_drift = false; // QM5610 only
};

// What sets one emulator program apart on its command line.
struct Program {
    const char *name;  // "qm5810-emulator"
    const char *board; // "QM5810"
    bool keeps_state;  // takes --state and --no-state
    std::string default_state_file;
    // A board with a sensor: what it reads unless --sensor-drift (which it takes) moves it.
    std::optional<unsigned> steady_sensor;
};

// Parses the command line with getopt_long into options. Gives -1 to go on,
// else the exit status to end with (after --help, --version or a bad option).
int parse_options(int argc, char **argv, const Program &program, Options &options);

// The longest --chunk: a USB adapter's latency timer goes up to 255 ms.
inline constexpr unsigned kMaxChunkMs = 255;

// Bytes a paced emulator holds that the line has not yet delivered or the board
// not yet answered, as a UART's receive FIFO; more is an overrun.
inline constexpr std::size_t kReceiveFifo = 4096;

int run(BoardModel &board, const Options &options);

} // namespace qm::emu
