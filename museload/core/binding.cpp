/*
 * Calls library and message functions through a table whose addresses are filled in on first use.
 * Each wrapper in bound asks entry for its row; a null address sends it to bind, which looks in
 * the registered message functions or in a shared library loaded on demand, then stores what it
 * found. Later calls through that row go straight to the stored address. A failed lookup throws
 * BindError and leaves the row null, so the next call tries again. The message functions must be
 * registered before the first call that needs them.
 */
#include "binding.h"

#include <dlfcn.h>
#include <strings.h>

#include <filesystem>

#include "files.h"
#include "pcport/printable.h"
#include "pinweave.h"
#include "pinweave_bind.h"

namespace museload {

namespace {

// No library file stands behind this name: bind compares against it to pick user_module instead of
// dlopen.
constexpr const char* kUser = "User";
// The names the libraries are installed under, which the run time loads them by.
constexpr const char* kPinweave = "libpinweave.so.1";
constexpr const char* kBustap = "libbustap.so.1";

// Each value is an index into table, so the two must keep the same order. kI2CStart is set to 7
// because rows 5 and 6, the kBustap entries, have no enumerator.
enum Row {
  kGetMessage,
  kPeekMessage,
  kSetPrinterAddress,
  kI2CSendByteArray,
  kReadStatus,
  kI2CStart = 7,
  kI2CSendByte,
  kI2CStop,
};

BindingRow table[] = {
    {kUser, "GetMessage", nullptr},
    {kUser, "PeekMessage", nullptr},
    {kPinweave, "SetPrinterAddress_", nullptr},
    {kPinweave, "I2CSendByteArray_", nullptr},
    {kPinweave, "ReadStatus_", nullptr},
    {kBustap, "LPT_Address", nullptr},
    {kBustap, "LPTCheckBUSTAP", nullptr},
    {kPinweave, "I2CStart_", nullptr},
    {kPinweave, "I2CSendByte_", nullptr},
    {kPinweave, "I2CStop_", nullptr},
};

// Shared libraries loaded so far, kept until the program ends.
struct Module {
  const char* name;
  void* handle;
};
Module modules[] = {{kPinweave, nullptr}, {kBustap, nullptr}};

struct UserEntry {
  const char* name;
  void* address;
};
UserEntry user_module[] = {{"GetMessage", nullptr}, {"PeekMessage", nullptr}};

// Beside the program first (the build tree, or a folder of its own), then in the library
// folder of the tree it was installed in.
void* load_module(const char* name) {
  const std::filesystem::path here = program_dir();
  std::string why;
  // The first folder that loads wins; the reasons of both failures are joined with "; " for the
  // error.
  for (const std::filesystem::path& dir : {here, here / MUSELOAD_LIBDIR_FROM_BINDIR}) {
    const std::string path = (dir / name).lexically_normal().string();
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    why += why.empty() ? "" : "; ";
    why += dlerror();
  }
  throw BindError(std::string(name) + ": cannot be loaded: " + pcport::printable(why));
}

void* find_user_entry(const char* entry) {
  for (const UserEntry& e : user_module) {
    if (strcasecmp(e.name, entry) != 0) continue;
    if (e.address == nullptr)
      throw BindError(std::string(kUser) + ": cannot be loaded: no message queue is registered");
    return e.address;
  }
  return nullptr;
}

void* find_library_entry(const char* module, const char* entry) {
  for (Module& m : modules) {
    if (strcasecmp(m.name, module) != 0) continue;
    // The handle is kept, so further entries of the same library skip the folder search.
    if (m.handle == nullptr) m.handle = load_module(m.name);
    return pw_find_entry(m.handle, entry);
  }
  return nullptr;
}

void* bind(Row row) {
  BindingRow& r = table[row];
  void* address = strcasecmp(r.module, kUser) == 0 ? find_user_entry(r.entry)
                                                   : find_library_entry(r.module, r.entry);
  if (address == nullptr) throw BindError(std::string(r.module) + ": has no entry " + r.entry);
  // Stored only after the null check, so a row holds either null or a found address.
  return r.address = address;
}

// Fn must be the true signature of the row's function: the cast from void* checks nothing.
template <typename Fn>
Fn entry(Row row) {
  void* address = table[row].address;
  if (address == nullptr) [[unlikely]]
    address = bind(row);
  return reinterpret_cast<Fn>(address);
}

}  // namespace

namespace bound {

int16_t GetMessage(Msg* msg, uint16_t hwnd, uint16_t first, uint16_t last) {
  return entry<GetMessageFn>(kGetMessage)(msg, hwnd, first, last);
}

int16_t PeekMessage(Msg* msg, uint16_t hwnd, uint16_t first, uint16_t last, uint16_t remove) {
  return entry<PeekMessageFn>(kPeekMessage)(msg, hwnd, first, last, remove);
}

int16_t SetPrinterAddress_(uint16_t port_code) {
  return entry<pw_fn_SetPrinterAddress>(kSetPrinterAddress)(port_code);
}

int32_t I2CSendByteArray_(const uint8_t* bytes, int32_t len, uint16_t and_mask, uint16_t xor_mask) {
  return entry<pw_fn_I2CSendByteArray>(kI2CSendByteArray)(bytes, len, and_mask, xor_mask);
}

uint16_t ReadStatus_() {
  return entry<pw_fn_ReadStatus>(kReadStatus)();
}

void I2CStart_() {
  entry<pw_fn_I2CStart>(kI2CStart)();
}

int16_t I2CSendByte_(uint16_t byte) {
  return entry<pw_fn_I2CSendByte>(kI2CSendByte)(byte);
}

void I2CStop_() {
  entry<pw_fn_I2CStop>(kI2CStop)();
}

}  // namespace bound

// Fills the slots by position, in the order of user_module. A row already bound keeps its earlier
// address, since entry no longer looks here.
void register_user_module(GetMessageFn get_message, PeekMessageFn peek_message) {
  user_module[0].address = reinterpret_cast<void*>(get_message);
  user_module[1].address = reinterpret_cast<void*>(peek_message);
}

std::span<const BindingRow> binding_table() {
  return table;
}

}  // namespace museload
