#pragma once
// BridgeLib: the services every SDK page has (settings, SQL, files, downloads,
// reachability, the controller's properties, the bridge's exec mode). Its page
// object is a fixed script; the commands are plain selectors.
//
// Pages are outside input: every file or folder they name is a path relative
// to the local folder and must stay inside the SDK's content folder, with no
// link on the way; downloads are http or https only; SQL runs under the
// page's restrictions; callback templates are filled as text.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/lumen/bridge/LMCommandHandler.h"
#include "ads/lumen/store/LMCallbackContext.h"
#include "ads/lumen/store/LMDownloadConnection.h"

class LMStandardCommandHandler final : public LMCommandHandler, public LMDownloadConnectionDelegate {
 public:
  LMStandardCommandHandler();
  ~LMStandardCommandHandler() override;

  std::string bridgeScript() const override;

  // The full path of a page's local path, when it lies inside the content
  // folder (not the folder itself) with no "..", no absolute path and no
  // symbolic link on the way; nothing otherwise.
  static std::optional<std::filesystem::path> localPathForPagePath(const std::string& pagePath);
  // Whether a page may download from the URL (http and https only).
  static bool isDownloadURL(const std::string& url);

  void downloadSucceeded(LMDownloadConnection& connection) override;
  void downloadFailed(LMDownloadConnection& connection) override;
  void downloadTimedOut(LMDownloadConnection& connection) override;
  size_t pendingDownloadCount() const { return m_connections.size(); }

 private:
  void sqlExecuteCallback(const std::string& sql, const std::optional<std::string>& callback);
  void setSetting(const std::string& id, const platform::Value& value, int kind, const std::optional<std::string>& cb);
  void getSettingCallback(const std::string& id, const std::string& callback);
  void startDownload(const std::string& url, const std::filesystem::path& target,
                     const std::optional<std::filesystem::path>& unzipTo, const std::string& callback);
  void fileWrite(const std::string& path, platform::Data data);
  void answer(const std::string& callbackTemplate, int value);
  void sendUnchanged(const std::string& statement);
  void letGo(LMDownloadConnection& connection);
  // A worker's answer that reaches the handler only while it lives.
  std::shared_ptr<LMCallbackContext> whileAlive(std::function<void(const LMResult&)> callback);

  std::vector<std::shared_ptr<LMDownloadConnection>> m_connections;
  // Answers from the workers check it before they touch the handler.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
  unsigned m_downloadCount = 0;
};
