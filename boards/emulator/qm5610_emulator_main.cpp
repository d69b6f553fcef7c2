// qm5610-emulator: a QM5610 board behind a pseudo-terminal.
#include "emulator.h"
#include "qm5610_board.h"

// Runs the QM5610 emulator: the options are parsed first, then the board is built from them and
// handed to run, whose result is the exit status.
int main(int argc, char **argv)
{
    qm::emu::Options options;
    const qm::emu::Program program{"qm5610-emulator", "QM5610", false, {}, qm::emu::kSteadySensor};
    if (const int status = qm::emu::parse_options(argc, argv, program, options); status >= 0)
        return status;
    qm::emu::Qm5610Board board(options.sensor_drift);
    return qm::emu::run(board, options);
}
