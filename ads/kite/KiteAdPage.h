#pragma once
// The banner's ad web view, for now: shows the fetched creative in a drawn
// web view placed into the banner through the page host, tells its owner when
// the page has loaded or failed, and refuses every navigation of the page
// (command URLs are logged and otherwise ignored). The full ad web view with
// its commands, clicks and opener takes this one's place.

#include <memory>
#include <string>

#include "platform/foundation/error.h"
#include "platform/ui/view.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "platform/web/web_view.h"
#include "webhost/page_host.h"
#include "webhost/url_policy.h"

class KiteAdPageListener {
 public:
  virtual ~KiteAdPageListener() = default;
  virtual void adPageDidFinishLoad() = 0;
  virtual void adPageDidFailLoadWithError(const platform::Error& error) = 0;
};

class KiteAdPage : public platform::web::WebViewDelegate {
 public:
  explicit KiteAdPage(platform::ui::Rect frame);
  ~KiteAdPage() override;
  KiteAdPage(const KiteAdPage&) = delete;
  KiteAdPage& operator=(const KiteAdPage&) = delete;

  void setListener(KiteAdPageListener* listener) { listener_ = listener; }
  const std::shared_ptr<platform::web::DrawnWebView>& view() const { return view_; }
  void loadHTMLStringBaseURL(const std::string& html, const std::string& baseURL);
  // Puts the page into `banner`, filling it.
  void presentIn(platform::ui::View& banner);
  bool touched() const { return view_->touched(); }

  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&, const platform::net::URLRequest&,
                                                       platform::web::NavigationType) override;
  void webViewDidFinishLoad(platform::web::WebView&) override;
  void webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) override;

 private:
  std::shared_ptr<platform::web::DrawnWebView> view_;
  webhost::PageHost pageHost_;
  webhost::UrlPolicy policy_;
  KiteAdPageListener* listener_ = nullptr;
  // The creative's own load is the one navigation let through.
  bool loadAsked_ = false;
};
