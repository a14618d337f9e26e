/*
 * Maps each BridgeDriver command the driver page sends to a call on the driver or on the shared ad
 * manager. Arguments are read by position, a[0] first.
 */
#include "ads/lumen/manager/LMDriverCommandHandler.h"

#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/manager/LMAdManager.h"
#include "ads/lumen/manager/LMClientDriver.h"

LMDriverCommandHandler::LMDriverCommandHandler(LMClientDriver& driver)
    : LMCommandHandler("BridgeDriver"), m_driver(driver) {
  using A = const Arguments&;
  registerCommand("bridge_notifyInitSucceeded", [this](A) { m_driver.initSucceeded(); });
  registerCommand("bridge_notifyInitFailed", [this](A) { m_driver.initFailed(); });
  registerCommand("bridge_notifyAdFetchSucceededForSlotNamed:dlTime:expiration:", [this](A a) {
    m_driver.adFetchSucceededForSlotNamedDlTimeExpiration(stringValue(a[0]), longLongValue(a[1]), longLongValue(a[2]));
  });
  registerCommand("bridge_notifyAdFetchFailedForSlotNamed:",
                  [this](A a) { m_driver.adFetchFailedForSlotNamed(stringValue(a[0])); });
  registerCommand("bridge_setState:", [this](A a) {
    const int state = intValue(a[0]);
    // Only states 1 and 2 are taken; any other value leaves the driver's state unchanged.
    if (state != 1 && state != 2) return;
    m_driver.setState(state);
    // A page that reports itself ready after its initialisation would
    // otherwise leave the refused head of the fetch queue waiting for ever.
    if (state == 1)
      if (LMAdManager* manager = LMAdManager::sharedAdManager()) manager->fetchNextAd();
  });
  registerCommand("bridge_pingURL:", [this](A a) { m_driver.pingURL(stringValue(a[0])); });
  registerCommand("bridge_reloadAndExecute:",
                  [this](A a) { m_driver.reloadAndExecuteBaseURL(stringValue(a[0]), std::nullopt); });
  registerCommand("bridge_reloadAndExecute:baseURL:",
                  [this](A a) { m_driver.reloadAndExecuteBaseURL(stringValue(a[0]), urlValue(a[1])); });
  registerCommand("bridge_getAdManagerProperty:callback:", [this](A a) {
    LMAdManager* manager = LMAdManager::sharedAdManager();
    // With no ad manager or no bridge the page's callback is never answered.
    if (!manager || !bridge()) return;
    auto description = manager->descriptionForKey(stringValue(a[0]));
    if (!description) return;  // no such property: no answer
    // The description is wrapped in double quotes, so a description abc reaches the callback as
    // the text "abc".
    bridge()->sendCallback(stringValue(a[1]), {LMCallbackTemplate::textValue("\"" + *description + "\"")});
  });
  registerCommand("bridge_setAdManagerProperty:value:", [](A a) {
    // Does nothing while no shared ad manager exists.
    if (LMAdManager* manager = LMAdManager::sharedAdManager()) manager->setValueForKey(stringValue(a[0]), stringValue(a[1]));
  });
}
