// PCPORT_VCD: the board's lines as a Value Change Dump on the modelled time, which logic
// analyser software reads: sigrok's two-wire decoder finds in it the transaction sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pcport/pcport.h"
#include "pcport/sim.h"
#include "sim/board_files.h"
#include "support/files.h"
#include "support/machine.h"
#include "support/vcd_decode.h"

namespace {

constexpr uint16_t kData = 0x378;

class BoardVcd : public testing::Test {
 protected:
  void TearDown() override { pcport::sim::reset(support::instant_machine(0)); }

  // The board at virtual pace, dumping its lines to `vcd_`.
  void start(pcport::Pace pace = pcport::Pace::virtual_clock) {
    pcport::Settings settings;
    settings.sim.pace = pace;
    settings.sim.vcd = vcd_;
    pcport::sim::reset(settings);
  }
  // The board is unplugged: its dump is written out.
  std::string dump() {
    pcport::sim::reset(support::instant_machine(0));
    return support::read_file(vcd_);
  }

  // A register write as the bus routines make it: start, three bytes, stop.
  void write_register(uint8_t index, uint8_t value) {
    for (uint8_t level : {0xFF, 0xFD, 0xFC}) pcport::port_write(kData, level);
    for (uint8_t byte : {uint8_t{0x86}, index, value}) {
      for (int bit = 7; bit >= 0; --bit) {
        const uint8_t low = byte >> bit & 1 ? 0xFE : 0xFC;
        for (uint8_t level : {low, static_cast<uint8_t>(low | 1), low})
          pcport::port_write(kData, level);
      }
      pcport::port_write(kData, 0xFE);
      pcport::port_write(kData, 0xFF);
      pcport::port_read(kData + 1);
      pcport::port_write(kData, 0xFC);
    }
    for (uint8_t level : {0xFC, 0xFD, 0xFF}) pcport::port_write(kData, level);
  }

  support::TempDir dir_;
  const std::string vcd_ = dir_.file("lines.vcd");
};

// The dump itself, written out: each access is a microsecond, the chip's acknowledge follows
// the falling edge by its data valid time, and the request stays up.
TEST_F(BoardVcd, HasEachLineAndItsChangesAtTheModelledTime) {
  start();
  pcport::port_write(kData, 0xFD);  // data falls with the clock high: a start
  pcport::port_write(kData, 0xFC);
  pcport::port_write(kData, 0xFE);
  pcport::port_read(kData + 1);
  EXPECT_EQ(dump(),
            "$timescale 1 ns $end\n"
            "$scope module board $end\n"
            "$var wire 1 c clock $end\n"
            "$var wire 1 d data $end\n"
            "$var wire 1 r request $end\n"
            "$var wire 1 C drive_clock $end\n"
            "$var wire 1 D drive_data $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n$dumpvars\n1c\n1d\n1r\n1C\n1D\n$end\n"
            "#1000\n0D\n0d\n"
            "#2000\n0C\n0c\n"
            "#3000\n1D\n1d\n"
            "#4000\n");
}

TEST_F(BoardVcd, DecodesWithSigrokToTheTransactionSent) {
  if (!support::vcd_decoder_installed()) GTEST_SKIP() << "sigrok-cli is not installed";
  start();
  write_register(0x20, 0x5A);
  pcport::port_read(kData + 1);  // a microsecond after the stop, where the dump ends
  EXPECT_EQ(pcport::sim::board_register(0x20), 0x5A);
  EXPECT_EQ(support::decoded_bus(dump()),
            (std::vector<std::string>{"Start", "Write", "Address write: 86", "ACK",
                                      "Data write: 20", "ACK", "Data write: 5A", "ACK", "Stop"}));
}

TEST_F(BoardVcd, IsRefusedWhereNoTimePasses) {
  pcport::Settings settings = support::instant_machine();
  settings.sim.vcd = vcd_;
  auto files = pcport::sim::open_board_files(settings.sim);
  ASSERT_TRUE(std::holds_alternative<std::string>(files));
  EXPECT_EQ(std::get<std::string>(files),
            "PCPORT_VCD=\"" + vcd_ +
                "\" needs a board on a clock: set PCPORT_PACE=virtual (or realtime)");
}

}  // namespace
