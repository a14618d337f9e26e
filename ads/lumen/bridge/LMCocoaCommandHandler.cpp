/*
 * Serves the BridgeCocoa page object with two pieces: a process-wide registry of callable classes
 * built once, and a per-handler table mapping "obj@N" keys to objects with retain counts. Every
 * perform command goes through performSelectorOnObjectWithObjectsWithCallback. It turns page
 * arguments into objects (following handles), finds the selector in the target's registered class,
 * checks the colon count against the argument count, stores the result under a handle and answers
 * a statement naming that handle. Query commands answer 0/1, a description or a JSON selector list
 * through LMCallbackTemplate::statement. The constructor's answer lambda sends any non-empty
 * statement over the bridge.
 */
#include "ads/lumen/bridge/LMCocoaCommandHandler.h"

#include <algorithm>

#include "ads/lumen/bridge/LMCallbackTemplate.h"
#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/core/LMJSON.h"
#include "platform/foundation/device.h"
#include "platform/foundation/strings.h"

namespace {

// The object that "UIDevice currentDevice" answers; its description reads the platform device's
// model, system name and version each time it is asked.
class DeviceObject : public LMBridgedObject {
 public:
  std::string className() const override { return "UIDevice"; }
  std::string description() const override {
    auto& d = platform::Device::shared();
    return "<UIDevice: " + d.model() + " " + d.systemName() + " " + d.systemVersion() + ">";
  }
};

LMBridgedRef text(std::string s) { return std::make_shared<LMBridgedString>(std::move(s)); }

// Null when the object is not a text, which is how callers tell texts from other bridged objects.
const LMBridgedString* asString(const LMBridgedRef& o) { return dynamic_cast<const LMBridgedString*>(o.get()); }


}  // namespace

LMBridgeRegistry& LMBridgeRegistry::shared() {
  static LMBridgeRegistry* registry = new LMBridgeRegistry();  // lives for the process
  return *registry;
}

LMBridgeRegistry::LMBridgeRegistry() {
  LMBridgeClass device{"UIDevice", {}, {}};
  // The static object makes every currentDevice call answer the same pointer, so addBridgedObject
  // finds it already held and the page keeps getting one handle for it.
  device.classMethods["currentDevice"] = [](const LMBridgedArgs&) -> LMBridgedRef {
    static const auto shared = std::make_shared<DeviceObject>();
    return shared;
  };
  device.instanceMethods["model"] = [](LMBridgedObject&, const LMBridgedArgs&) { return text(platform::Device::shared().model()); };
  device.instanceMethods["systemName"] = [](LMBridgedObject&, const LMBridgedArgs&) {
    return text(platform::Device::shared().systemName());
  };
  device.instanceMethods["systemVersion"] = [](LMBridgedObject&, const LMBridgedArgs&) {
    return text(platform::Device::shared().systemVersion());
  };
  registerClass(std::move(device));

  LMBridgeClass string{"NSString", {}, {}};
  // Counts the bytes of the description, so a UTF-8 "é" counts 2; the count comes back as text,
  // not a number.
  string.instanceMethods["length"] = [](LMBridgedObject& self, const LMBridgedArgs&) {
    return text(std::to_string(self.description().size()));
  };
  string.instanceMethods["uppercaseString"] = [](LMBridgedObject& self, const LMBridgedArgs&) {
    std::string s = self.description();
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return text(s);
  };
  string.instanceMethods["stringByAppendingString:"] = [](LMBridgedObject& self, const LMBridgedArgs& args) {
    // A missing or null argument appends nothing.
    return text(self.description() + (args.empty() || !args[0] ? "" : args[0]->description()));
  };
  registerClass(std::move(string));
}

void LMBridgeRegistry::registerClass(LMBridgeClass cls) {
  // The name is copied first because cls is moved into the map on the next line; a second class
  // with the same name replaces the first.
  std::string name = cls.name;
  classes_[name] = std::move(cls);
}

const LMBridgeClass* LMBridgeRegistry::classNamed(const std::string& name) const {
  auto it = classes_.find(name);
  // A pointer into a std::map stays valid as more classes are registered.
  return it == classes_.end() ? nullptr : &it->second;
}

