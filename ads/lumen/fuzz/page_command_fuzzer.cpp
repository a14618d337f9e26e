// Command sequences as pages send them, straight to the bridges' dispatch: a
// line that starts with "d" goes to the driver page's bridge, any other to the
// ad page's (the rest of the line is the command); the clock moves on a
// little after each. Every page object is reached with values of its own
// choosing (paths, SQL, handles, sound names, URLs, templates); the bounds
// hold and quit comes back.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>

#include "ads/lumen/core/LMJSON.h"
#include "ads/lumen/fuzz/lumen_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  lumen_fuzz::Engine engine;
  engine.loadAdPage("");
  engine.loadDriverPage("");
  engine.run(0.5);
  size_t start = 0;
  for (int lines = 0; start < input.size() && lines < 64; ++lines) {
    const size_t end = std::min(input.find('\n', start), input.size());
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    LMJavascriptBridge* bridge = line[0] == 'd' ? engine.driver().bridge() : &engine.adBridge();
    if (!bridge) continue;
    // Queued in the page as its own scripts would, and taken by a poll.
    bridge->webView().evaluate("g_commandQueue.push(\"" + LMJSON::stringByEscapingCharacters(line.substr(1)) + "\");");
    bridge->poll();
    engine.run(0.2);
  }
  engine.run(2);
  engine.quit();
  return 0;
}
