#pragma once
// The page object "BridgeCocoa": a page calls methods of named classes and of
// objects it holds through handles. Only what is registered can be called
// (LMBridgeRegistry: classes, their class and instance methods), and handles
// are numbered ("obj@1", "obj@2", ...) rather than naming addresses. Each
// method answers the statement to run in the page (empty: nothing); the
// registered command sends it. A page holds kMaxBridgedHandles handles at
// most and a call may make a text of kMaxBridgedTextBytes at most: past
// them the call is answered the text "TooManyHandles" or "TextTooLong"
// (no handle) and the refusal is logged.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/lumen/bridge/LMCommandHandler.h"
#include "ads/lumen/core/lumen_limits.h"

// An object a page can hold.
class LMBridgedObject {
 public:
  virtual ~LMBridgedObject() = default;
  virtual std::string className() const = 0;
  virtual std::string description() const = 0;
};

// A text value (what the page passes, and the call results' texts).
class LMBridgedString : public LMBridgedObject {
 public:
  explicit LMBridgedString(std::string text) : text_(std::move(text)) {}
  std::string className() const override { return "NSString"; }
  std::string description() const override { return text_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

using LMBridgedRef = std::shared_ptr<LMBridgedObject>;
using LMBridgedArgs = std::vector<LMBridgedRef>;

struct LMBridgeClass {
  using ClassMethod = std::function<LMBridgedRef(const LMBridgedArgs&)>;
  using InstanceMethod = std::function<LMBridgedRef(LMBridgedObject& self, const LMBridgedArgs&)>;
  std::string name;
  std::map<std::string, ClassMethod> classMethods;        // selector -> method
  std::map<std::string, InstanceMethod> instanceMethods;  // selector -> method (the class's own)
};

// What pages may call. Starts with "UIDevice" (currentDevice; model,
// systemName, systemVersion) and "NSString" (length, uppercaseString,
// stringByAppendingString:).
class LMBridgeRegistry {
 public:
  static LMBridgeRegistry& shared();
  LMBridgeRegistry();
  void registerClass(LMBridgeClass cls);
  const LMBridgeClass* classNamed(const std::string& name) const;

 private:
  std::map<std::string, LMBridgeClass> classes_;
};

class LMCocoaCommandHandler final : public LMCommandHandler {
 public:
  static constexpr const char* kName = "BridgeCocoa";
  static constexpr size_t kMaxHandles = lumen::limits::kMaxBridgedHandles;
  static constexpr size_t kMaxTextBytes = lumen::limits::kMaxBridgedTextBytes;
  LMCocoaCommandHandler();

  static bool isObjectHandle(const std::optional<std::string>& value);

  std::string bridge_classDoesRespondToSelectorNamedWithCallback(const std::string& cls, const std::string& selector,
                                                                 const std::string& callback);
  std::string bridge_objectDoesRespondToSelectorNamedWithCallback(const std::string& handle,
                                                                  const std::string& selector,
                                                                  const std::string& callback);
  std::string bridge_performSelectorOnClassWithCallback(const std::string& selector, const std::string& cls,
                                                        const std::string& callback);
  std::string bridge_performSelectorOnClassWithObjectWithCallback(const std::string& selector, const std::string& cls,
                                                                  const std::string& a, const std::string& callback);
  std::string bridge_performSelectorOnClassWithObjectWithObjectWithCallback(const std::string& selector,
                                                                            const std::string& cls,
                                                                            const std::string& a, const std::string& b,
                                                                            const std::string& callback);
  std::string bridge_performSelectorOnObjectWithCallback(const std::string& selector, const std::string& handle,
                                                         const std::string& callback);
  std::string bridge_performSelectorOnObjectWithObjectWithCallback(const std::string& selector,
                                                                   const std::string& handle, const std::string& a,
                                                                   const std::string& callback);
  std::string bridge_performSelectorOnObjectWithObjectWithObjectWithCallback(const std::string& selector,
                                                                             const std::string& handle,
                                                                             const std::string& a, const std::string& b,
                                                                             const std::string& callback);
  std::string bridge_valueForObjectWithCallback(const std::string& handle, const std::string& callback);
  std::string bridge_selectorsForClassWithCallback(const std::string& cls, const std::string& callback);
  void bridge_retainObject(const std::string& handle) { retainBridgedObjectForKey(handle); }
  void bridge_releaseObject(const std::string& handle) { releaseBridgedObjectForKey(handle); }

  // The handle table. Adding answers the handle, nothing when the table is
  // full (an object already held keeps its handle).
  std::optional<std::string> addBridgedObject(const LMBridgedRef& object);
  LMBridgedRef bridgedObjectForKey(const std::string& key) const;
  void retainBridgedObjectForKey(const std::string& key);
  void releaseBridgedObjectForKey(const std::string& key);
  void removeBridgedObject(const LMBridgedObject* object);
  void removeAllBridgedObjects() { m_bridgedObjects.clear(); }
  size_t bridgedObjectCount() const { return m_bridgedObjects.size(); }
  std::optional<unsigned> retainCountForKey(const std::string& key) const;

  // A page argument as an object: a handle's object, else the text itself.
  LMBridgedRef valueObjectForObject(const std::string& value) const;
  // The six perform commands: a target, its arguments, the answer's statement.
  std::string performSelectorOnObjectWithObjectsWithCallback(const std::string& selector, const LMBridgeClass* cls,
                                                             const LMBridgedRef& object,
                                                             const std::vector<std::string>& args,
                                                             const std::optional<std::string>& callback);

 private:
  struct Entry {
    LMBridgedRef object;
    unsigned retainCount = 1;
  };
  std::map<std::string, Entry> m_bridgedObjects;
  uint64_t m_nextHandle = 1;
};
