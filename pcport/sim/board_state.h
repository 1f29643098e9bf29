// The chip state a board keeps while it stays powered between programs, as the text of its
// state file:
//
//   pcport board state 1
//   unanswered 0
//   config_writes 2017
//   kbit_sum 39552
//   00: 01 AC 00 ...        sixteen lines of sixteen registers, as a read gives them
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "chip.h"
#include "src/output.h"

namespace pcport::sim {

std::string board_state_text(const ChipState& state);

// The state the text holds, or what is wrong with it.
std::variant<ChipState, std::string> parse_board_state(std::string_view text);

// The state saved in the file `path`, nothing when there is no such file yet or it is empty,
// or why the file cannot serve as one.
std::variant<std::optional<ChipState>, std::string> read_board_state(const std::string& path);

// The same from the state file `file` holds (output::File::hold), the file itself rather than
// whatever has its name now.
std::variant<std::optional<ChipState>, std::string> read_held_board_state(const output::File& file);

// The chip's state goes into place whole, or the file keeps the state it had and the failure
// is told.
void save_board_state(const ChipState& state, output::File& file);

}  // namespace pcport::sim
