/*
 * Checks that logOut and printOut write to stdout, with only logOut adding a newline. logDiag
 * writes a bracketed tag line to stderr and does not shorten 2000 characters of text.
 */
#include "platform/foundation/log.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Log, PlainLinesGoToStdoutAndDiagnosticsToStderr) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  logOut("InitApplication error");
  printOut("%d pins%s", 10, "\n");
  std::string longText(2000, 'x');
  logDiag("defaults", "saved %s (%d)", longText.c_str(), 3);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("InitApplication error\n10 pins\n", out);
  EXPECT_EQ("[defaults] saved " + longText + " (3)\n", err);
}
