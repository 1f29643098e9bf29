// The library as run-time clients see it: its symbol table, lookup by name in any case, one
// module state for every handle, and load and release that leave the port alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "pinweave.h"
#include "pinweave_bind.h"
#include "support/files.h"
#include "support/machine.h"
#include "support/symbols.h"

namespace pinweave_test {
namespace {

using support::instant_machine;
using support::Lines;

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

// Holds one dlopen reference for its lifetime, so function pointers taken through it are good only
// while some handle keeps the library loaded. h is null when the load fails, which is why the
// tests assert it before use.
struct Handle {
  explicit Handle(const char* path) : h(dlopen(path, RTLD_NOW)) {}
  ~Handle() {
    if (h != nullptr) dlclose(h);
  }
  // Fn must be the exact type of the named entry, since the cast checks nothing. A name that is
  // not found gives a null function pointer.
  template <class Fn>
  Fn entry(const char* name) const {
    return reinterpret_cast<Fn>(pw_find_entry(h, name));
  }
  void* h;
};

// The entries' version node, which the symbol table also defines as a symbol of its own.
constexpr const char* kVersion = "PINWEAVE_1";

// The sets are compared for equality, so a symbol exported by accident fails the test just as a
// missing entry does.
TEST(Library, DynamicSymbolTableHoldsExactlyTheEntriesAndTheirVersion) {
  std::set<std::string> expected = {kVersion};
  for (const auto& [exported, written] : kEntries) expected.insert(exported);
  EXPECT_EQ(support::defined_dynamic_symbols(PINWEAVE_LIBRARY), expected);
}

// dlsym matches case exactly and therefore supplies the reference address from the exported
// upper-case name. The same address must come back from pw_find_entry for the exported, the
// written and the all-lower-case spelling, for example I2CSTOP_, I2CStop_ and i2cstop_.
TEST(Library, EntriesAreFoundWhateverTheCaseOfTheName) {
  Handle lib(PINWEAVE_LIBRARY);
  ASSERT_NE(lib.h, nullptr) << dlerror();
  for (const auto& [exported, written] : kEntries) {
    void* entry = dlsym(lib.h, exported);
    ASSERT_NE(entry, nullptr) << exported;
    // Asking for the version by name shows that the entry is bound to that version node and is not
    // merely present.
    EXPECT_EQ(dlvsym(lib.h, exported, kVersion), entry) << exported;
    std::string lower(written);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(pw_find_entry(lib.h, exported), entry) << exported;
    EXPECT_EQ(pw_find_entry(lib.h, written), entry) << written;
    EXPECT_EQ(pw_find_entry(lib.h, lower.c_str()), entry) << lower;
  }
  EXPECT_EQ(pw_find_entry(lib.h, "LibMain"), nullptr);
  // The real entry ends in an underscore, so a name that is only a prefix of it must not match.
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
  // -1 shows that the flag comes back with its sign and is not reduced to 0 or 1.
  for (int16_t flag : {0, 1, -1}) {
    EXPECT_EQ(wep_(flag), flag);
    EXPECT_EQ(wep(flag), flag);
  }
  EXPECT_EQ(stub(), 0);
}

// dlopen of a path that is already loaded returns the same object with a higher reference count,
// so both handles see one set of module variables. Port 2 is selected through the first handle and
// read through the second.
TEST(Library, TwoHandlesShareOneSelection) {
  pcport::sim::reset(instant_machine(0));
  // Held by pointer so that it can be closed in the middle of the test while second stays open.
  auto first = std::make_unique<Handle>(PINWEAVE_LIBRARY);
  Handle second(PINWEAVE_LIBRARY);
  ASSERT_TRUE(first->h && second.h) << dlerror();
  ASSERT_EQ(first->entry<pw_fn_SetPrinterAddress>("SetPrinterAddress_")(2), 1);
  const auto read_status = second.entry<pw_fn_ReadStatus>("ReadStatus_");
  pcport::sim::trace_begin();
  read_status();
  // This drops one reference only. The library must stay loaded with port 2 still selected, so the
  // second read hits 0279 again.
  first.reset();
  read_status();
  EXPECT_EQ(pcport::sim::trace_take(), (Lines{"R 0279 7F", "R 0279 7F"}));
}

TEST(Library, LoadAndReleaseLeaveThePortAlone) {
  // A copy under another name is a library of its own, loaded fresh and unloaded for good.
  const support::TempDir dir;
  const std::filesystem::path copy = dir.file("libpinweave_fresh.so");
  std::filesystem::copy_file(PINWEAVE_LIBRARY, copy,
                             std::filesystem::copy_options::overwrite_existing);
  pcport::sim::reset(instant_machine(0x378));
  // The trace starts before dlopen so that port accesses made by the library's load-time code
  // would be recorded too.
  pcport::sim::trace_begin();
  void* lib = dlopen(copy.c_str(), RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_TRUE(pcport::sim::trace_take().empty()) << "nothing selected, written or probed";

  // At load no port is selected: both addresses are 0, which names no register.
  pcport::sim::trace_begin();
  // The entries are looked up through lib because the copy has its own module state; calling
  // DataOut_ directly would not reach the copy's selection.
  reinterpret_cast<pw_fn_DataOut>(pw_find_entry(lib, "DataOut_"))(0x5A);
  reinterpret_cast<pw_fn_ReadStatus>(pw_find_entry(lib, "ReadStatus_"))();
  EXPECT_EQ(pcport::sim::trace_take(), (Lines{"W 0000 5A", "R 0000 FF"}));

  // Selects a real port and leaves A5 on its data register, so that a release which reset the
  // lines would have something to change. The trace starts only afterwards and covers dlclose
  // alone.
  reinterpret_cast<pw_fn_SetPrinterAddress>(pw_find_entry(lib, "SetPrinterAddress_"))(1);
  reinterpret_cast<pw_fn_DataOut>(pw_find_entry(lib, "DataOut_"))(0xA5);
  pcport::sim::trace_begin();
  ASSERT_EQ(dlclose(lib), 0);
  // RTLD_NOLOAD returns a handle only if the library is still resident, so null proves that the
  // release really unloaded it and that any unload code has run before the trace is checked.
  EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  EXPECT_TRUE(pcport::sim::trace_take().empty()) << "the lines stay as they are";
}

}  // namespace
}  // namespace pinweave_test
