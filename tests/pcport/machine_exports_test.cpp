// libpcport.so shows its users the public headers' functions and nothing of the machines
// behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(Library, DynamicSymbolTableHoldsThePublicInterface) {
  const std::string command = std::string("nm -DC --defined-only ") + PCPORT_LIBRARY;
  std::unique_ptr<FILE, int (*)(FILE*)> nm(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(nm, nullptr);
  std::vector<std::string> names;
  char line[1024];
  while (std::fgets(line, sizeof line, nm.get()) != nullptr) {
    // "0000000000007400 T pcport::sim::reset(pcport::Settings const&)": the name alone.
    std::string name = std::string(line).substr(19);
    names.push_back(name.substr(0, name.find_first_of("[(\n")));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "pcport::active",
                       "pcport::list_ports",
                       "pcport::parse_settings",
                       "pcport::sim::board_register",
                       "pcport::sim::flush_capture",
                       "pcport::sim::now_us",
                       "pcport::sim::reset",
                       "pcport::sim::summary",
                       "pcport::sim::trace_begin",
                       "pcport::sim::trace_take",
                       "pcport::sim::use_null_machine",
                       "pcport::summary_text",
                   }));
}

}  // namespace
