#pragma once
// Keeps the downloaded client (the "display" and "driver" scripts) on disk
// under "Config": one folder per client version, named
// "<session start>_<version>", and one link per component naming the current
// client. At launch it picks the current client (promoting a folder written
// by an earlier launch); once per start-up it asks the server for a newer one.
//
// A new client is written into a staging folder that never counts as a
// client and becomes one by a single rename once every file is on disk; its
// version must be a plain version text before it names anything. So an
// update cut short at any point leaves the old client in use.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/lumen/manager/LMClientDriver.h"
#include "ads/lumen/store/LMCallbackContext.h"
#include "ads/lumen/store/LMControllerLink.h"
#include "ads/lumen/store/LMDownloadConnection.h"

class LMClientManager final : public LMDownloadConnectionDelegate {
 public:
  static constexpr const char* kNoClient = LMControllerLink::kNoClient;
  static constexpr const char* kStagingPrefix = ".staging-";

  explicit LMClientManager(LMControllerLink& controller);
  ~LMClientManager() override;

  void startup();
  void shutdown();
  bool hasClient() const { return m_clientVersion != kNoClient; }
  const std::string& clientVersion() const { return m_clientVersion; }
  void setClientVersion(const std::optional<std::string>& version);
  // The component's link in "Config"; empty for a name that is no component.
  std::optional<std::filesystem::path> pathForComponent(const std::string& component) const;
  const std::vector<std::string>& clientComponents() const { return m_clientComponents; }
  LMClientDriver& clientDriver() { return m_clientDriver; }

  static std::filesystem::path clientRootDir();
  static std::optional<std::string> clientVersionFromClientDirName(const std::string& name);
  // -1 when the name carries no valid timestamp.
  static int64_t timestampFromClientDirName(const std::string& name);
  // Letters, digits, "." and "-", starting with a letter or digit, at most 32 characters.
  static bool isValidClientVersion(const std::string& version);

  std::string reqJSURL() const;

  void synchronizeWithFileSystem();
  void synchronizeWithServer();
  void synchronizeWithServerCallback(const LMResult& reply);
  void flushUpdateUsingResponse(const platform::Value& clientResponse);
  void flushUpdateUsingResponseCallbackNewClientDirComponentIndex(const platform::Value& clientResponse,
                                                                 const std::filesystem::path& stagingDir,
                                                                 size_t componentIndex, bool written);
  void didUpdateUsingResponse(const platform::Value& clientResponse);

  void downloadSucceeded(LMDownloadConnection& connection) override;
  void downloadFailed(LMDownloadConnection& connection) override;
  void downloadTimedOut(LMDownloadConnection& connection) override;

  // Tests: called when every file of a new client is written, just before the
  // switch; answering false stands for the process dying there.
  static void setBeforeSwitchHookForTesting(std::function<bool()> hook);

 private:
  void writeComponent(const platform::Value& clientResponse, const std::filesystem::path& stagingDir, size_t index);
  bool switchToNewClient(const std::filesystem::path& stagingDir, const std::filesystem::path& clientDir);

  LMControllerLink& m_controller;
  std::string m_clientVersion = kNoClient;
  std::vector<std::string> m_clientComponents{"display", "driver"};
  LMClientDriver m_clientDriver{*this};
  std::shared_ptr<LMDownloadConnection> m_connection;
  // Callbacks on the main thread check it before they touch the manager.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
