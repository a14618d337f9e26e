#pragma once
// What the ad views need around them when no engine runs: a host with a
// banner slot ("banner") and a full-screen slot ("full"), a display script
// of our own that records each call the views make into it, and a delegate
// that records what it hears. Tests and the display fuzzer share them.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ads/lumen/manager/LMAdSlot.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LumenDelegate.h"

namespace lumen_testing {

// Each call into the page is pushed onto `calls`; handleSkip answers `skipAnswer`.
inline constexpr const char* kRecordingDisplayScript = R"JS(
var calls = [];
var skipAnswer = true;
function displayAd(slot, dlTime, w, h, full, reach) { calls.push('displayAd ' + [slot, dlTime, w, h, full, reach].join(' ')); }
function adViewDisplayed() { calls.push('displayed'); }
function centerAd(w, h, animated) { calls.push('center ' + w + ' ' + h + ' ' + animated); }
function accelerometerDidAccelerate(x, y, z) { calls.push('tilt ' + x + ' ' + y + ' ' + z); }
var RichAd = { adViewWillExpand: function() { calls.push('willExpand'); },
               adViewDidCollapse: function() { calls.push('didCollapse'); } };
var BridgeDisplay = { notifyAdReadyDelayed: function(s) { calls.push('readyDelayed ' + s); } };
function handleSkip() { calls.push('skip'); return skipAnswer; }
function handleClickthrough(u) { calls.push('ct ' + u); }
function menuPick(n) { calls.push('pick ' + n); }
)JS";

// The slots and the script a started engine would have.
class DisplayHost : public LMAdViewHost {
 public:
  explicit DisplayHost(std::filesystem::path script) : script_(std::move(script)) {}
  LMAdSlot* slotForName(const std::string& name) override {
    if (name == "banner") return &banner;
    if (name == "full") return &full;
    return nullptr;
  }
  std::optional<std::filesystem::path> displayScriptPath() override { return script_; }
  int serverReachability() override { return reachability; }
  double exitItemDisplayTime() override { return exitDelay; }
  double menuDisplayTime() override { return menuDelay; }

  LMAdSlot banner{LMAdSlotDescription(1, "banner")};
  LMAdSlot full{LMAdSlotDescription(2, "full")};
  int reachability = 2;
  double exitDelay = 4.0;
  double menuDelay = 10.0;

 private:
  std::filesystem::path script_;
};

class RecordingDelegate : public LumenDelegate {
 public:
  void lumenAdReadyForSlotNamed(const std::string& name) override { calls.push_back("ready " + name); }
  void lumenFullScreenDisplayWillOpen() override { calls.push_back("open"); }
  void lumenFullScreenDisplayWillClose() override { calls.push_back("close"); }
  void lumenClickthroughDidOpenForSlotNamed(const std::string& name) override { calls.push_back("clickthrough " + name); }
  std::vector<std::string> calls;
};

}  // namespace lumen_testing
