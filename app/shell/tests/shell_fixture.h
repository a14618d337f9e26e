#pragma once
// A clean shell for each test: a sandbox (virtual clock, fresh main loop, no
// application, no shared controller, no accelerometer delegate) and a way out.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/TavAppDelegate.h"
#include "platform/runloop/clock.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"

class ShellFixture : public ::testing::Test {
 protected:
  void TearDown() override { platform::ui::Application::shared().terminate(); }
  platform::testutil::Sandbox sandbox_;
  std::filesystem::path dataDir = sandbox_.dataDir();
  std::shared_ptr<platform::VirtualClock> clock = sandbox_.sharedClock();
};
