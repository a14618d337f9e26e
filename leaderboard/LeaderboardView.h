#pragma once
// The leaderboard screen: a full-screen view the game puts over its GL view at
// the end of a game. This first shape keeps the screen's state and its calls
// back into the game; tabs, pages and buttons fill it in later.

#include <cstdint>
#include <string>

#include <memory>
#include <optional>
#include <vector>

#include "engagement/KDPortalButton.h"
#include "platform/net/url_loader.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/alert_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/scroll_view.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/view.h"
#include "platform/web/drawing/drawn_web_view.h"

class LeaderboardUtil;

class LeaderboardView : public platform::ui::View,
                        public platform::web::WebViewDelegate,
                        public platform::ui::TextFieldDelegate,
                        public platform::ui::AlertViewDelegate {
 public:
  // Builds the screen against the shared LeaderboardUtil.
  LeaderboardView();
  // Builds it against the given one (tests).
  explicit LeaderboardView(LeaderboardUtil& util);
  ~LeaderboardView() override;

  // Prepares the screen for a new showing.
  void loadView();

  void setSubmittedScore(bool v) { submittedScore_ = v; }
  bool submittedScore() const { return submittedScore_; }
  // The engagement SDK's portal button in the top bar; null without the SDK.
  KDPortalButton* mPointsBtn() const { return mPointsBtn_.get(); }

  // Tab art: "Default", "Global" or "More"; anything else changes nothing.
  void refreshImages(const std::string& tab);

  // The play-again button: the submit flags are cleared and the game takes over.
  void BackToGame(platform::ui::Control* sender);
  // Hands control back to the game.
  void returnToGame();
  platform::ui::Button* playAgainButton() const { return btnPlayAgain_.get(); }
  void AppHideAd();
  void AppShowLeaderboardAd();
  void AppSwitchToUpsell();
  void AppBringAdToFront();

  // Whether the screen is in a view tree. setInSuperview stays for callers of
  // the first shape, which kept this flag themselves; the tree answers now.
  bool isInSuperview() const { return superview() != nullptr; }
  void setInSuperview(bool) {}

  int32_t iCurrentPage() const { return iCurrentPage_; }
  int32_t iGlobalSubmit() const { return iGlobalSubmit_; }
  int32_t iGlobalLoadDone() const { return iGlobalLoadDone_; }
  // The name entry for a new local high score is up.
  bool isNameEntryShown() const { return nameEntryShown_; }
  bool appearedOnce() const { return appearedOnce_; }
  void viewWillAppear(bool animated);

  // Tabs.
  void GoToLocalLeadersAct(platform::ui::Control* sender);
  void GoToLeaderBoard(platform::ui::Control* sender);
  void GoToMoreGames(platform::ui::Control* sender);
  // Name entry and the local table.
  void saveScore(platform::ui::Control* sender);
  void ConfirmLocalScoreErase(platform::ui::Control* sender);
  void EraseLocalBoard();
  // Lite edition's upsell overlay.
  void DeclineUpsell(platform::ui::Control* sender);
  void GoToUpsell(platform::ui::Control* sender);
  bool isInterstitialView() const { return IsInterstitialView_; }

  // Score boards.
  void LoadLocalLeaders();
  void ManageGlobalSendButton(int32_t globalStatus);
  void GoToGlobalSubmit(platform::ui::Control* sender);
  void LoadLeaderBoard();

  // Cross-promotion.
  void LoadDefaults();
  void LoadMoreGames();
  void DoFailConnectionUpsell();
  // Fetches the promotion XML without blocking; the buttons change when it comes.
  void LoadXmlAssets();
  void LoadMoreGames_Offline();
  void LaunchAppStore(platform::ui::Control* button);
  void LaunchTavrelon(platform::ui::Control* sender);

  // Web-view delegate of the three pages.
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&, const platform::net::URLRequest&,
                                                       platform::web::NavigationType) override;
  void webViewDidStartLoad(platform::web::WebView&) override;
  void webViewDidFinishLoad(platform::web::WebView&) override;
  void webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) override;
  // Name field.
  void textFieldDidEndEditing(platform::ui::TextField* field) override;
  bool textFieldShouldReturn(platform::ui::TextField* field) override;
  // Erase confirmation: button 0 erases.
  void alertViewClickedButtonAtIndex(platform::ui::AlertView*, long buttonIndex) override;

  platform::web::DrawnWebView* localWebView() const { return myWebView_.get(); }
  platform::web::DrawnWebView* moreGamesWebView() const { return myWebView2_.get(); }
  platform::web::DrawnWebView* globalWebView() const { return myWebView3_.get(); }
  platform::ui::Button* myScoreButton() const { return btnMyScore_.get(); }
  platform::ui::Button* globalButton() const { return btnGlobal_.get(); }
  platform::ui::Button* moreGamesButton() const { return btnMoreGames_.get(); }
  platform::ui::Button* globalSendButton() const { return btnGlobalSend_.get(); }
  platform::ui::Button* upsellBanner() const { return btnUpsell_.get(); }
  platform::ui::Button* upsellFooter() const { return btnUpsellFooter_.get(); }
  platform::ui::Button* upsellBuyButton() const { return btnUpsellLite_.get(); }
  platform::ui::Button* upsellNoButton() const { return btnUpsellNo_.get(); }
  platform::ui::Button* saveButton() const { return btnSaveLocal_.get(); }
  platform::ui::Button* resetButton() const { return btnReset_.get(); }
  platform::ui::TextField* textField() const { return textField_.get(); }
  platform::ui::AlertView* eraseAlert() const { return alertEraseScores_.get(); }
  platform::ui::ScrollView* moreGamesContainer() const { return containerView_MoreGames_.get(); }
  // Shown over the global and the more-games page while they load.
  platform::ui::View* globalLoadingView() const { return vwGlobalLoading_.get(); }
  platform::ui::View* moreGamesLoadingView() const { return vwMoreLoading_.get(); }
  platform::ui::ScrollView* localContainer() const { return containerView_Local_.get(); }
  const std::vector<std::shared_ptr<platform::ui::Button>>& offlineStoreButtons() const { return offlineButtons_; }
  bool offlineLoaded() const { return bOfflineLoaded_; }
  const std::string& interstitialImageLocation() const { return strInterst_ImageLoc_; }
  const std::string& interstitialTitle() const { return strInterst_Title_; }
  // The last local page drawn (for tests and frames).
  const std::string& localPageSource() const { return localPage_; }

 private:
  // One promotion picture download: its own connection and its own bytes.
  class PromoLoader;
  friend class PromoLoader;

  void createView();
  static std::shared_ptr<platform::ui::View> makeLoadingView(platform::ui::Rect page, const std::string& text);
  // Tells the engagement SDK of the first score submission of a showing.
  void reportScoreSubmission(const std::string& url);
  void showNameEntry();
  void promotionFinished(PromoLoader* loader, bool ok);
  void startInterstitialDownload();
  // The player left the global page: a load still waiting is given up, and
  // a submission it carried is offered again.
  void leaveGlobalPage();
  // A submission that did not reach the server: the button comes back on the
  // local page.
  void offerSubmitAgain();
  void placeLocalContainer(bool underSubmitButton);

  std::shared_ptr<const platform::image::Image> loadImage(const std::string& file) const;
  platform::ui::Rect pick(platform::ui::Rect portrait, platform::ui::Rect landscape) const;
  bool globalAllowed() const;

  LeaderboardUtil& util_;
  std::shared_ptr<platform::ui::ImageView> vwBackground_;
  std::shared_ptr<platform::ui::Button> btnPlayAgain_;
  std::shared_ptr<platform::ui::ImageView> vwLogoBg_;
  std::shared_ptr<platform::ui::Button> btnLogo_;
  std::shared_ptr<platform::ui::ImageView> vwMyBest_;
  std::shared_ptr<platform::ui::Button> btnMyScore_, btnGlobal_, btnMoreGames_;
  std::shared_ptr<platform::ui::Button> btnUpsell_, btnUpsellFooter_, btnUpsellLite_, btnUpsellNo_;
  std::shared_ptr<platform::ui::View> vwUpsell_;
  std::shared_ptr<platform::web::DrawnWebView> myWebView_, myWebView2_, myWebView3_;
  std::shared_ptr<platform::ui::ScrollView> containerView_Local_, containerView_MoreGames_;
  std::shared_ptr<platform::ui::View> oView_;
  std::shared_ptr<platform::ui::Button> btnReset_, btnGlobalSend_, btnSaveLocal_;
  std::shared_ptr<platform::ui::AlertView> alertEraseScores_;
  std::shared_ptr<platform::ui::ImageView> vwLocalBg_;
  std::shared_ptr<platform::ui::TextField> textField_;
  std::shared_ptr<platform::ui::Label> lblFinalScore_;
  std::shared_ptr<platform::ui::View> vwGlobalLoading_, vwMoreLoading_;
  std::vector<std::shared_ptr<platform::ui::Button>> offlineButtons_;
  std::unique_ptr<PromoLoader> bannerLoader_, interstitialLoader_;
  std::unique_ptr<PromoLoader> xmlLoader_;
  std::shared_ptr<const platform::image::Image> imgLocalBg_, imgLogo_, imgPlayAgain_, imgMyBestOff_, imgMyBestOn_,
      imgGlobalOff_, imgGlobalOn_, imgMoreGamesOff_, imgMoreGamesOn_, imgBuyGame_, imgBtnDone_, imgBtnGo_, imgBg_,
      imgLogoBg_, imgMoreGames_, imgGlobal_, imgMyBest_, imgGlobalSbt_, imgErase_;
  bool bOfflineLoaded_ = false;
  // The failure that brought the offline more-games page.
  std::optional<long> offlineFailure_;
  bool bxmlLoaded_ = false, bxmlFeatureLoaded_ = false, bLoadedInterst_ = false;
  std::string strInterst_ImageLoc_, strInterst_Title_;
  std::string strDEF_BannerImg_, strDEF_BannerLnk_, strDEF_InterstImg_, strDEF_InterstLnk_;
  int32_t dynAd_Y_offset_ = 0;
  std::string localPage_;
  bool IsInterstitialView_ = false;
  bool disableUpsellBtn_ = false;
  int32_t iCurrentPage_ = 0;
  int32_t iGlobalSubmit_ = 0;
  int32_t iGlobalLoadDone_ = 0;
  bool nameEntryShown_ = false;
  bool appearedOnce_ = false;
  bool submittedScore_ = false;
  std::shared_ptr<KDPortalButton> mPointsBtn_;
};
