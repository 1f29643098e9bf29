/*
 * Joins words into a choice for messages, and lists the port bases in the order of their table.
 */
#include "words.h"

#include <vector>

#include "hex.h"
#include "pcport/lpt.h"

namespace pcport {

std::string either(std::span<const std::string> words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    // Of three words, the second follows ", " and the third " or "; an empty list gives empty
    // text.
    if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text;
}

std::string port_bases_text() {
  std::vector<std::string> bases;
  for (uint16_t base : kPortBases) bases.push_back(hex(base));
  return either(bases);
}

}  // namespace pcport
