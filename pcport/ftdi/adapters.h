// The FTDI adapters on USB: which are there, which one PCPORT_FTDI names, and opening it with
// a message for every way that can fail.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "library.h"

namespace pcport::ftdi {

struct Adapter {
  libusb_device* device = nullptr;
  int bus = 0;
  int address = 0;
  uint16_t vendor = 0;
  uint16_t product = 0;
  std::string chip;  // "FT232H", "FT2232H", "FT232R", ...
  std::string serial;
  bool blank = false;  // no serial number at all: the chip's EEPROM is blank
  bool mpsse = false;  // a high-speed MPSSE engine: FT232H, FT2232H, FT4232H

  std::string position() const;  // "d:001/004", as PCPORT_FTDI takes it
  std::string named() const;     // "the FT232H at d:001/004"
};

// The adapters libftdi1 finds (FTDI's own IDs, or `vendor`:`product`); they live while
// `list` does. Empty when libftdi1 cannot list them; `error` then says why.
std::vector<Adapter> find_adapters(const Library& lib, ftdi_context* ftdi, ftdi_device_list** list,
                                   int vendor, int product, std::string& error);

// The adapter to use under PCPORT_FTDI (`choice`, empty: the only one), or the message.
std::variant<Adapter, std::string> choose_adapter(const Library& lib, ftdi_context* ftdi,
                                                  ftdi_device_list** list,
                                                  const std::string& choice);

// Opens the adapter (interface A); the message names the adapter, the reason and the fix.
std::string open_adapter(const Library& lib, ftdi_context* ftdi, const Adapter& adapter);

}  // namespace pcport::ftdi
