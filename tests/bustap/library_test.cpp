// The library as a client sees it: loaded at run time, its six entries found by name, and a
// command that reaches the board in the same process as the other port library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bustap.h"
#include "pcport/sim.h"
#include "pinweave.h"
#include "support/machine.h"
#include "support/symbols.h"

namespace bustap_test {
namespace {

const std::set<std::string> kEntries = {"LPTREADSTATUS",  "COMMANDOUT",    "COMMANDIN",
                                        "LPTCHECKBUSTAP", "LPTCONNECTION", "LPT_ADDRESS"};
// The entries' version node, which the symbol table also defines as a symbol of its own.
constexpr const char* kVersion = "BUSTAP_1";

TEST(Library, DynamicSymbolTableDefinesTheSixEntriesAndNothingElse) {
  std::set<std::string> expected = kEntries;
  expected.insert(kVersion);
  EXPECT_EQ(support::defined_dynamic_symbols(BUSTAP_LIBRARY), expected);
}

class Loaded : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(BUSTAP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <class Fn>
  Fn entry(const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(Loaded, FindsTheBoardAndWritesARegisterThatReadsBackThroughPinweave) {
  for (const std::string& name : kEntries) {
    EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
    EXPECT_EQ(dlvsym(handle_, name.c_str(), kVersion), dlsym(handle_, name.c_str())) << name;
  }
  const auto connection = entry<bustap_fn_LPTCONNECTION>("LPTCONNECTION");
  const auto command_out = entry<bustap_fn_COMMANDOUT>("COMMANDOUT");
  ASSERT_NE(connection, nullptr);
  ASSERT_NE(command_out, nullptr);

  pcport::sim::reset(support::instant_machine(pcport::kPort278));
  command_out(0, 0, 0, 0, 1);  // short probe writes
  const uint8_t port_code = connection(7);
  ASSERT_EQ(port_code, 2);
  ASSERT_EQ(command_out(port_code, 0x86, 0x30, 0xC5, 1), 1);
  EXPECT_EQ(pcport::sim::board_register(0x30), 0xC5);

  SetDelay_(1);
  ASSERT_EQ(SetPrinterAddress_(port_code), 1);
  I2CStart_();
  ASSERT_EQ(I2CSendByte_(0x86), 1);
  ASSERT_EQ(I2CSendByte_(0x30), 1);
  I2CStop_();
  I2CStart_();
  ASSERT_EQ(I2CSendByte_(0x87), 1);
  EXPECT_EQ(I2CReceiveByte_(), 0xC5);
  I2CStop_();
}

}  // namespace
}  // namespace bustap_test
