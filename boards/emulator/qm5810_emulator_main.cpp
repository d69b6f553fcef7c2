// qm5810-emulator: a QM5810 board behind a pseudo-terminal.
#include <cstdio>
#include <string>

#include "emulator.h"
#include "qm5810_board.h"

int main(int argc, char **argv) {
  qm::emu::Options options;
  qm::emu::Qm5810Board probe("");
  std::string state_file = qm::emu::Qm5810Board::default_state_file();
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    const int taken = qm::emu::take_common_option(argc, argv, i, options, probe);
    if (taken < 0)
      return 2;
    if (taken > 0)
      continue;
    if (opt == "--state" && i + 1 < argc) {
      state_file = argv[++i];
    } else if (opt == "--no-state") {
      state_file.clear();
    } else {
      const bool help = opt == "--help" || opt == "-h";
      if (!help)
        std::fprintf(stderr, "%s: unknown option or missing value: %s\n", argv[0], opt.c_str());
      std::fprintf(help ? stdout : stderr,
                   "usage: qm5810-emulator [options]\n%s"
                   "  --state FILE      where the stored default levels live (default %s)\n"
                   "  --no-state        keep the default levels in memory only\n",
                   qm::emu::kCommonUsage, qm::emu::Qm5810Board::default_state_file().c_str());
      return help ? 0 : 2;
    }
  }
  qm::emu::Qm5810Board board(state_file);
  board.firmware = probe.firmware;
  board.api = probe.api;
  board.power_up();
  return qm::emu::run(board, options);
}
