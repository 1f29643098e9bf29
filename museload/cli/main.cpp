// museload-cli: plays MP3 files on the decoder board and sets up and tests it, from a terminal.
#include <unistd.h>

#include <iostream>

#include "cli.h"

int main(int argc, char* argv[]) {
  museload::cli::Io io{std::cout, std::cerr, std::cin, isatty(STDOUT_FILENO) == 1};
  return museload::cli::run(argc, argv, io);
}
