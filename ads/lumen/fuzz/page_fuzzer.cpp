// Pages as the SDK runs them: the input up to its first NUL is an ad page's
// script, what follows the driver page's; both run on their real web views
// and bridges, every page object behind them (BridgeLib with its files, SQL
// and settings, BridgeApp, BridgeAudio, BridgeCocoa, BridgeDisplay,
// BridgeDriver), for a while of the virtual clock. What a page has waiting,
// its pings, handles and sounds stay within their bounds; quit comes back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/lumen/fuzz/lumen_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  lumen_fuzz::Engine engine;
  engine.loadAdPage(input.substr(0, nul));
  if (nul != std::string::npos) engine.loadDriverPage(input.substr(nul + 1));
  engine.run(6);
  engine.quit();
  return 0;
}
