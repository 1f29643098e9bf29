// Outside text in messages: one line, no byte that a terminal takes as a command.
#include "pcport/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace pcport {
namespace {

TEST(Printable, EscapesEveryControlCharacterAndNothingElse) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"/tmp/out dir/a.mp3", "/tmp/out dir/a.mp3"},
      {"two\nlines", "two\\nlines"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"tab\tand\rreturn", "tab\\tand\\rreturn"},
      {"nul\0end"s, "nul\\x00end"},
      {"\x7f\x1f ~", "\\x7f\\x1f ~"},
      {"back\\slash\\n", "back\\\\slash\\\\n"},
      // UTF-8 letters stay; the C1 controls (U+0080 to U+009F) do not.
      {"Lied f\xc3\xbcr dich \xe2\x99\xaa", "Lied f\xc3\xbcr dich \xe2\x99\xaa"},
      {"csi\xc2\x9b"
       "31m",
       "csi\\xc2\\x9b31m"},
      {"\xc2\xa0nbsp \xc2", "\xc2\xa0nbsp \xc2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable(c.text), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace pcport
