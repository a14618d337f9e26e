#pragma once
// A classic game for one bowler, played by the program headless, with a fake
// server's settings in its environment; its frames are not looked at. Needs
// BOWLING_EXE.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/script_writer.h"
#include "app/tests/run_program.h"
#include "platform/foundation/settings.h"
#include "tests/peers/service_peer.h"

namespace e2e {

struct PeerGame {
  std::filesystem::path dir;  // script, frames, data and the program's output
  int exitCode = -1;
};

inline PeerGame playClassicGameAgainst(const peers::ServicePeer& peer, const std::string& baseURL,
                                       const std::string& dirPrefix, long quitFrame) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / (dirPrefix + "_XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {};
  PeerGame game{tmpl};
  scripted::ScriptWriter s;
  const long start = s.classicGame(10, {"Ann"});
  s.flicks(start + 30, 9500, 40);
  // What the game sent meanwhile has been answered before it quits.
  s.awaitApp(quitFrame - 1, "quiet");
  s.quit(quitFrame);
  const fs::path script = game.dir / "game.script";
  std::ofstream(script) << s.text();
  const std::vector<std::string> args{"--headless", "--script", script.string(), "--frames-dir",
                                      (game.dir / "frames").string(), "--data-dir", (game.dir / "data").string(),
                                      "--seed", "5", "--draw-saved-only"};
  app_test::ProgramEnv env;
  for (const auto& [key, value] : peer.settings(baseURL))
    env.add.push_back(platform::Settings::environmentName(key) + "=" + value);
  const std::string out = (game.dir / "game.out").string();
  game.exitCode = app_test::runProgram(BOWLING_EXE, args, out, out + ".err", env);
  return game;
}

}  // namespace e2e
