// The binding table: ten library entries, each bound by module and entry name at its
// first call. PINWEAVE and BUSTAP are shared libraries loaded by module name; the "User"
// module is the program's own message-queue layer, registered before the first download.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace museload {

// The 18-byte message record of the two "User" rows.
#pragma pack(push, 1)
struct Msg {
  uint16_t hwnd;
  uint16_t message;
  uint16_t wParam;
  int32_t lParam;
  uint32_t time;
  int16_t x;
  int16_t y;
};
#pragma pack(pop)
static_assert(sizeof(Msg) == 18);

inline constexpr uint16_t WM_LBUTTONUP = 0x0202;

// Raised at the call of a row whose module cannot be loaded or lacks the entry.
class BindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rows 0 to 4 and 7 to 9 of the table (rows 5 and 6, BUSTAP's LPT_Address and LPTCheckBUSTAP,
// are named in the table and never called). They carry the names of the entries they reach, in a
// namespace of their own: `bound::ReadStatus_()` goes through the table, `ReadStatus_()` to a
// linked PINWEAVE.
namespace bound {
int16_t GetMessage(Msg* msg, uint16_t hwnd, uint16_t first, uint16_t last);
int16_t PeekMessage(Msg* msg, uint16_t hwnd, uint16_t first, uint16_t last, uint16_t remove);
int16_t SetPrinterAddress_(uint16_t port_code);
int32_t I2CSendByteArray_(const uint8_t* bytes, int32_t len, uint16_t and_mask, uint16_t xor_mask);
uint16_t ReadStatus_();
// PINWEAVE's bus routines, with which a transfer first makes sure a board answers.
void I2CStart_();
int16_t I2CSendByte_(uint16_t byte);
void I2CStop_();
}  // namespace bound

// The "User" module: the message-queue layer of the windows registers its two entries.
using GetMessageFn = int16_t (*)(Msg*, uint16_t, uint16_t, uint16_t);
using PeekMessageFn = int16_t (*)(Msg*, uint16_t, uint16_t, uint16_t, uint16_t);
void register_user_module(GetMessageFn get_message, PeekMessageFn peek_message);

// One row of the binding table as it stands: what it asks for and the address bound to it,
// null until the row's first call.
struct BindingRow {
  const char* module;
  const char* entry;
  void* address;
};
std::span<const BindingRow> binding_table();

}  // namespace museload
