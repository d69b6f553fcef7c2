// The emulator program around a board model: pseudo-terminal, paced answers,
// request log and control lines on standard input.
#pragma once

#include <string>

#include "board_model.h"

namespace qm::emu {

struct Options {
  bool instant = false;
  bool exit_on_eof = false;
  std::string link;
  std::string log;
};

// Takes the options every emulator has from argv[i] (and its value);
// gives 1 when taken, 0 when the option is not one of them, -1 on a bad value.
int take_common_option(int argc, char **argv, int &i, Options &options, BoardModel &board);
extern const char *const kCommonUsage;

int run(BoardModel &board, const Options &options);

} // namespace qm::emu
