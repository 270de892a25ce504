// The factory access code check alone: exact match only, whatever differs.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>

#include "FactorySettings.h"

using Ethernet::FactoryAccessCodeMatches;

namespace {

// Every wrong variant is built from the code itself, so the test holds for any value of
// ARMCTL_FACTORY_ACCESS_CODE. The code must not be empty, because back() and substr(size() - 1)
// are used on it.
TEST(FactoryAccessCode, OnlyTheExactCodeOpens) {
  const std::string code = ARMCTL_FACTORY_ACCESS_CODE;
  std::string upper = code, changedLast = code;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Flipping the lowest bit always changes the last character and keeps the length. For example,
  // 0x61 becomes 0x60.
  changedLast.back() = static_cast<char>(changedLast.back() ^ 1);
  // Without a lowercase letter, upper would equal code, and the "other case" row would be expected
  // to fail on the exact code.
  ASSERT_NE(upper, code) << "the case test needs a letter in the code";

  EXPECT_TRUE(FactoryAccessCodeMatches(code.c_str()));
  // Failures name the case, never the code.
  const std::pair<const char*, std::string> wrong[] = {{"one more character", code + "x"},
                                                       {"one less", code.substr(0, code.size() - 1)},
                                                       {"other case", upper},
                                                       {"last character changed", changedLast},
                                                       {"empty", ""},
                                                       {"trailing space", code + " "}};
  // Only the case name is streamed, so a failure never prints the code.
  for (const auto& [name, w] : wrong) EXPECT_FALSE(FactoryAccessCodeMatches(w.c_str())) << name;
  EXPECT_FALSE(FactoryAccessCodeMatches(nullptr));
}

}  // namespace
