#pragma once
// What the layers below the controller may ask of it: the store and the two
// workers it owns, and the SDK-wide settings pages read and set. The
// controller puts itself here once it is made and takes itself away as it
// goes, so nothing below includes it; with no controller current() is null
// and each caller does without, as views and pages do in tests. Main thread
// only.

#include <memory>
#include <optional>
#include <string>

class LMAsyncCommandManager;
class LMDatabase;

class LMControllerLink {
 public:
  // The client version while no client is installed.
  static constexpr const char* kNoClient = "0.0";
  // The bridge server when none is set (the controller's setting defaults to it).
  static constexpr const char* kDefaultServerURL = "http://lumen.example/AdBridgeServer";

  // The controller in use, or null.
  static LMControllerLink* current();

  virtual const std::shared_ptr<LMDatabase>& database() const = 0;
  virtual LMAsyncCommandManager& ioRequestManager() = 0;
  virtual LMAsyncCommandManager& dbQueryManager() = 0;

  virtual bool disabled() const = 0;
  virtual bool hasStartedUp() const = 0;
  virtual int execMode() const = 0;
  virtual const std::optional<std::string>& serverURL() const = 0;
  virtual const std::optional<std::string>& applicationID() const = 0;
  virtual double exitItemDisplayTime() const = 0;
  virtual double menuDisplayTime() const = 0;
  // The installed client's version (kNoClient without one).
  virtual std::string clientVersion() const = 0;
  // 0 when the bridge server cannot be reached now.
  virtual int serverReachability() = 0;
  // The properties pages read and set by name.
  virtual std::optional<std::string> descriptionForKey(const std::string& key) const = 0;
  virtual bool setValueForKey(const std::string& key, const std::string& value) = 0;

 protected:
  LMControllerLink() = default;
  ~LMControllerLink() = default;
  LMControllerLink(const LMControllerLink&) = delete;
  LMControllerLink& operator=(const LMControllerLink&) = delete;
  // The controller, when made (this) and as it goes (null).
  static void setCurrent(LMControllerLink* link);
};
