// PCPORT_FTDI's three forms, read alike by the settings (for every machine, as every other
// setting is checked) and by the adapter machine that chooses by them.
#pragma once

#include <optional>
#include <string>

namespace pcport {

// "i:VENDOR:PRODUCT, s:VENDOR:PRODUCT:SERIAL or d:BUS/DEVICE (...)", the forms as a message
// names them.
extern const char* const kAdapterChoiceForms;

struct AdapterChoice {
  char kind = 0;  // 'i', 's', 'd'
  long vendor = 0, product = 0, bus = 0, address = 0;
  std::string serial;
};

// The choice `text` spells, or none when it is of no form.
std::optional<AdapterChoice> parse_adapter_choice(const std::string& text);

}  // namespace pcport
