// The chip state a powered board keeps between programs: its file's text, and what the
// board does with the file when one program ends and the next starts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>

#include "pcport/pcport.h"
#include "pcport/sim.h"
#include "sim/board_state.h"
#include "support/files.h"
#include "support/wait.h"

namespace pcport::sim {
namespace {

ChipState some_state() {
  ChipState state;
  for (int i = 0; i < 256; ++i) state.registers[i] = static_cast<uint8_t>(i * 37 + 5);
  state.registers[VERSION] = kVersionValue;
  state.registers[IDENT] = kIdentValue;
  state.registers[SOFTVERSION] = kSoftVersionValue;
  state.unanswered = 2;
  state.config_writes = 2017;
  state.kbit_sum = 123456789012;
  return state;
}

TEST(BoardStateText, ReadsBackWhatWasWritten) {
  const ChipState state = some_state();
  const std::string text = board_state_text(state);
  EXPECT_EQ(text.substr(0, text.find("\n10:")),
            "pcport board state 1\nunanswered 2\nconfig_writes 2017\nkbit_sum 123456789012\n"
            "00: 01 AC 4F 74 99 BE E3 08 2D 52 77 9C C1 E6 0B 30");
  auto parsed = parse_board_state(text);
  ASSERT_TRUE(std::holds_alternative<ChipState>(parsed)) << std::get<std::string>(parsed);
  const ChipState& back = std::get<ChipState>(parsed);
  EXPECT_EQ(back.registers, state.registers);
  EXPECT_EQ(back.unanswered, state.unanswered);
  EXPECT_EQ(back.config_writes, state.config_writes);
  EXPECT_EQ(back.kbit_sum, state.kbit_sum);
}

TEST(BoardStateText, AnythingElseIsRefusedWithWhatIsWrong) {
  const std::string good = board_state_text(some_state());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"", "first line"},
      {"\x7f"
       "ELF binary",
       "first line"},
      {replaced("state 1", "state 2"), "first line"},
      {replaced("unanswered 2", "unanswered two"), "lines 2 to 4"},
      {replaced("kbit_sum 1", "kbit_sum -1"), "lines 2 to 4"},
      {good.substr(0, good.size() / 2), "line"},
      {good.substr(0, good.size() - 1), "line 20"},  // the last newline missing
      {replaced("\n20:", "\n21:"), "line 7 is not \"20:\""},
      {replaced(" 01 AC", " 01 AD"), "IDENT"},
      {replaced(" 01 AC", " 01  AC"), "line 5"},
      {replaced(" 01 AC", " 01 ac"), ""},  // hex in either case is a state
      {good + "more\n", "goes on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    auto parsed = parse_board_state(c.text);
    if (*c.why == '\0') {
      EXPECT_TRUE(std::holds_alternative<ChipState>(parsed));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_NE(std::get<std::string>(parsed).find(c.why), std::string::npos)
        << std::get<std::string>(parsed);
  }
}

// The bus routines of the PC, enough to set the chip up.
void put(std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) port_write(0x378, v);
}
bool send(uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    const uint8_t low = byte >> bit & 1 ? 0xFE : 0xFC;
    put({low, static_cast<uint8_t>(low | 1), low});
  }
  put({0xFE, 0xFF});
  const bool acked = (port_read(0x379) & 0x08) == 0;
  put({0xFC});
  return acked;
}
bool write_register(uint8_t index, uint8_t value) {
  put({0xFF, 0xFD, 0xFC});
  const bool acked = send(0x86) && send(index) && send(value);
  put({0xFC, 0xFD, 0xFF});
  return acked;
}

