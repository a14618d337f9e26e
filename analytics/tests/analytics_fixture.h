#pragma once
// A fresh agent for each test in a clean sandbox, no uploads left running,
// and a transport that answers 200 unless a test puts the network one back.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "analytics/TallyAnalytics.h"
#include "analytics/TallyHTTPEater.h"
#include "analytics/TallySession.h"
#include "analytics/TallyUtil.h"
#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "tests/peers/analytics_peer.h"

namespace analytics_test {

// Answers every exchange with a fixed status and keeps the bodies it was given.
class RecordingTransport : public TallyTransport {
 public:
  TallyHTTPResponse send(const TallyHTTPRequest& r) override {
    std::lock_guard<std::mutex> lock(mu);
    requests.push_back(r);
    return TallyHTTPResponse({}, status, {}, std::nullopt);
  }
  std::vector<TallyHTTPRequest> taken() {
    std::lock_guard<std::mutex> lock(mu);
    return requests;
  }
  std::mutex mu;
  int status = 200;
  std::vector<TallyHTTPRequest> requests;
};

class AnalyticsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sandbox_.root();
    transport_ = std::make_shared<RecordingTransport>();
    TallyHTTPEater::setTransport(transport_);
    TallyUtil::setDebugLogEnabled(false);
  }
  void TearDown() override {
    waitForUploads();
    TallyHTTPEater::setTransport(nullptr);
  }
  void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name, nullptr); }
  // The uploads started on threads of their own have finished.
  void waitForUploads() {
    platform::RunLoop::main().runUntil([] { return TallyAnalytics::uploadsInFlight() == 0; }, 30);
  }
  // Reads a report with the collector's own reader.
  static peers::AnalyticsPeer::Report parse(const platform::Data& body) {
    std::string error;
    auto report = peers::AnalyticsPeer::parseReport(body.data(), body.size(), &error);
    EXPECT_TRUE(report) << error;
    return report.value_or(peers::AnalyticsPeer::Report{});
  }

  platform::testutil::Sandbox sandbox_{1.3e9};
  std::filesystem::path dir_;
  std::shared_ptr<platform::VirtualClock> clock_ = sandbox_.sharedClock();
  std::shared_ptr<RecordingTransport> transport_;
};

}  // namespace analytics_test
