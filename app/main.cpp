// The bowling program: the shell's process entry over the built bundle.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ads/lumen/controller/LMAdEngine.h"
#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/views/LMFullScreenAdController.h"
#include "ads/lumen/adapter/AdRotorAdapterLumen.h"
#include "ads/rotor/AdRotorConfig.h"
#include "ads/rotor/rgAdRotorView.h"
#include "app/demo.h"
#include "app/game_components.h"
#include "bundle/bundle_paths.h"
#include "engagement/Kudos.h"
#include "game/SpriteBaseAppDelegate.h"
#include "app/shell/TavAppDelegate.h"
#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log.h"
#include "platform/input/app_main.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/web/drawing/drawn_web_view.h"
#ifdef BOWLING_MEMTRACK_LOG
#include "engine/memory/memtrack.h"
#endif

namespace {

// The memory manager's log goes to a file in the data folder, named once on
// standard error; a run that only prints its help or a usage error keeps none.
void placeMemoryLog(const std::optional<platform::input::RunOptions>& options) {
#ifdef BOWLING_MEMTRACK_LOG
  if (!options || options->help) {
    m_discardLog();
    return;
  }
  // Asked before the run applies its settings: the folder is fixed by the
  // first call, so the "--data-dir=" form has to be seen here too.
  std::optional<std::string> chosen;
  for (const auto& [name, value] : options->settings)
    if (name == "data-dir" && !value.empty()) chosen = value;
  if (options->dataDir) chosen = options->dataDir;
  const std::filesystem::path dir =
      (chosen ? std::filesystem::path(*chosen) : platform::files::dataDir()) / "Library" / "Logs";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path file = dir / "memtrack.log";
  if (m_setLogFile(file.c_str())) std::fprintf(stderr, "memory log: %s\n", file.c_str());
#else
  (void)options;
#endif
}

// A script's "app" or "await app" words: the name, then the rest (its argument).
std::pair<std::string, std::string> splitAppWords(const std::string& text) {
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) return {text, ""};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

// The program's commands for scripted runs: "lumen-fullscreen <slot>" asks the
// Lumen engine to show that full-screen slot's downloaded ad.
void runAppCommand(const std::string& text) {
  const auto [command, argument] = splitAppWords(text);
  if (command != "lumen-fullscreen" || argument.empty() || argument.find(' ') != std::string::npos) {
    platform::logDiag("app", "unknown command \"%s\" (lumen-fullscreen <slot>)", text.c_str());
    return;
  }
  try {
    const bool shown = LMAdEngine::displayFullScreenAdForSlotNamed(argument);
    platform::logDiag("app", "lumen-fullscreen %s: %s", argument.c_str(), shown ? "showing" : "refused");
  } catch (const platform::Exception& e) {
    // The mediation starts the engine with its first Lumen request.
    platform::logDiag("app", "lumen-fullscreen %s: %s", argument.c_str(), e.reason().c_str());
  }
}

// Whether every page shown in `view` or below it has loaded, its pictures too.
bool pagesLoaded(const platform::ui::View& view) {
  if (const auto* page = dynamic_cast<const platform::web::DrawnWebView*>(&view);
      page && (page->isLoading() || page->pendingImages() > 0))
    return false;
  for (const auto& sub : view.subviews())
    if (!pagesLoaded(*sub)) return false;
  return true;
}

// Whether the program waits on nothing from outside: no load in progress, no
// file or store work of the Lumen engine's own threads (an ad's script is read
// there before its page loads), no work posted to the main loop, and every
// page on screen loaded.
bool settled() {
  if (platform::net::URLConnection::loadsInProgress() > 0) return false;
  if (LMController* lumen = LMController::sharedControllerIfAny();
      lumen && !(lumen->ioRequestManager().isIdle() && lumen->dbQueryManager().isIdle()))
    return false;
  if (platform::RunLoop::main().hasPendingWork()) return false;
  for (const platform::ui::Window* window : platform::ui::Application::shared().windows())
    if (!pagesLoaded(*window)) return false;
  return true;
}

// The conditions scripted runs can wait for: "lumen-ready <slot>", the Lumen
// engine has the slot's ad ready (for a full-screen slot, downloaded: what
// showing it needs); "lumen-browser <name>", the full-screen ad's in-ad
// browser has loaded a page whose address ends in "/<name>"; "rotor-banner",
// the game's ad placement shows an ad of the mediation; "loaded", the program
// waits on nothing from outside (settled()); "engagement-page", it shows a
// page of the engagement service, loaded; "quiet", loaded and none of those
// pages up (a notice closes by itself).
std::function<bool()> appCondition(const std::string& text) {
  const auto [name, argument] = splitAppWords(text);
  if (name == "lumen-ready" && !argument.empty() && argument.find(' ') == std::string::npos) {
    return [slot = argument] {
      try {
        return LMAdEngine::isAdReadyForSlotNamed(slot);
      } catch (const platform::Exception&) {
        return false;  // the mediation has not started the engine yet
      }
    };
  }
  if (name == "lumen-browser" && !argument.empty() && argument.find(' ') == std::string::npos) {
    return [path = "/" + argument] {
      LMController* controller = LMController::sharedControllerIfAny();
      const LMFullScreenAdController* ad = controller ? controller->fullScreenAdController() : nullptr;
      if (!ad || !ad->isBrowserMode() || ad->isLoading()) return false;
      const std::string& url = ad->webView()->documentURL();
      return url.size() >= path.size() && url.compare(url.size() - path.size(), path.size(), path) == 0;
    };
  }
  if (name == "rotor-banner" && argument.empty()) {
    return [] {
      const SpriteBaseAppDelegate* game = installedGameFlow();
      const rgAdRotorView* placement = game ? game->currentAdController : nullptr;
      const AdRotorView* banner = placement ? placement->bannerAd().get() : nullptr;
      return banner && placement->viewAdded() && !banner->isHidden() && banner->adExists();
    };
  }
  if (argument.empty()) {
    if (name == "loaded") return [] { return settled(); };
    if (name == "engagement-page") return [] { return Kudos::interactableIsShowing() && settled(); };
    if (name == "quiet") return [] { return !Kudos::interactableIsShowing() && settled(); };
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = platform::input::parseRunOptions(argc, argv, nullptr);
  std::string error;
  if (options && options->demo && !options->help && !demo::prepare(*options, &error)) {
    placeMemoryLog(std::nullopt);
    std::fprintf(stderr, "bowling: %s\n", error.c_str());
    return 2;
  }
  placeMemoryLog(options);
  platform::Bundle::setMainResourceDir(bundle::kBuiltResourceDir);
  installGameComponents();
  // The mediation's Lumen adapter joins the built-in ones.
  AdRotorAdapterLumen::load(AdRotorAdNetworkRegistry::sharedRegistry());
  if (!options || options->help) return TavAppMain(argc, argv);
  options->appCommand = runAppCommand;
  options->appCondition = appCondition;
  const int result =
      platform::input::runApplication(*options, [] { return std::make_unique<TavAppDelegate>(); });
  if (options->demo) demo::report(*options, stdout);
  return result;
}
