/*
 * Answers the page's bridge command that reads a value from the main bundle's info dictionary. The
 * value comes back to the page through the callback template the page supplied.
 */
#include "ads/lumen/bridge/LMApplicationCommandHandler.h"

#include "ads/lumen/bridge/LMCallbackTemplate.h"
#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/core/LMJSON.h"
#include "platform/foundation/bundle.h"

LMApplicationCommandHandler::LMApplicationCommandHandler() : LMCommandHandler(kName) {
  registerCommand("bridge_infoDictionaryValueForKey:withCallback:", [this](const Arguments& a) {
    if (!bridge()) return;
    const std::string statement = bridge_infoDictionaryValueForKeyWithCallback(stringValue(a[0]), stringValue(a[1]));
    // An empty statement sends nothing to the page.
    if (!statement.empty()) bridge()->sendJavascriptCommand(statement);
  });
}

std::string LMApplicationCommandHandler::bridge_infoDictionaryValueForKeyWithCallback(const std::string& key,
                                                                                   const std::string& callback) {
  const platform::Dictionary info = platform::Bundle::main().infoDictionary();
  const platform::Value* value = info.find(key);
  std::string text = "(null)";
  // Strings are passed as they are, other values as JSON, and a missing or null key as the text
  // "(null)".
  if (value && !value->isNull()) text = value->isString() ? value->string() : LMJSON::stringWithObject(*value);
  // The text is escaped and quoted for a script string before it fills the template's placeholder.
  return LMCallbackTemplate::statement(callback, {LMCallbackTemplate::textValue(lmbridge::quotedForScript(text))});
}