LMCocoaCommandHandler::LMCocoaCommandHandler() : LMCommandHandler(kName) {
  using A = const Arguments&;
  // Numbers from the page become their description text, so a handle or selector arriving as 12
  // reads as "12".
  const auto s = [](const platform::Value& v) { return stringValue(v); };
  // Each answer is a statement for the page, sent when there is one.
  const auto answer = [this](const std::string& statement) {
    // Nothing is sent without a bridge, or when a method answered empty (no callback, or a refused
    // template).
    if (bridge() && !statement.empty()) bridge()->sendJavascriptCommand(statement);
  };
  // Each command indexes a[0] to a[n-1], where n is its selector's colon count, relying on the
  // bridge delivering exactly that many values.
  registerCommand("bridge_class:doesRespondToSelectorNamed:withCallback:", [=, this](A a) {
    answer(bridge_classDoesRespondToSelectorNamedWithCallback(s(a[0]), s(a[1]), s(a[2])));
  });
  registerCommand("bridge_object:doesRespondToSelectorNamed:withCallback:", [=, this](A a) {
    answer(bridge_objectDoesRespondToSelectorNamedWithCallback(s(a[0]), s(a[1]), s(a[2])));
  });
  registerCommand("bridge_performSelector:onClass:withCallback:",
                  [=, this](A a) { answer(bridge_performSelectorOnClassWithCallback(s(a[0]), s(a[1]), s(a[2]))); });
  registerCommand("bridge_performSelector:onClass:withObject:withCallback:", [=, this](A a) {
    answer(bridge_performSelectorOnClassWithObjectWithCallback(s(a[0]), s(a[1]), s(a[2]), s(a[3])));
  });
  registerCommand("bridge_performSelector:onClass:withObject:withObject:withCallback:", [=, this](A a) {
    answer(bridge_performSelectorOnClassWithObjectWithObjectWithCallback(s(a[0]), s(a[1]), s(a[2]), s(a[3]), s(a[4])));
  });
  registerCommand("bridge_performSelector:onObject:withCallback:",
                  [=, this](A a) { answer(bridge_performSelectorOnObjectWithCallback(s(a[0]), s(a[1]), s(a[2]))); });
  registerCommand("bridge_performSelector:onObject:withObject:withCallback:", [=, this](A a) {
    answer(bridge_performSelectorOnObjectWithObjectWithCallback(s(a[0]), s(a[1]), s(a[2]), s(a[3])));
  });
  registerCommand("bridge_performSelector:onObject:withObject:withObject:withCallback:", [=, this](A a) {
    answer(bridge_performSelectorOnObjectWithObjectWithObjectWithCallback(s(a[0]), s(a[1]), s(a[2]), s(a[3]), s(a[4])));
  });
  registerCommand("bridge_valueForObject:withCallback:",
                  [=, this](A a) { answer(bridge_valueForObjectWithCallback(s(a[0]), s(a[1]))); });
  registerCommand("bridge_selectorsForClass:withCallback:",
                  [=, this](A a) { answer(bridge_selectorsForClassWithCallback(s(a[0]), s(a[1]))); });
  // Retain and release answer nothing to the page.
  registerCommand("bridge_retainObject:", [=, this](A a) { bridge_retainObject(s(a[0])); });
  registerCommand("bridge_releaseObject:", [=, this](A a) { bridge_releaseObject(s(a[0])); });
}

bool LMCocoaCommandHandler::isObjectHandle(const std::optional<std::string>& value) {
  // A prefix test: "obj@12" is a handle, "obj" and "xobj@1" are not, and an absent value is not.
  return value && value->rfind("obj@", 0) == 0;
}

// Handles.

std::optional<std::string> LMCocoaCommandHandler::addBridgedObject(const LMBridgedRef& object) {
  // A linear scan by pointer: an object already in the table keeps its key, and its count goes
  // back to 1 rather than growing.
  for (auto& [key, entry] : m_bridgedObjects) {
    if (entry.object == object) {
      entry.retainCount = 1;
      return key;
    }
  }
  // The limit is checked only for new objects, so with the table full an object already held still
  // gets its handle.
  if (m_bridgedObjects.size() >= kMaxHandles) return std::nullopt;
  // Numbers only grow, so a released handle's key is not handed out again.
  const std::string key = "obj@" + std::to_string(m_nextHandle++);
  m_bridgedObjects[key] = Entry{object, 1};
  return key;
}

LMBridgedRef LMCocoaCommandHandler::bridgedObjectForKey(const std::string& key) const {
  auto it = m_bridgedObjects.find(key);
  return it == m_bridgedObjects.end() ? nullptr : it->second.object;
}

void LMCocoaCommandHandler::retainBridgedObjectForKey(const std::string& key) {
  auto it = m_bridgedObjects.find(key);
  if (it != m_bridgedObjects.end()) ++it->second.retainCount;
}

