// qm5810-emulator: a QM5810 board behind a pseudo-terminal.
#include "emulator.h"
#include "qm5810_board.h"

// Runs the QM5810 emulator: the options name the state file, power_up sets the outputs from it,
// and only then does run serve the board.
int main(int argc, char **argv)
{
    qm::emu::Options options;
    const qm::emu::Program program{"qm5810-emulator", "QM5810", true, qm::emu::Qm5810Board::default_state_file(), {}};
    if (const int status = qm::emu::parse_options(argc, argv, program, options); status >= 0)
        return status;
    qm::emu::Qm5810Board board(options.state_file);
    board.power_up();
    return qm::emu::run(board, options);
}
