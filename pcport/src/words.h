// Lists in messages, written from the tables they list so that a message never names less
// or more than the code accepts.
#pragma once

#include <span>
#include <string>

namespace pcport {

// "a, b or c"; "a or b"; "a".
std::string either(std::span<const std::string> words);

// The three port addresses the programs use: "0x378, 0x278 or 0x3BC".
std::string port_bases_text();

}  // namespace pcport
