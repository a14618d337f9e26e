#pragma once
// BridgeLib: the services every SDK page has (settings, SQL, files, downloads,
// reachability, the controller's properties, the bridge's exec mode). Its page
// object is a fixed script; the commands are plain selectors.
//
// Pages are outside input: every file or folder they name is a path relative
// to the local folder and must stay inside the SDK's content folder, with no
// link on the way; downloads are http or https only; SQL runs under the
// page's restrictions and bounds; callback templates are filled as text. A
// page has at most kMaxPageWorkerCommands commands waiting on the workers
// and kMaxPageDownloads downloads under way: past them a command is refused
// (logged; a SQL callback hears an error, a download 0).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/lumen/bridge/LMCommandHandler.h"
#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/store/LMCallbackContext.h"
#include "ads/lumen/store/LMDownloadConnection.h"

class LMStandardCommandHandler final : public LMCommandHandler, public LMDownloadConnectionDelegate {
 public:
  static constexpr size_t kMaxWorkerCommands = lumen::limits::kMaxPageWorkerCommands;
  static constexpr size_t kMaxDownloads = lumen::limits::kMaxPageDownloads;
  // The longest name of one path part the file system takes.
  static constexpr size_t kMaxPathPartBytes = 255;

  LMStandardCommandHandler();
  ~LMStandardCommandHandler() override;

  std::string bridgeScript() const override;

  // The full path of a page's local path, when it lies inside the content
  // folder (not the folder itself) with no "..", no absolute path, no part
  // longer than a file name may be and no symbolic link on the way; nothing
  // otherwise.
  static std::optional<std::filesystem::path> localPathForPagePath(const std::string& pagePath);
  // Whether a page may download from the URL (http and https only).
  static bool isDownloadURL(const std::string& url);

  void downloadSucceeded(LMDownloadConnection& connection) override;
  void downloadFailed(LMDownloadConnection& connection) override;
  void downloadTimedOut(LMDownloadConnection& connection) override;
  size_t pendingDownloadCount() const { return m_connections.size(); }
  // The page's commands waiting on the workers (or their answers on the way).
  size_t workerCommandCount() const { return static_cast<size_t>(m_workToken.use_count() - 1); }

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
  void refused(const char* what, const std::string& value) const;
  // Whether the page may queue one more command on the workers; refused
  // (logged) past kMaxWorkerCommands.
  bool mayQueueWork(const char* what) const;
  // A worker's answer that reaches the handler only while it lives; until it
  // has run, it counts as one of the page's commands on the workers.
  std::shared_ptr<LMCallbackContext> whileAlive(std::function<void(const LMResult&)> callback,
                                                bool passResults = true);

  std::vector<std::shared_ptr<LMDownloadConnection>> m_connections;
  // Answers from the workers check it before they touch the handler.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
  // Held by each of the page's commands on the workers: its count is theirs.
  std::shared_ptr<char> m_workToken = std::make_shared<char>(0);
  unsigned m_downloadCount = 0;
};
