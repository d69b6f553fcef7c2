// qm5610-emulator: a QM5610 board behind a pseudo-terminal.
#include <cstdio>
#include <string>

#include "emulator.h"
#include "qm5610_board.h"

int main(int argc, char **argv) {
  qm::emu::Options options;
  qm::emu::Qm5610Board board;
  for (int i = 1; i < argc; ++i) {
    const int taken = qm::emu::take_common_option(argc, argv, i, options, board);
    if (taken < 0)
      return 2;
    if (taken > 0)
      continue;
    const std::string opt = argv[i];
    const bool help = opt == "--help" || opt == "-h";
    if (!help)
      std::fprintf(stderr, "%s: unknown option or missing value: %s\n", argv[0], opt.c_str());
    std::fprintf(help ? stdout : stderr, "usage: qm5610-emulator [options]\n%s", qm::emu::kCommonUsage);
    return help ? 0 : 2;
  }
  return qm::emu::run(board, options);
}