void LMCocoaCommandHandler::releaseBridgedObjectForKey(const std::string& key) {
  auto it = m_bridgedObjects.find(key);
  if (it == m_bridgedObjects.end()) return;
  // A count of 1 means this release removes the entry; an unknown key is ignored.
  if (it->second.retainCount > 1) --it->second.retainCount;
  else m_bridgedObjects.erase(it);
}

void LMCocoaCommandHandler::removeBridgedObject(const LMBridgedObject* object) {
  // Removes any entry holding this pointer, whatever its count.
  std::erase_if(m_bridgedObjects, [object](const auto& kv) { return kv.second.object.get() == object; });
}

std::optional<unsigned> LMCocoaCommandHandler::retainCountForKey(const std::string& key) const {
  auto it = m_bridgedObjects.find(key);
  if (it == m_bridgedObjects.end()) return std::nullopt;
  return it->second.retainCount;
}

LMBridgedRef LMCocoaCommandHandler::valueObjectForObject(const std::string& value) const {
  // Text that is not a handle is wrapped as a new NSString object.
  if (!isObjectHandle(value)) return text(value);
  // A handle's object (a text that is itself a handle is followed, a bounded number of times).
  LMBridgedRef object = bridgedObjectForKey(value);
  // Following stops after 8 steps, so a cycle such as obj@1 holding "obj@2" and obj@2 holding
  // "obj@1" still ends; an unknown handle gives null.
  for (int hops = 0; object && hops < 8; ++hops) {
    const auto* s = asString(object);
    if (!s || !isObjectHandle(s->text())) break;
    object = bridgedObjectForKey(s->text());
  }
  return object;
}

// Calls.

std::string LMCocoaCommandHandler::performSelectorOnObjectWithObjectsWithCallback(
    const std::string& selector, const LMBridgeClass* cls, const LMBridgedRef& object,
    const std::vector<std::string>& args, const std::optional<std::string>& callback) {
  LMBridgedRef result;
  // More than two arguments are not run; the text "TooManyArguments" becomes the result and still
  // gets a handle like any other.
  if (args.size() > 2) {
    result = text("TooManyArguments");
  } else {
    LMBridgedArgs values;
    for (const std::string& a : args) values.push_back(valueObjectForObject(a));
    if (object) {
      // An object's methods come from the registry class named by its own className, so a text
      // handle looks in "NSString". The colon count must equal the argument count, so "length"
      // given one argument does not respond.
      const LMBridgeClass* own = LMBridgeRegistry::shared().classNamed(object->className());
      auto it = own ? own->instanceMethods.find(selector) : decltype(own->instanceMethods.end()){};
      if (own && it != own->instanceMethods.end() && arityOfSelector(selector) == args.size()) result = it->second(*object, values);
      else result = text("DoesNotRespondToSelector");
    } else if (cls) {
      auto it = cls->classMethods.find(selector);
      if (it != cls->classMethods.end() && arityOfSelector(selector) == args.size()) result = it->second(values);
      else result = text("DoesNotRespondToSelector");
    } else {
      result = text("DoesNotRespondToSelector");
    }
  }
  // Without a callback the result is dropped before it gets a handle, so nothing is added to the
  // table.
  if (!callback || callback->empty()) return "";
  // A call that answered nothing still gets a handle.
  if (!result) result = text("");
  std::optional<std::string> handle;
  // Only texts are measured. A text that is too long, or a full table, answers a refusal word in
  // place of a handle, and neither adds an entry.
  if (const auto* s = asString(result); s && s->text().size() > kMaxTextBytes) {
    pageLog(platform::format("BridgeCocoa: %.80s refused: its text is over %zu bytes (kMaxBridgedTextBytes)",
                             selector.c_str(), kMaxTextBytes));
    handle = "TextTooLong";
  } else if (!(handle = addBridgedObject(result))) {
    pageLog(platform::format("BridgeCocoa: %.80s refused: the page holds %zu handles (kMaxBridgedHandles)",
                             selector.c_str(), kMaxHandles));
    handle = "TooManyHandles";
  }
  // The handle goes in quoted and escaped, so a template "f(%@)" becomes f("obj@3").
  return LMCallbackTemplate::statement(*callback,
                                       {LMCallbackTemplate::textValue(lmbridge::quotedForScript(*handle))});
}

