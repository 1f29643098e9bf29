// libpcport.so shows its users the public headers' functions and nothing of the machines
// behind them.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "support/symbols.h"

namespace {

// "pcport::sim::reset" for _ZN6pcport3sim5resetERKNS_8SettingsE: the name without its
// parameters or ABI tag.
std::string plain_name(const std::string& symbol) {
  // Left non-zero by the demangler when the symbol is not a mangled C++ name.
  int status = 0;
  // The demangler returns a malloc'ed buffer, or null on failure, so the pointer frees it with
  // std::free instead of delete.
  std::unique_ptr<char, void (*)(void*)> text(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
  // The status is tested before the text is used, because a std::string must not be built from a
  // null pointer. A plain C symbol therefore goes on under its own name.
  const std::string name = status == 0 ? text.get() : symbol;
  // A variable such as pcport::active has neither bracket: find_first_of gives npos and substr
  // keeps the whole name.
  return name.substr(0, name.find_first_of("[("));
}

// The sets must be equal, so a new export fails the test just as a lost one does.
TEST(Library, DynamicSymbolTableHoldsThePublicInterface) {
  std::set<std::string> names;
  for (const std::string& symbol : support::defined_dynamic_symbols(PCPORT_LIBRARY)) {
    names.insert(plain_name(symbol));
  }
  EXPECT_EQ(names, (std::set<std::string>{
                       "pcport::active",
                       "pcport::end_waits",
                       "pcport::list_ports",
                       "pcport::machine_gone",
                       "pcport::machine_names",
                       "pcport::parse_settings",
                       "pcport::sim::board_register",
                       "pcport::sim::flush_capture",
                       "pcport::sim::now_us",
                       "pcport::sim::play_out",
                       "pcport::sim::request_rises_at_us",
                       "pcport::sim::reset",
                       "pcport::sim::summary",
                       "pcport::sim::trace_begin",
                       "pcport::sim::trace_take",
                       "pcport::sim::use_null_machine",
                       "pcport::summary_text",
                       "pcport::written_as",
                   }));
}

}  // namespace
