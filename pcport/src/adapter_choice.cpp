/*
 * Splits the text by the form its first letter names and puts each numeric part through one range
 * check, so a caller gets a whole choice or none.
 */
#include "adapter_choice.h"

#include <cerrno>
#include <cstdlib>

namespace pcport {

const char* const kAdapterChoiceForms =
    "i:VENDOR:PRODUCT, s:VENDOR:PRODUCT:SERIAL or d:BUS/DEVICE (i:0x0403:0x6014, "
    "s:0x0403:0x6014:FT1ABCDE, d:001/004; pcport_ports lists them)";

namespace {

// A number as strtol reads it with base 0, as libftdi1 reads its device strings.
std::optional<long> number(const std::string& text, int base) {
  if (text.empty()) return {};
  char* end = nullptr;
  // strtol reports overflow only through errno and leaves it alone on success, so an older error
  // must be cleared first.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || value < 0 || value > 0xFFFF) return {};
  return value;
}

}  // namespace

std::optional<AdapterChoice> parse_adapter_choice(const std::string& text) {
  AdapterChoice c;
  if (text.size() < 3 || text[1] != ':') return {};
  c.kind = text[0];
  const std::string rest = text.substr(2);
  if (c.kind == 'd') {
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return {};
    // Base 10 because these parts carry leading zeros: with base 0, "010" would be octal 8 and
    // "008" would be refused.
    auto bus = number(rest.substr(0, slash), 10);
    auto address = number(rest.substr(slash + 1), 10);
    if (!bus || !address) return {};
    c.bus = *bus;
    c.address = *address;
    return c;
  }
  if (c.kind != 'i' && c.kind != 's') return {};
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) return {};
  const size_t second = rest.find(':', colon + 1);
  // The second colon must be there for 's' and absent for 'i'. For 'i', `second` stays npos, so
  // the length computed for the product below is huge and substr takes all that remains.
  if ((c.kind == 's') != (second != std::string::npos)) return {};
  auto vendor = number(rest.substr(0, colon), 0);
  auto product = number(rest.substr(colon + 1, second - colon - 1), 0);
  if (!vendor || !product) return {};
  c.vendor = *vendor;
  c.product = *product;
  if (c.kind == 's') {
    c.serial = rest.substr(second + 1);
    if (c.serial.empty()) return {};
  }
  return c;
}

}  // namespace pcport
