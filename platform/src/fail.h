// How the platform stops on a setting it cannot honour: one line on stderr, exit status 2.
#pragma once

#include <string_view>

namespace pcport {

[[noreturn]] void fail(std::string_view message);

}  // namespace pcport
