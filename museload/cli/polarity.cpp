#include "polarity.h"

#include "bus.h"

namespace museload::cli {

const char* polarity_words(bool inverted) {
  return inverted ? "behind an inverting interface" : "with straight lines";
}

namespace {

// No device takes the reserved address 0x7f: where it is acknowledged too, the data line sits
// at the level of an acknowledge (a port with nothing on it, read through an inverting
// interface, or a line held low), and no device answered.
constexpr uint8_t kNobody = 0x7F;

bool heard_in(bool inverted, uint8_t address) {
  const bool told = bus::inverted();
  bus::set_inverted(inverted);
  const bool heard = bus::wake(address) && !bus::probe(kNobody);
  bus::set_inverted(told);
  return heard;
}

}  // namespace

std::optional<bool> answering_polarity(uint8_t address) {
  const bool told = bus::inverted();
  if (heard_in(told, address)) return told;
  if (heard_in(!told, address)) return !told;
  return std::nullopt;
}

std::string other_polarity_advice(uint8_t address) {
  const bool told = bus::inverted();
  if (!heard_in(!told, address)) return {};
  return std::string("; it answers ") + polarity_words(!told) + ": " +
         (told ? "leave out --inverted" : "give --inverted");
}

}  // namespace museload::cli
