/*
 * Registers each page command name under "BridgeDisplay" with a lambda that converts the page's
 * arguments by position and calls the matching method on the ad controller. Most lambdas reach
 * only the controller. The two that answer the page also capture the handler and look up bridge()
 * at call time, doing nothing while it is null. Names ending in a colon take arguments; the others
 * ignore them.
 */
#include "ads/lumen/views/LMDisplayCommandHandler.h"

#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/manager/LMManagerLink.h"

LMDisplayCommandHandler::LMDisplayCommandHandler(LMDisplayCommandTarget& adController)
    : LMCommandHandler("BridgeDisplay"), m_adController(adController) {
  using A = const Arguments&;
  auto& c = m_adController;
  registerCommand("bridge_notifyAdContentWillLoad", [&c](A) { c.adContentWillLoad(); });
  registerCommand("bridge_notifyAdContentDidLoad", [&c](A) { c.adContentDidLoad(); });
  registerCommand("bridge_notifyAdViewNeedsDisplay", [&c](A) { c.adViewNeedsDisplay(); });
  registerCommand("bridge_notifyAdReadyDelayed:", [&c](A a) { c.adReadyDelayed(stringValue(a[0])); });
  registerCommand("bridge_notifyAdDisplayFailedForSlotNamed:",
                  [&c](A a) { c.adDisplayFailedForSlotNamed(stringValue(a[0])); });
  registerCommand("bridge_expand", [&c](A) { c.expand(); });
  registerCommand("bridge_dismiss", [&c](A) { c.dismiss(); });
  registerCommand("bridge_trackImpression", [&c](A) { c.trackImpression(); });
  registerCommand("bridge_requestURL:", [&c](A a) { c.requestPage(urlValue(a[0])); });
  registerCommand("bridge_pingURL:timeout:callback:", [&c](A a) {
    c.fetchUrlTimeoutCallback(stringValue(a[0]), doubleValue(a[1]), stringValue(a[2]));
  });
  // The short form of the ping: a timeout of 0.0 and no callback, where the long form takes both
  // from the page.
  registerCommand("bridge_pingURL:", [&c](A a) { c.fetchUrlTimeoutCallback(stringValue(a[0]), 0.0, std::nullopt); });
  // The answer goes to the callback named by the first argument as two doubles, width first; with
  // no bridge the page gets no answer.
  registerCommand("bridge_getViewBoundsWithCallback:", [this, &c](A a) {
    if (!bridge()) return;
    const auto [width, height] = c.webViewBoundsSize();
    bridge()->sendCallback(stringValue(a[0]),
                           {LMCallbackTemplate::doubleValue(width), LMCallbackTemplate::doubleValue(height)});
  });
  registerCommand("bridge_captureAccelerometer:", [&c](A a) { c.captureAccelerometer(doubleValue(a[0])); });
  // Goes to the current manager link's client driver, not to this view's controller; with no
  // current link the command is dropped.
  registerCommand("bridge_sendDriverCommand:", [](A a) {
    if (LMManagerLink* controller = LMManagerLink::current())
      controller->clientManager().clientDriver().executeCommand(stringValue(a[0]));
  });
  registerCommand("bridge_requestClickthroughWithCallback:", [this, &c](A a) {
    // The page's string runs as JavaScript only once the controller has claimed the screen; a
    // refusal sends nothing back.
    if (bridge() && c.claimScreenForClickthrough()) bridge()->sendJavascriptCommand(stringValue(a[0]));
  });
  // The target's defaults answer false, so on a banner these three action-sheet commands do
  // nothing.
  registerCommand("bridge_prepareActionSheet", [&c](A) {
    if (c.isFullScreenAdController()) c.prepareActionSheet();
  });
  registerCommand("bridge_addButtonToActionSheet:callback:", [&c](A a) {
    if (c.isFullScreenAdController()) c.addButtonToActionSheetCallback(stringValue(a[0]), stringValue(a[1]));
  });
  registerCommand("bridge_displayActionSheet", [&c](A) {
    if (c.isFullScreenAdController()) c.displayActionSheet();
  });
}
