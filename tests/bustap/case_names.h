// Parameterised cases carry their own names, so the printed parameter stays out of ctest's.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace bustap_test {

// Names of parameterised cases, from a `name` member of the parameter.
template <class Param>
std::string name_of(const ::testing::TestParamInfo<Param>& info) {
  return info.param.name;
}

}  // namespace bustap_test
