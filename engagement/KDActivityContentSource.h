#pragma once
// Fetches the page of an activity: from the download cache when it was
// preloaded, otherwise with the signed activity request.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engagement/KDActivityDataManager.h"
#include "engagement/KDSessionBackend.h"
#include "http/GH_HTTPRequest.h"

class KDActivityContentSource;

class KDActivityContentSourceDelegate {
 public:
  virtual ~KDActivityContentSourceDelegate() = default;
  virtual void activityContentSourceWillLoadContent(KDActivityContentSource* source) = 0;
  // The forecast entry is empty for a page that came without one.
  virtual void activityContentSourceDidLoadContentWithURLForActivityData(
      KDActivityContentSource* source, const std::string& content, const std::string& url,
      const std::optional<platform::Dictionary>& activityData) = 0;
  // (The name is the service's own.)
  virtual void activityContentSourceContentUnavailalbe(KDActivityContentSource* source) = 0;
};

class KDActivityContentSource : public GH_HTTPRequestDelegate {
 public:
  // Runs on the session thread; `thread` is where fetches are started.
  KDActivityContentSource(KDSessionBackend& backend, KDActivityDataManager& data,
                          std::shared_ptr<platform::RunLoop> thread);
  ~KDActivityContentSource() override;

  void setDelegate(KDActivityContentSourceDelegate* d);

  void fetchContentForActivity(const std::optional<std::string>& name);
  void fetchContentWithUrl(const std::string& url) { fetchContentWithUrlSignRequest(url, false); }
  void fetchContentWithUrlSignRequest(const std::string& url, bool sign);
  void sendContentRequest();
  void sendContentRequest(std::shared_ptr<GH_HTTPRequest> request);
  void cancelFetch();
  void doCancelFetch();
  void handleContentUnavailable();

  // The request's callbacks.
  void requestFinished(GH_HTTPRequest* request) override;
  void requestFailed(GH_HTTPRequest* request) override;

 private:
  void contentFetchSucceeded(GH_HTTPRequest* request);
  void contentFetchFailed(GH_HTTPRequest* request);
  KDActivityContentSourceDelegate* delegate() const;

  KDSessionBackend& backend_;
  KDActivityDataManager& data_;
  std::shared_ptr<platform::RunLoop> thread_;
  // Guards the fields below; the delegate is called without it.
  mutable std::mutex mu_;
  KDActivityContentSourceDelegate* delegate_ = nullptr;
  std::shared_ptr<GH_HTTPRequest> request_;
  std::optional<platform::Dictionary> contentRequestActivityData_;
  // Cleared at destruction so fetches posted to the thread do nothing after.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
