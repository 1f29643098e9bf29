/*
 * Calls the PINWEAVE and message-queue routines through `bound::`, then compares the rows of
 * `binding_table()` with what the dynamic loader and the fake queue report. The tests address rows
 * by index, so the order of the table is part of what they check. Each test starts from a freshly
 * reset simulated board.
 */
#include "binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fake_queue.h"
#include "files.h"
#include "pcport/sim.h"
#include "support/machine.h"

namespace museload {
namespace {

// Lists the files mapped into this process, so a loaded library shows up by its path whichever
// code loaded it.
std::string loaded_libraries() {
  std::ifstream maps("/proc/self/maps");
  return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

class Binding : public ::testing::Test {
 protected:
  void SetUp() override { pcport::sim::reset(support::instant_machine()); }
};

TEST_F(Binding, MixedCaseNamesBindToTheUpperCaseEntries) {
  ASSERT_EQ(bound::SetPrinterAddress_(1), 1);
  // With RTLD_NOLOAD, dlopen returns a handle only for a library already in the process, so the
  // bound call above has to come first. The handle counts as a reference, which dlclose gives
  // back.
  void* pinweave = dlopen((program_dir() + "/libpinweave.so.1").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(pinweave, nullptr) << "PINWEAVE is loaded from beside the program";
  EXPECT_EQ(bound::ReadStatus_() & 0x10, 0x10) << "the board asks for data";
  const uint8_t byte = 0x5A;
  EXPECT_EQ(bound::I2CSendByteArray_(&byte, 1, 0x10, 0x00), 1);
  const auto rows = binding_table();
  // dlsym matches case exactly, so equal addresses show that the row holds the upper-case export.
  EXPECT_EQ(rows[2].address, dlsym(pinweave, "SETPRINTERADDRESS_"));
  EXPECT_EQ(rows[3].address, dlsym(pinweave, "I2CSENDBYTEARRAY_"));
  EXPECT_EQ(rows[4].address, dlsym(pinweave, "READSTATUS_"));
  dlclose(pinweave);
}

TEST_F(Binding, RowsKeepTheAddressOfTheirFirstCall) {
  testing::use_fake_queue();
  Msg msg{};
  bound::PeekMessage(&msg, 1, 0, 0xFFFF, 0);
  bound::GetMessage(&msg, 1, 0, 0xFFFF);
  bound::SetPrinterAddress_(1);
  bound::ReadStatus_();
  const auto rows = binding_table();
  EXPECT_EQ(rows[0].address, reinterpret_cast<void*>(testing::fake_get_message));
  EXPECT_EQ(rows[1].address, reinterpret_cast<void*>(testing::fake_peek_message));
  // The windows' layer registers once; a later registration does not rebind a row.
  register_user_module(nullptr, nullptr);
  EXPECT_EQ(bound::PeekMessage(&msg, 1, 0, 0xFFFF, 0), 0);
  // One peek before the second registration and one after it, both counted by the fake.
  EXPECT_EQ(testing::queue.peeks, 2);
  testing::use_fake_queue();
  EXPECT_EQ(rows[1].address, reinterpret_cast<void*>(testing::fake_peek_message));
}

TEST_F(Binding, BustapIsNamedAndNeverLoaded) {
  bound::SetPrinterAddress_(1);
  const auto rows = binding_table();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_STREQ(rows[5].module, "libbustap.so.1");
  EXPECT_STREQ(rows[5].entry, "LPT_Address");
  EXPECT_STREQ(rows[6].entry, "LPTCheckBUSTAP");
  EXPECT_EQ(rows[5].address, nullptr);
  EXPECT_EQ(rows[6].address, nullptr);
  // The bus routines a transfer looks for the board with come from PINWEAVE.
  for (size_t row = 7; row < rows.size(); ++row) EXPECT_STREQ(rows[row].module, "libpinweave.so.1");
  EXPECT_STREQ(rows[7].entry, "I2CStart_");
  EXPECT_STREQ(rows[8].entry, "I2CSendByte_");
  EXPECT_STREQ(rows[9].entry, "I2CStop_");
  const std::string maps = loaded_libraries();
  // Finding PINWEAVE shows that the listing does reveal loaded libraries, which gives the absence
  // checked next its meaning.
  EXPECT_NE(maps.find("libpinweave.so"), std::string::npos);
  EXPECT_EQ(maps.find("libbustap"), std::string::npos);
}

}  // namespace
}  // namespace museload
