// An ad's page and the SDK script as the ad server could send them, run in
// the SDK's own web views on the virtual clock: the banner page behind the
// SDK's delegate (touched twice), the script in the hidden page asked for one
// ad URL. The input up to its first NUL is the ad's page; up to the second,
// the SDK script (none asked without it); what follows is the body of every
// script or picture the pages fetch. The bounds on what a page may have the
// SDK do hold on every turn, and the ad leaves nothing behind when it goes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/kite/fuzz/ad_page_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t pageEnd = input.find('\0');
  const size_t scriptEnd = pageEnd == std::string::npos ? std::string::npos : input.find('\0', pageEnd + 1);
  const std::string page = input.substr(0, pageEnd);
  const std::string rest = scriptEnd == std::string::npos ? "" : input.substr(scriptEnd + 1);
  {
    kite_fuzz::AdOnScreen ad(rest);
    if (pageEnd != std::string::npos) ad.askScript(input.substr(pageEnd + 1, scriptEnd - pageEnd - 1));
    ad.showPage(page);
    ad.waitForPage();
    for (int turn = 0; turn < 80; ++turn) {
      if (turn == 5 || turn == 40) ad.tap();
      ad.turn(0.1);
    }
    ad.leave();
  }
  return 0;
}
