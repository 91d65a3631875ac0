/*
 * Checks that a division-by-zero exception is caught as EIntError, keeps its fixed class name and
 * text, and that CheckScriptSize accepts kMaxScriptSize but raises EOutOfMemory one above it.
 */
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

namespace rtl {
namespace {

TEST(Exceptions, ClassNamesAreFixedAndHierarchyHolds) {
  try {
    throw EDivByZero(kDivByZeroText);
  } catch (const EIntError& e) {
    EXPECT_STREQ(e.ClassName(), "EDivByZero");
    EXPECT_STREQ(e.what(), "Division by zero");
  }
  EXPECT_THROW(CheckScriptSize(kMaxScriptSize + 1), EOutOfMemory);
  EXPECT_NO_THROW(CheckScriptSize(kMaxScriptSize));
}

}  // namespace
}  // namespace rtl
