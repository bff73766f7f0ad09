// Names for the cases of parameterised tests. A case struct with a
// `const char* name` member gets its name as the test's name and as its
// printed form, so that test names are readable and the same on every
// build (without a printer, GoogleTest prints the struct's bytes, and the
// test lists of CTest carry them). Register such tests with
// gtest_discover_tests(... NO_PRETTY_VALUES).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quarn::test {

// The name generator for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace quarn::test
