/*
 * Gives each shell test a clean start. Before each test it points the data directory at a fresh
 * temp directory, installs a virtual clock and resets the main run loop. Afterwards it terminates
 * and resets the application, the accelerometer, the application-object factory, the shared window
 * controller, the run loop and analytics, and removes the clock last.
 */
#pragma once
// A clean shell for each test: virtual clock, fresh main loop, no application,
// no shared controller, no accelerometer delegate.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "analytics/TallyAnalytics.h"
#include "engine/shell/TavAppDelegate.h"
#include "platform/files/files.h"
#include "platform/foundation/tests/temp_dir.h"
#include "engine/shell/WindowViewController.h"
#include "platform/input/accelerometer.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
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
  }
  platform::testutil::TempDir tmp_;
  // Initialised from tmp_, which must stay declared above it so tmp_ is constructed first.
  std::filesystem::path dataDir = tmp_.path();
  std::shared_ptr<platform::VirtualClock> clock;
};