class BoardState : public ::testing::Test {
 protected:
  void TearDown() override {
    Settings none;
    none.sim.board_port = 0;
    sim::reset(none);
  }
  // A cold board at instant pace that keeps its state in `state_`.
  void power_on() {
    Settings settings;
    settings.sim.pace = Pace::instant;
    settings.sim.cold = true;
    settings.sim.board_state = state_;
    sim::reset(settings);
  }
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      all[entry.path().filename().string()] = support::read_file(entry.path());
    }
    return all;
  }

  support::TempDir dir_;
  const std::string state_ = dir_.file("board.state");
};

// A cold board leaves as many address bytes unanswered as cold=N says, then answers each one.
TEST_F(BoardState, ColdBoardLeavesItsFirstNAddressBytesUnanswered) {
  for (uint32_t n : {0u, 1u, 3u, 7u}) {
    SCOPED_TRACE("cold=" + std::to_string(n));
    Settings settings;
    settings.sim.pace = Pace::instant;
    settings.sim.cold = true;
    settings.sim.cold_unanswered = n;
    sim::reset(settings);
    for (uint32_t i = 1; i <= n; ++i) EXPECT_FALSE(write_register(RUN, 1)) << "address byte " << i;
    EXPECT_EQ(sim::summary().bus_not_acked, n);
    EXPECT_TRUE(write_register(RUN, 1)) << "address byte " << n + 1;
    EXPECT_TRUE(write_register(PLAY, 1)) << "address byte " << n + 2;
    EXPECT_EQ(sim::summary().bus_not_acked, n);
  }
}

TEST_F(BoardState, ASetUpMadeByOneProgramHoldsForTheNext) {
  power_on();
  EXPECT_FALSE(write_register(RUN, 1)) << "a cold chip does not answer at first";
  ASSERT_TRUE(support::within_tries(100, [] { return write_register(RUN, 1); }))
      << "the cold chip to answer its address";
  EXPECT_TRUE(write_register(DATA_REQ_ENABLE, 0x04));
  EXPECT_TRUE(write_register(PLAY, 1));
  EXPECT_TRUE(write_register(0x21, 0x5A));
  EXPECT_TRUE(write_register(DLA, 12));
  for (int i = 0; i < 6; ++i) send(0x00);  // stream bytes go nowhere near the state
  EXPECT_EQ(sim::summary().config_writes, 1u);

  Settings none;
  none.sim.board_port = 0;
  sim::reset(none);  // the program ends: the board saves its state
  const auto saved = files();
  ASSERT_EQ(saved.size(), 1u) << "nothing left beside the state file";
  EXPECT_NE(saved.at("board.state").find("\nunanswered 0\nconfig_writes 1\n"), std::string::npos);

  power_on();  // the next program: the same board, still set up though PCPORT_BOARD says cold
  EXPECT_EQ(sim::board_register(RUN), 1);
  EXPECT_EQ(sim::board_register(PLAY), 1);
  EXPECT_EQ(sim::board_register(0x21), 0x5A);
  EXPECT_EQ(sim::board_register(DLA), 12);
  EXPECT_EQ(sim::summary().config_writes, 1u);
  EXPECT_TRUE(port_read(0x379) & 0x10) << "the request is up at once";
  EXPECT_TRUE(write_register(0x80, 1)) << "answers at once";
}

TEST_F(BoardState, WithoutAFileTheBoardStartsAsItsSettingSaysAndMakesOne) {
  power_on();
  EXPECT_EQ(sim::board_register(RUN), 0);
  EXPECT_FALSE(port_read(0x379) & 0x10);
  // While the board runs the file is there empty, to be held; it is written when the board
  // powers off.
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"board.state", ""}}));
  Settings none;
  none.sim.board_port = 0;
  sim::reset(none);
  auto parsed = parse_board_state(support::read_file(state_));
  ASSERT_TRUE(std::holds_alternative<ChipState>(parsed));
  EXPECT_EQ(std::get<ChipState>(parsed).unanswered, 3u);
  EXPECT_EQ(std::get<ChipState>(parsed).registers[RUN], 0);
}

}  // namespace
}  // namespace pcport::sim
