#pragma once
// The base of the page objects a bridge serves (BridgeLib, BridgeDriver, ...).
// Pages reach native code only through the commands a handler registers here:
// each has its selector ("keyword:keyword:" or a bare name) and takes exactly
// as many values as its selector has colons. Nothing else a page names is run.
//
// More handlers join a bridge by registering: derive from this class, call
// registerCommand() for each page command in the constructor, and add the
// handler to the bridge (LMJavascriptBridge::addCommandHandler). The page
// object is generated from the table unless the handler writes its own.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

class LMJavascriptBridge;

class LMCommandHandler {
 public:
  // Each value a command delivers: a string, or a number (double).
  using Arguments = std::vector<platform::Value>;
  using Command = std::function<void(const Arguments&)>;
  struct Entry {
    std::string selector;
    size_t arity = 0;
    Command run;
  };

  explicit LMCommandHandler(std::string name) : m_name(std::move(name)) {}
  virtual ~LMCommandHandler() = default;
  LMCommandHandler(const LMCommandHandler&) = delete;
  LMCommandHandler& operator=(const LMCommandHandler&) = delete;

  const std::string& name() const { return m_name; }
  LMJavascriptBridge* bridge() const { return m_bridge; }
  void setBridge(LMJavascriptBridge* bridge) { m_bridge = bridge; }

  // The command served under `selector`, or null.
  const Entry* commandForSelector(const std::string& selector) const;
  const std::vector<Entry>& commands() const { return m_commands; }
  // The page object: generated from the "bridge_" commands, unless overridden.
  virtual std::string bridgeScript() const;
  // A line about what the page was refused: within its bridge's log budget
  // for the page (straight to the log without a bridge).
  void pageLog(const std::string& line) const;

  // The number of values a selector takes (its colons).
  static size_t arityOfSelector(const std::string& selector);
  // Text and number conversions as page values need them ("12" and 12.0 alike).
  static std::string stringValue(const platform::Value& v);
  static double doubleValue(const platform::Value& v);
  static long long longLongValue(const platform::Value& v);
  static int intValue(const platform::Value& v);
  // A value as a URL: a text with a scheme is one; anything else is none.
  static std::optional<std::string> urlValue(const platform::Value& v);
  // A number as its description reads: "60", "12.5".
  static std::string numberDescription(double v);

 protected:
  // Adds (or replaces) the command `selector`.
  void registerCommand(const std::string& selector, Command run);

 private:
  std::string m_name;
  LMJavascriptBridge* m_bridge = nullptr;
  std::vector<Entry> m_commands;
};
