// The name GoogleTest gives each case of a parameterised test: the case's own `name`.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace pty_testing {

struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};
inline constexpr CaseName case_name{};

}  // namespace pty_testing
