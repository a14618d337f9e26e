// What a launch finds, as the SDK consumes it: the client folders and links
// (their names, where the links point, the driver script in them) and the
// store's rows (stored ads with their trackers, settings). One item a line:
//   d NAME|SCRIPT     a client folder holding display.js and driver.js
//   l COMPONENT|TARGET  the link COMPONENT.js in the client folder
//   a SLOT|DLTIME|EXPIRATION|TRACKERS  a stored ad
//   s ID|DATA         a stored setting
// The engine starts, runs a while, shows the banner's stored ad's trackers
// and quits; nothing outside the SDK's folder changes and the bounds hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ads/lumen/fuzz/lumen_pages.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/store/LMDatabase.h"
#include "platform/files/files.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
    out.push_back(text.substr(start, bar - start));
  out.push_back(text.substr(start));
  return out;
}

// Only names the file system takes as one part of a path.
bool isPart(const std::string& name) {
  return !name.empty() && name.size() < 200 && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void prepare(const std::string& input, const platform::testutil::Sandbox& sandbox) {
  std::error_code ec;
  const fs::path config = LMClientManager::clientRootDir();
  fs::create_directories(config, ec);
  std::ofstream(sandbox.root() / "outside") << "kept";
  auto db = LMDatabase::databaseInFolder(LMController::lmBaseDir());
  db->sqlExecute("CREATE TABLE ads (slotName TEXT, dlTime INTEGER, expiration INTEGER, trackers TEXT)");
  size_t start = 0;
  for (int lines = 0; start < input.size() && lines < 32; ++lines) {
    const size_t end = std::min(input.find('\n', start), input.size());
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.size() < 2) continue;
    const auto f = fields(line.substr(2));
    auto at = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
    switch (line[0]) {
      case 'd':
        if (!isPart(at(0))) break;
        fs::create_directories(config / at(0), ec);
        for (const char* component : {"display.js", "driver.js"}) std::ofstream(config / at(0) / component) << at(1);
        break;
      case 'l':
        if (isPart(at(0) + ".js")) fs::create_symlink(at(1), config / (at(0) + ".js"), ec);
        break;
      case 'a':
        db->sqlExecute("INSERT INTO ads VALUES (?, ?, ?, ?)",
                       {platform::Value(at(0)), platform::Value(static_cast<long long>(std::atoll(at(1).c_str()))),
                        platform::Value(static_cast<long long>(std::atoll(at(2).c_str()))), platform::Value(at(3))});
        break;
      case 's':
        db->sqlExecute("INSERT OR REPLACE INTO settings (id, data) VALUES (?, ?)",
                       {platform::Value(at(0)), platform::Value(at(1))});
        break;
      default:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  fs::path root;
  {
    lumen_fuzz::Engine engine([&](const platform::testutil::Sandbox& sandbox) {
      root = sandbox.root();
      prepare(input, sandbox);
    });
    engine.run(3);
    // The banner's stored ad is shown: its trackers are read and pinged.
    if (auto* manager = engine.controller().adManager()) {
      if (LMAdSlot* slot = manager->slotForName("banner"); slot && slot->nextAdDlTime() != 0) {
        slot->setDlTime(slot->nextAdDlTime());
        engine.adController().trackImpression();
      }
    }
    engine.run(2);
    engine.quit();
    std::ifstream kept(root / "outside");
    std::string text;
    kept >> text;
    if (text != "kept") lumen_fuzz::fail("nothing outside the SDK's folder changes");
  }
  return 0;
}
