/*
 * Lets tests stand in for ad networks: registerStandIn files a factory under a class name, and
 * each adapter that factory builds shares one AdapterLog with the test. An adapter writes every
 * network call into log->calls and lists itself in log->live by name, so a test can find it and
 * play fill, fail or click by hand. A scripted answer either runs inside the request call or is
 * posted to the main run loop. A posted answer checks a liveness token first, so it does nothing
 * once the adapter is gone. After stopBeingDelegate, no event reaches the connector.
 */
#pragma once
// Stand-ins for the ad networks' adapters, registered under the class names
// a configuration lists. Each is scripted: it fills, finds no ad, fails,
// never answers, or delivers an interstitial, on the next pass of the main
// loop (or at once, for the re-entrant paths). Every call reaches one log.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/kite/core/KiteErrorDomain.h"
#include "ads/kite/mediation/KiteMAdNetworkConnector.h"
#include "ads/kite/mediation/KiteMAdapterClass.h"
#include "ads/kite/request/KiteRequestError.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/view.h"

namespace kitetest {

enum class Answer { Fill, NoAd, Fail, Never, Interstitial };

struct AdapterLog {
  std::vector<std::string> calls;  // "<name> banner 320x50", "<name> stop", ...
  // Holds the adapter of that name built most recently; an older adapter's destructor leaves a
  // newer entry alone.
  std::map<std::string, class StandInAdapter*> live;
  // The view each name filled with last, so a test can compare it with what the connector shows.
  std::map<std::string, std::shared_ptr<platform::ui::View>> views;
};

class StandInAdapter : public KiteMAdNetworkAdapter {
 public:
  StandInAdapter(KiteMAdNetworkConnector* connector, std::string name, Answer answer, bool atOnce,
                 std::shared_ptr<AdapterLog> log)
      : connector_(connector), name_(std::move(name)), answer_(answer), atOnce_(atOnce), log_(std::move(log)) {
    log_->live[name_] = this;
  }
  ~StandInAdapter() override {
    // A later adapter of the same name has overwritten the entry, so only erase it while it still
    // points here.
    if (log_->live[name_] == this) log_->live.erase(name_);
  }

  void getBannerWithSize(KiteAdSize size) override {
    log_->calls.push_back(name_ + " banner " + std::to_string(static_cast<int>(size.size.width)) + "x" +
                          std::to_string(static_cast<int>(size.size.height)));
    answer();
  }
  void getInterstitial() override {
    log_->calls.push_back(name_ + " interstitial");
    answer();
  }
  void stopBeingDelegate() override {
    // The stop is logged only while a connector is set, so a second call adds no entry.
    if (connector_) log_->calls.push_back(name_ + " stop");
    connector_ = nullptr;
  }
  bool isBannerAnimationOK(int) override { return true; }
  bool answersChangeAdSizeTo() const override { return true; }
  void changeAdSizeTo(KiteAdSize size) override {
    log_->calls.push_back(name_ + " resize " + std::to_string(static_cast<int>(size.size.width)));
  }

  KiteMAdNetworkConnector* connector() const { return connector_; }
  // Events a test plays as the network.
  void fill() {
    auto view = std::make_shared<platform::ui::View>();
    log_->views[name_] = view;
    if (connector_) connector_->adapterDidReceiveAdView(this, view);
  }
  void fail(long code) {
    if (connector_)
      connector_->adapterDidFailAd(this, platform::Error{code == 1 ? kKiteErrorDomain : "net.other", code, {}});
  }
  void click() {
    if (connector_) connector_->adapterClickDidOccurInBanner(this, nullptr);
  }

 private:
  void answer() {
    // No callback of any kind, so the request stays unanswered.
    if (answer_ == Answer::Never) return;
    // Runs inside getBannerWithSize or getInterstitial, re-entering the connector before that call
    // returns.
    if (atOnce_) {
      run();
      return;
    }
    // alive_ dies with the adapter, so a task that runs after destruction finds the weak copy
    // expired and skips run.
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive] {
      if (alive.lock()) run();
    });
  }
  void run() {
    switch (answer_) {
      case Answer::Fill:
        fill();
        break;
      case Answer::NoAd:
        fail(1);
        break;
      case Answer::Fail:
        fail(-1004);
        break;
      case Answer::Interstitial:
        // A new object on each delivery, also held by the adapter, so it stays valid as long as
        // the adapter does.
        interstitial_ = std::make_shared<int>(7);
        if (connector_) connector_->adapterDidReceiveInterstitial(this, interstitial_);
        break;
      case Answer::Never:
        break;
    }
  }

  KiteMAdNetworkConnector* connector_;
  std::string name_;
  Answer answer_;
  bool atOnce_;
  std::shared_ptr<AdapterLog> log_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<void> interstitial_;  // the network keeps what it delivered
};

inline void registerStandIn(const std::string& name, Answer answer, const std::shared_ptr<AdapterLog>& log,
                            bool atOnce = false) {
  KiteMAdapterClass c;
  c.name = name;
  // The lambda holds the log by shared_ptr, so every adapter this class makes writes to the same
  // log; each call to make builds a fresh adapter.
  c.make = [name, answer, atOnce, log](KiteMAdNetworkConnector* connector) {
    return std::make_unique<StandInAdapter>(connector, name, answer, atOnce, log);
  };
  KiteMAdapterClass::registerClass(std::move(c));
}

}  // namespace kitetest