// An unknown class name gives a null class, which answers DoesNotRespondToSelector.
std::string LMCocoaCommandHandler::bridge_performSelectorOnClassWithCallback(const std::string& selector,
                                                                            const std::string& cls,
                                                                            const std::string& callback) {
  return performSelectorOnObjectWithObjectsWithCallback(selector, LMBridgeRegistry::shared().classNamed(cls), nullptr,
                                                        {}, callback);
}
std::string LMCocoaCommandHandler::bridge_performSelectorOnClassWithObjectWithCallback(const std::string& selector,
                                                                                      const std::string& cls,
                                                                                      const std::string& a,
                                                                                      const std::string& callback) {
  return performSelectorOnObjectWithObjectsWithCallback(selector, LMBridgeRegistry::shared().classNamed(cls), nullptr,
                                                        {a}, callback);
}
std::string LMCocoaCommandHandler::bridge_performSelectorOnClassWithObjectWithObjectWithCallback(
    const std::string& selector, const std::string& cls, const std::string& a, const std::string& b,
    const std::string& callback) {
  return performSelectorOnObjectWithObjectsWithCallback(selector, LMBridgeRegistry::shared().classNamed(cls), nullptr,
                                                        {a, b}, callback);
}
// An unknown handle gives a null object and no class, which also answers DoesNotRespondToSelector.
std::string LMCocoaCommandHandler::bridge_performSelectorOnObjectWithCallback(const std::string& selector,
                                                                             const std::string& handle,
                                                                             const std::string& callback) {
  return performSelectorOnObjectWithObjectsWithCallback(selector, nullptr, bridgedObjectForKey(handle), {}, callback);
}
std::string LMCocoaCommandHandler::bridge_performSelectorOnObjectWithObjectWithCallback(const std::string& selector,
                                                                                       const std::string& handle,
                                                                                       const std::string& a,
                                                                                       const std::string& callback) {
  return performSelectorOnObjectWithObjectsWithCallback(selector, nullptr, bridgedObjectForKey(handle), {a}, callback);
}
std::string LMCocoaCommandHandler::bridge_performSelectorOnObjectWithObjectWithObjectWithCallback(
    const std::string& selector, const std::string& handle, const std::string& a, const std::string& b,
    const std::string& callback) {
  return performSelectorOnObjectWithObjectsWithCallback(selector, nullptr, bridgedObjectForKey(handle), {a, b},
                                                        callback);
}

std::string LMCocoaCommandHandler::bridge_classDoesRespondToSelectorNamedWithCallback(const std::string& cls,
                                                                                     const std::string& selector,
                                                                                     const std::string& callback) {
  const LMBridgeClass* c = LMBridgeRegistry::shared().classNamed(cls);
  // Only class methods are checked, and not the argument count: any registered selector answers 1
  // whatever its colons.
  const bool responds = c && c->classMethods.count(selector);
  return LMCallbackTemplate::statement(callback, {LMCallbackTemplate::intValue(responds ? 1 : 0)});
}

std::string LMCocoaCommandHandler::bridge_objectDoesRespondToSelectorNamedWithCallback(const std::string& handle,
                                                                                      const std::string& selector,
                                                                                      const std::string& callback) {
  const LMBridgedRef object = bridgedObjectForKey(handle);
  // The class is the held object's own, so a text handle answers for NSString's instance methods.
  const LMBridgeClass* c = object ? LMBridgeRegistry::shared().classNamed(object->className()) : nullptr;
  const bool responds = c && c->instanceMethods.count(selector);
  return LMCallbackTemplate::statement(callback, {LMCallbackTemplate::intValue(responds ? 1 : 0)});
}

std::string LMCocoaCommandHandler::bridge_valueForObjectWithCallback(const std::string& handle,
                                                                    const std::string& callback) {
  const LMBridgedRef object = bridgedObjectForKey(handle);
  // Unquoted as the page expects, but escaped so the text cannot end the page's own string.
  const std::string description = lmbridge::escapeForScript(object ? object->description() : "(null)");
  // With "f('%@')", a quote inside the description is sent as \' and stays inside the page's
  // string.
  return LMCallbackTemplate::statement(callback, {LMCallbackTemplate::textValue(description)});
}

std::string LMCocoaCommandHandler::bridge_selectorsForClassWithCallback(const std::string& cls,
                                                                       const std::string& callback) {
  const LMBridgeClass* c = LMBridgeRegistry::shared().classNamed(cls);
  // An unknown class answers the bare text null.
  if (!c) return LMCallbackTemplate::statement(callback, {LMCallbackTemplate::textValue("null")});
  platform::Array names;
  // Only instance methods are listed, in std::map order: NSString gives
  // ["length","stringByAppendingString:","uppercaseString"].
  for (const auto& [selector, method] : c->instanceMethods) names.push_back(platform::Value(selector));
  const std::string list = LMJSON::stringWithObject(platform::Value(names));
  return LMCallbackTemplate::statement(callback, {LMCallbackTemplate::textValue(list)});
}
