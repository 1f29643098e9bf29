// The library as a client sees it: loaded at run time, its six entries found by name, and a
// command that reaches the board in the same process as the other port library.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bustap.h"
#include "pcport/sim.h"
#include "pinweave.h"
#include "session.h"

namespace bustap_test {
namespace {

const std::set<std::string> kEntries = {"LPTREADSTATUS",  "COMMANDOUT",    "COMMANDIN",
                                        "LPTCHECKBUSTAP", "LPTCONNECTION", "LPT_ADDRESS"};

// Names of the symbols that the file's dynamic symbol table defines.
std::set<std::string> defined_dynamic_symbols(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
  std::set<std::string> names;
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const char* strings = file.data() + sections[sections[i].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
    for (size_t j = 0; j < sections[i].sh_size / sizeof(Elf64_Sym); ++j) {
      if (symbols[j].st_shndx != SHN_UNDEF) names.insert(strings + symbols[j].st_name);
    }
  }
  return names;
}

TEST(BuscmdLibrary, DynamicSymbolTableDefinesTheSixEntriesAndNothingElse) {
  EXPECT_EQ(defined_dynamic_symbols(BUSTAP_LIBRARY), kEntries);
}

class BuscmdLoaded : public ::testing::Test {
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

TEST_F(BuscmdLoaded, FindsTheBoardAndWritesARegisterThatReadsBackThroughPinweave) {
  for (const std::string& name : kEntries) {
    EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
  }
  const auto connection = entry<bustap_fn_LPTCONNECTION>("LPTCONNECTION");
  const auto command_out = entry<bustap_fn_COMMANDOUT>("COMMANDOUT");
  ASSERT_NE(connection, nullptr);
  ASSERT_NE(command_out, nullptr);

  pcport::sim::reset(machine(0x278));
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
