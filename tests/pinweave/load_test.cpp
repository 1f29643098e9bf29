// The library as run-time clients see it: its symbol table, lookup by name in any case, one
// module state for every handle, and load and release that leave the port alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "pinweave.h"
#include "pinweave_bind.h"
#include "sim_session.h"

namespace pinweave_test {
namespace {

// Exported names beside the names clients write for them.
const std::pair<const char*, const char*> kEntries[] = {
    {"WEP", "WEP"},
    {"I2CSENDBYTE_", "I2CSendByte_"},
    {"DATAOUT_", "DataOut_"},
    {"SETDELAY_", "SetDelay_"},
    {"_WEP", "_WEP"},
    {"I2CSTOP_", "I2CStop_"},
    {"I2CSTART_", "I2CStart_"},
    {"SETACKNOWLEDGE_", "SetAcknowledge_"},
    {"I2CSTARTINV_", "I2CStartInv_"},
    {"SENDBYTE_", "SendByte_"},
    {"LPTCONNECTION_", "LPTConnection_"},
    {"I2CRECEIVEBYTEWACK_", "I2CReceiveByteWAck_"},
    {"READSTATUS_", "ReadStatus_"},
    {"DATAOUTANDDELAY_", "DataOutAndDelay_"},
    {"SETPRINTERADDRESS_", "SetPrinterAddress_"},
    {"SETI2CMODE_", "SetI2CMode_"},
    {"___EXPORTEDSTUB", "___EXPORTEDSTUB"},
    {"I2CREADSTATUS", "I2CReadStatus"},
    {"I2CRECEIVEBYTENOACK_", "I2CReceiveByteNoAck_"},
    {"I2CSTOPINV_", "I2CStopInv_"},
    {"I2CRECEIVEBYTE_", "I2CReceiveByte_"},
    {"LPTCONNECTIONINV_", "LPTConnectionInv_"},
    {"I2CSENDBYTEINV_", "I2CSendByteInv_"},
    {"I2CSENDBYTEARRAY_", "I2CSendByteArray_"},
};

struct Handle {
  explicit Handle(const char* path) : h(dlopen(path, RTLD_NOW)) {}
  ~Handle() {
    if (h != nullptr) dlclose(h);
  }
  template <class Fn>
  Fn entry(const char* name) const {
    return reinterpret_cast<Fn>(pw_find_entry(h, name));
  }
  void* h;
};

TEST(Library, DynamicSymbolTableHoldsExactlyTheEntries) {
  const std::string command = std::string("nm -D --defined-only ") + PINWEAVE_LIBRARY;
  std::unique_ptr<FILE, int (*)(FILE*)> nm(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(nm, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, nm.get()) != nullptr) {
    std::string text(line);
    text.erase(text.find_last_not_of("\n") + 1);
    names.push_back(text.substr(text.rfind(' ') + 1));
  }
  std::vector<std::string> expected;
  for (const auto& [exported, written] : kEntries) expected.push_back(exported);
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST(Library, EntriesAreFoundWhateverTheCaseOfTheName) {
  Handle lib(PINWEAVE_LIBRARY);
  ASSERT_NE(lib.h, nullptr) << dlerror();
  for (const auto& [exported, written] : kEntries) {
    void* entry = dlsym(lib.h, exported);
    ASSERT_NE(entry, nullptr) << exported;
    std::string lower(written);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(pw_find_entry(lib.h, exported), entry) << exported;
    EXPECT_EQ(pw_find_entry(lib.h, written), entry) << written;
    EXPECT_EQ(pw_find_entry(lib.h, lower.c_str()), entry) << lower;
  }
  EXPECT_EQ(pw_find_entry(lib.h, "LibMain"), nullptr);
  EXPECT_EQ(pw_find_entry(lib.h, "I2CSendByteArray"), nullptr);
  EXPECT_EQ(pw_find_entry(lib.h, ""), nullptr);
  EXPECT_EQ(pw_find_entry(nullptr, "WEP"), nullptr);
}

TEST(Library, ReleaseEntriesReturnTheirFlag) {
  Handle lib(PINWEAVE_LIBRARY);
  ASSERT_NE(lib.h, nullptr) << dlerror();
  const auto wep = lib.entry<pw_fn_WEP>("wep");
  const auto wep_ = lib.entry<pw_fn__WEP>("_wep");
  const auto stub = lib.entry<pw_fn____EXPORTEDSTUB>("___ExportedStub");
  ASSERT_TRUE(wep && wep_ && stub);
  for (int16_t flag : {0, 1, -1}) {
    EXPECT_EQ(wep_(flag), flag);
    EXPECT_EQ(wep(flag), flag);
  }
  EXPECT_EQ(stub(), 0);
}

TEST(Library, TwoHandlesShareOneSelection) {
  start_machine(machine_with_board(0));
  auto first = std::make_unique<Handle>(PINWEAVE_LIBRARY);
  Handle second(PINWEAVE_LIBRARY);
  ASSERT_TRUE(first->h && second.h) << dlerror();
  ASSERT_EQ(first->entry<pw_fn_SetPrinterAddress>("SetPrinterAddress_")(2), 1);
  const auto read_status = second.entry<pw_fn_ReadStatus>("ReadStatus_");
  pcport::sim::trace_begin();
  read_status();
  first.reset();
  read_status();
  EXPECT_EQ(without_read_values(pcport::sim::trace_take()), (Lines{"R 0279", "R 0279"}));
}

TEST(Library, LoadAndReleaseLeaveThePortAlone) {
  // A copy under another name is a library of its own, loaded fresh and unloaded for good.
  const std::filesystem::path copy = temp_path("libpinweave_fresh.so");
  std::filesystem::copy_file(PINWEAVE_LIBRARY, copy,
                             std::filesystem::copy_options::overwrite_existing);
  start_machine(machine_with_board(0x378));
  pcport::sim::trace_begin();
  void* lib = dlopen(copy.c_str(), RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_TRUE(pcport::sim::trace_take().empty()) << "nothing selected, written or probed";

  // At load no port is selected: both addresses are 0, which names no register.
  pcport::sim::trace_begin();
  reinterpret_cast<pw_fn_DataOut>(pw_find_entry(lib, "DataOut_"))(0x5A);
  reinterpret_cast<pw_fn_ReadStatus>(pw_find_entry(lib, "ReadStatus_"))();
  EXPECT_EQ(pcport::sim::trace_take(), (Lines{"W 0000 5A", "R 0000 FF"}));

  reinterpret_cast<pw_fn_SetPrinterAddress>(pw_find_entry(lib, "SetPrinterAddress_"))(1);
  reinterpret_cast<pw_fn_DataOut>(pw_find_entry(lib, "DataOut_"))(0xA5);
  pcport::sim::trace_begin();
  ASSERT_EQ(dlclose(lib), 0);
  EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  EXPECT_TRUE(pcport::sim::trace_take().empty()) << "the lines stay as they are";
  std::filesystem::remove(copy);
}

}  // namespace
}  // namespace pinweave_test
