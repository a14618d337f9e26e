#pragma once
// A clean shell for each test: virtual clock, fresh main loop, no application,
// no shared controller, no accelerometer delegate.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "analytics/TallyAnalytics.h"
#include "engine/shell/TavAppDelegate.h"
#include "platform/files/files.h"
#include "engine/shell/WindowViewController.h"
#include "platform/input/accelerometer.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir = std::filesystem::temp_directory_path() / ("shell_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dataDir);
    platform::files::setDataDir(dataDir);
    clock = std::make_shared<platform::VirtualClock>();
    platform::Clock::install(clock);
    platform::RunLoop::resetMainForTesting();
  }
  void TearDown() override {
    platform::ui::Application::shared().terminate();
    platform::ui::Application::shared().resetForTesting();
    platform::input::Accelerometer::shared().resetForTesting();
    TavAppDelegate::setApplicationObjectFactoryForTesting(nullptr);
    WindowViewController::resetSharedForTesting();
    platform::RunLoop::resetMainForTesting();
    TallyAnalytics::resetForTesting();
    platform::Clock::install(nullptr);
    std::filesystem::remove_all(dataDir);
  }
  std::filesystem::path dataDir;
  std::shared_ptr<platform::VirtualClock> clock;
};
