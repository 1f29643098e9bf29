#include "config.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli.h"
#include "pcport/printable.h"

namespace museload::cli {

namespace {

constexpr uint8_t kEnd = 0xFF;

// Text is what holds nothing but printable characters and line ends.
bool is_text(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (!(c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F))) return false;
  return true;
}

bool parse_hex_byte(std::string_view word, uint8_t& value) {
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    word.remove_prefix(2);
  unsigned parsed = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), parsed, 16);
  if (word.empty() || word.size() > 2 || error != std::errc() || end != word.data() + word.size())
    return false;
  value = static_cast<uint8_t>(parsed);
  return true;
}

// `name`: the file as messages show it.
std::vector<ConfigPair> binary_pairs(const std::string& name, const std::string& bytes) {
  std::vector<ConfigPair> pairs;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto reg = static_cast<uint8_t>(bytes[i]), value = static_cast<uint8_t>(bytes[i + 1]);
    if (reg == kEnd && value == kEnd) return pairs;
    pairs.push_back({reg, value, 0});
  }
  if (bytes.size() % 2 != 0)
    throw Failure(name + ": its " + std::to_string(bytes.size()) +
                  " bytes end in half a pair: a binary configuration holds register/value "
                  "byte pairs, ended by FF FF");
  return pairs;
}

std::vector<ConfigPair> text_pairs(const std::string& name, const std::string& text) {
  std::vector<ConfigPair> pairs;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string reg_word, value_word, extra;
    if (!(words >> reg_word)) continue;
    ConfigPair pair{0, 0, number};
    if (!(words >> value_word) || (words >> extra) || !parse_hex_byte(reg_word, pair.reg) ||
        !parse_hex_byte(value_word, pair.value))
      throw Failure(name + ":" + std::to_string(number) + ": \"" + line.substr(0, 40) +
                    "\" is not a pair: each line holds a register and a value in hex, like "
                    "\"3a 01\"");
    if (pair.reg == kEnd && pair.value == kEnd) break;
    pairs.push_back(pair);
  }
  return pairs;
}

}  // namespace

std::vector<ConfigPair> read_config(const std::string& path) {
  const std::string name = pcport::printable(path);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Failure(name + ": " + std::strerror(errno));
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) throw Failure(name + ": reading failed: " + std::strerror(errno));
  return is_text(bytes) ? text_pairs(name, bytes) : binary_pairs(name, bytes);
}

}  // namespace museload::cli
