// The chip state a board keeps while it stays powered between programs, as the text of its
// state file:
//
//   pcport board state 1
//   unanswered 0
//   config_writes 2017
//   kbit_sum 39552
//   00: 01 AC 00 ...        sixteen lines of sixteen registers, as a read gives them
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "chip.h"

namespace pcport::sim {

std::string board_state_text(const ChipState& state);

// The state the text holds, or what is wrong with it.
std::variant<ChipState, std::string> parse_board_state(std::string_view text);

}  // namespace pcport::sim
