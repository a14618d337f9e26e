/*
 * Answers the page's request for a main-bundle information value by filling the page's callback
 * template with that value, quoted for script.
 */
#include "ads/lumen/LMApplicationCommandHandler.h"

#include "ads/lumen/LMCallbackTemplate.h"
#include "ads/lumen/LMJSON.h"
#include "platform/foundation/bundle.h"

std::string LMApplicationCommandHandler::bridge_infoDictionaryValueForKeyWithCallback(const std::string& key,
                                                                                   const std::string& callback) {
  const platform::Dictionary info = platform::Bundle::main().infoDictionary();
  const platform::Value* value = info.find(key);
  std::string text = "(null)";
  // A missing or null value stays "(null)"; strings go as they are, and other values go as their
  // JSON text.
  if (value && !value->isNull()) text = value->isString() ? value->string() : LMJSON::stringWithObject(*value);
  return lmbridge::fillCallback(callback, lmbridge::quotedForScript(text));
}
