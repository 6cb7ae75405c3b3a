/*
 * Checks that qor::DebugOutput writes to standard error only while QOR_DEBUG holds a non-empty
 * value, adding a newline unless the text already ends with one; the fixture saves and restores
 * the variable so later tests see it unchanged.
 */
#include "U_DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Restores QOR_DEBUG as the test found it.
class DebugOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *Value = std::getenv("QOR_DEBUG");
    FHad = Value != nullptr;
    if (FHad) FSaved = Value;
  }
  void TearDown() override {
    if (FHad)
      setenv("QOR_DEBUG", FSaved.c_str(), 1);
    else
      unsetenv("QOR_DEBUG");
  }
  // Runs DebugOutput with stderr captured through gtest's capture hooks and answers exactly what
  // was written.
  static std::string Captured(std::string_view Text) {
    ::testing::internal::CaptureStderr();
    qor::DebugOutput(Text);
    return ::testing::internal::GetCapturedStderr();
  }

 private:
  bool FHad = false;
  std::string FSaved;
};

TEST_F(DebugOutputTest, SilentUnlessQorDebugIsSet) {
  unsetenv("QOR_DEBUG");
  EXPECT_EQ(Captured("lost"), "");
  setenv("QOR_DEBUG", "", 1);
  EXPECT_EQ(Captured("lost"), "");
}

TEST_F(DebugOutputTest, WritesOneLinePerCallWhenSet) {
  setenv("QOR_DEBUG", "1", 1);
  EXPECT_EQ(Captured("worker 2 started"), "worker 2 started\n");
  EXPECT_EQ(Captured("already ended\n"), "already ended\n");
}

}  // namespace
