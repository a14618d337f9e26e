/*
 * Builds and runs the leaderboard screen: a local high-score page, a global score page and a
 * more-games page, switched by tab buttons, plus a promotion banner and, in the lite edition, an
 * upsell overlay with a larger promotion picture. The shared LeaderboardUtil provides the
 * settings, the stored tables and the status flags that carry the name-entry and global-submission
 * state between showings. The pages are web views whose delegate callbacks drive loading overlays,
 * re-offering of a failed submission and the offline more-games fallback. PromoLoader downloads
 * the promotion feed and pictures, and reports each result to promotionFinished, which swaps them
 * into the buttons or falls back to the bundled defaults.
 */
#include "leaderboard/LeaderboardView.h"

#include <algorithm>

#include "engagement/KDPortalButton.h"
#include "engagement/Kudos.h"

#include "leaderboard/LeaderboardPages.h"
#include "leaderboard/LeaderboardUtil.h"
#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/image/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/url_opener.h"
#include "platform/net/url.h"

using platform::ui::makeRect;
using platform::ui::Rect;

namespace {
// The page the logo button opens through the URL opener.
const char* const kMakerPage = "http://www.tavrelon.com/";
const platform::ui::ControlState kNormal = platform::ui::kControlStateNormal;
const platform::ui::ControlEvents kTouchUp = platform::ui::kControlEventTouchUpInside;
}  // namespace

// One download with its own connection and its own buffer, so a picture can
// only ever land in the button it was fetched for.
class LeaderboardView::PromoLoader : public platform::net::URLConnectionDelegate {
 public:
  enum class Kind { Xml, Banner, Interstitial };
  PromoLoader(LeaderboardView& owner, Kind kind) : owner_(owner), kind_(kind) {}
  // Cancelling here stops the connection from calling back into a loader that is being destroyed.
  ~PromoLoader() override { cancel(); }

  // Restarting drops any transfer still running and its partial bytes, so a reused loader never
  // mixes two downloads.
  void start(const std::string& url, platform::net::CachePolicy policy, double timeout) {
    cancel();
    bytes_.clear();
    gotResponse_ = false;
    platform::net::URLRequest request(url, timeout);
    request.cachePolicy = policy;
    connection_ = platform::net::URLConnection::create(request, this);
  }
  void cancel() {
    if (connection_) connection_->cancel();
    connection_.reset();
  }
  Kind kind() const { return kind_; }
  const platform::Data& bytes() const { return bytes_; }
  bool gotResponse() const { return gotResponse_; }
  // True from start until the finish or failure callback clears the connection.
  bool running() const { return connection_ != nullptr; }

  void connectionDidReceiveResponse(platform::net::URLConnection&, const platform::net::URLResponse& r) override {
    gotResponse_ = true;
    // Kept so the finish callback can judge success. It stays 0 when no response arrived, and 0
    // counts as below 400.
    status_ = r.statusCode;
  }
  void connectionDidReceiveData(platform::net::URLConnection&, const platform::Data& data) override {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  void connectionDidFinishLoading(platform::net::URLConnection&) override {
    // The connection is cleared before the owner is told, so running() is already false inside
    // promotionFinished and a restart from there is not cancelled again.
    connection_.reset();
    // Success means any status below 400; for example, 404 reports false and 302 reports true.
    owner_.promotionFinished(this, status_ < 400);
  }
  void connectionDidFailWithError(platform::net::URLConnection&, const platform::Error&) override {
    connection_.reset();
    owner_.promotionFinished(this, false);
  }

 private:
  LeaderboardView& owner_;
  Kind kind_;
  platform::Data bytes_;
  bool gotResponse_ = false;
  long status_ = 0;
  std::shared_ptr<platform::net::URLConnection> connection_;
};

// Uses the shared settings; the second constructor takes any LeaderboardUtil.
LeaderboardView::LeaderboardView() : LeaderboardView(LeaderboardUtil::sharedInstance()) {}

// The frame is 480×320 in landscape and 320×480 in portrait, the same sizes pick() chooses for the
// background.
LeaderboardView::LeaderboardView(LeaderboardUtil& util)
    : platform::ui::View(util.IsLandscape() ? makeRect(0, 0, 480, 320) : makeRect(0, 0, 320, 480)), util_(util) {
  const bool l = util_.IsLandscape();
  imgLocalBg_ = loadImage("bg_webview.png");
  imgLogo_ = loadImage("logo_leaders.png");
  imgPlayAgain_ = loadImage("but_playagain_off.png");
  imgMyBestOff_ = loadImage("but_myscores_off.png");
  imgMyBestOn_ = loadImage("but_myscores_on.png");
  imgGlobalOff_ = loadImage("but_global_off.png");
  imgGlobalOn_ = loadImage("but_global_on.png");
  imgMoreGamesOff_ = loadImage("but_more_off.png");
  imgMoreGamesOn_ = loadImage("but_more_on.png");
  imgBuyGame_ = loadImage("but_buyapp.png");
  imgBtnDone_ = loadImage("but_done.png");
  imgBtnGo_ = loadImage("but_go.png");
  // The background, header and title pictures come in one file per orientation; the button
  // pictures are shared.
  imgBg_ = loadImage(l ? "bg_hori.png" : "bg_vert.png");
  imgLogoBg_ = loadImage(l ? "top_bar_hori.png" : "top_bar_vert.png");
  imgMoreGames_ = loadImage(l ? "hd_more_tavrelon_games_hori.png" : "hd_more_tavrelon_games_vert.png");
  imgGlobal_ = loadImage(l ? "hd_global_scores_hori.png" : "hd_global_scores_vert.png");
  imgMyBest_ = loadImage(l ? "hd_my_best_scores_hori.png" : "hd_my_best_scores_vert.png");
  imgGlobalSbt_ = loadImage(l ? "but_submit_to_global_h.png" : "but_submit_to_global_v.png");
  imgErase_ = loadImage("but_clear_scores.png");
  // The default promotion links and pictures must be read before createView, whose call to
  // DoFailConnectionUpsell puts them on the buttons.
  LoadDefaults();
  createView();
  appearedOnce_ = false;
}

// Delegates are cleared because the web views, text field and alert may outlive this screen while
// still pointing at it.
LeaderboardView::~LeaderboardView() {
  // The pages and loaders must not call back into a screen that is going.
  for (auto* w : {myWebView_.get(), myWebView2_.get(), myWebView3_.get()})
    if (w) w->setDelegate(nullptr);
  if (textField_) textField_->setDelegate(nullptr);
  if (alertEraseScores_) alertEraseScores_->setDelegate(nullptr);
}

// Chooses between two layouts by the settings' orientation, so each frame below lists the portrait
// rectangle first.
Rect LeaderboardView::pick(Rect portrait, Rect landscape) const { return util_.IsLandscape() ? landscape : portrait; }

// The global tab exists in the full edition, and in the lite edition only when the settings allow
// lite global scores.
bool LeaderboardView::globalAllowed() const { return !util_.IsLite() || util_.AllowLiteGlobal(); }

namespace {
// Every button on this screen is a custom button with a clear background and an optional picture
// for the normal state.
std::shared_ptr<platform::ui::Button> makeButton(Rect frame, std::shared_ptr<const platform::image::Image> picture) {
  auto b = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::custom, frame);
  b->setBackgroundColor(platform::ui::Color::clear());
  // Promotion titles carry links, not words to show.
  b->setTitleColorForState(platform::ui::Color::clear(), kNormal);
  if (picture) b->setImageForState(std::move(picture), kNormal);
  return b;
}
}  // namespace

// A page's loading state: blank, with a wheel and a word, from the request
// until the server answers (or the player leaves the page); hidden until then.
std::shared_ptr<platform::ui::View> LeaderboardView::makeLoadingView(Rect page, const std::string& text) {
  // The cover spans the page from its own origin, so it must be added as a subview of the page's
  // web view.
  auto loading = std::make_shared<platform::ui::View>(makeRect(0, 0, page.size.width, page.size.height));
  loading->setBackgroundColor({1, 1, 1, 1});
  loading->setUserInteractionEnabled(false);
  auto wheel = std::make_shared<platform::ui::ActivityIndicatorView>(platform::ui::kActivityIndicatorViewStyleGray);
  const Rect w = wheel->frame();
  // Placed as on the global page (285 high) whatever the page's own height.
  const float top = std::min(page.size.height, 285.0f) / 3;
  wheel->setFrame(makeRect((page.size.width - w.size.width) / 2, top, w.size.width, w.size.height));
  wheel->startAnimating();
  loading->addSubview(wheel);
  // The label sits 8 points under the wheel and spans the page's full width.
  auto words = std::make_shared<platform::ui::Label>(makeRect(0, top + w.size.height + 8, page.size.width, 20));
  words->setBackgroundColor(platform::ui::Color::clear());
  words->setTextColor({0.35f, 0.35f, 0.35f, 1});
  words->setFont(platform::text::Font{"Helvetica-Bold", 14});
  words->setTextAlignment(platform::text::Alignment::Center);
  words->setText(text);
  loading->addSubview(words);
  // Shown by webViewDidStartLoad and hidden again on finish, on failure, or when the player leaves
  // the global page.
  loading->setHidden(true);
  return loading;
}

// Builds every control once, in order, so that later sendSubviewToBack and bringSubviewToFront
// calls decide which page shows. It ends by starting the more-games load, installing the default
// promotions and choosing the first page through loadView.
void LeaderboardView::createView() {
  // iCurrentPage_ is 0 until a page is chosen; refreshImages then sets it to 1 (local), 2 (global)
  // or 4 (more games).
  iCurrentPage_ = 0;
  disableUpsellBtn_ = false;
  const bool landscape = util_.IsLandscape();
  vwBackground_ = std::make_shared<platform::ui::ImageView>(pick(makeRect(0, 0, 320, 480), makeRect(0, 0, 480, 320)),
                                                            imgBg_);
  addSubview(vwBackground_);
  vwLogoBg_ = std::make_shared<platform::ui::ImageView>(pick(makeRect(0, 0, 320, 44), makeRect(0, 0, 480, 40)),
                                                        imgLogoBg_);
  addSubview(vwLogoBg_);
  btnLogo_ = makeButton(pick(makeRect(80, 0, 159, 44), makeRect(159, 0, 160, 40)), imgLogo_);
  btnLogo_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { LaunchTavrelon(s); }, kTouchUp);
  addSubview(btnLogo_);
  vwMyBest_ = std::make_shared<platform::ui::ImageView>(pick(makeRect(8, 101, 305, 17), makeRect(81, 46, 394, 16)),
                                                        imgMyBest_);
  addSubview(vwMyBest_);
  // The banner starts without a picture; DoFailConnectionUpsell or a downloaded banner fills it in
  // and adds it to the screen.
  btnUpsell_ = makeButton(pick(makeRect(7, 410, 305, 64), makeRect(88, 253, 305, 64)), nullptr);
  btnUpsell_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { LaunchAppStore(s); }, kTouchUp);
  btnPlayAgain_ = makeButton(makeRect(5, 8, 73, 32), imgPlayAgain_);
  btnPlayAgain_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { BackToGame(s); }, kTouchUp);
  addSubview(btnPlayAgain_);
  // The rewards portal's button; none where the engagement SDK does not run.
  mPointsBtn_ = KDPortalButton::buttonWithType(platform::ui::ButtonType::roundedRect);
  if (mPointsBtn_) {
    mPointsBtn_->setFrame(makeRect(280, 14, 30, 30));
    mPointsBtn_->sizeToFit();
    mPointsBtn_->setBadgePosition(2);
    mPointsBtn_->setBadgeCenter({-5, 2});
    auto gift = loadImage("icn-Gift-Box.png");
    mPointsBtn_->button()->setBackgroundImageForState(gift, platform::ui::kControlStateNormal);
    // The portal cannot open before the SDK's session has started (offline,
    // say): the gift looks it, as a disabled picture button does on the phone.
    if (gift)
      mPointsBtn_->button()->setBackgroundImageForState(
          std::make_shared<const platform::image::Image>(platform::image::faded(*gift, 0.4f)),
          platform::ui::kControlStateDisabled);
    addSubview(mPointsBtn_);
  }
  btnMyScore_ = makeButton(pick(makeRect(8, 51, 76, 50), makeRect(3, 46, 76, 50)), imgMyBestOn_);
  btnMyScore_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { GoToLocalLeadersAct(s); },
                                               kTouchUp);
  addSubview(btnMyScore_);

  // Only the lite edition builds the upsell overlay; in the full edition vwUpsell_ and the lite
  // buttons stay null, and BackToGame never reaches them.
  if (util_.IsLite()) {
    std::string upsell = "upsell.png", buy = "buy_btn.png", notNow = "notnow_btn.png";
    if (util_.IsLocalized()) {
      // Only the first preferred language counts, and it must match exactly: "fr" gives
      // gl_upsell_fr.png, while "fr-CA", "en" or a missing list give the "eng" files.
      platform::Value langs = util_.defaults().objectForKey("AppleLanguages");
      const std::string lang = langs.isArray() && langs.count() > 0 ? langs[size_t{0}].asString("") : "";
      std::string suffix = "eng.png";
      if (lang == "fr") suffix = "fr.png";
      else if (lang == "it") suffix = "it.png";
      else if (lang == "es") suffix = "esp.png";
      else if (lang == "de") suffix = "ger.png";
      else if (lang == "pt") suffix = "por.png";
      upsell = "gl_upsell_" + suffix;
      buy = "gl_buy_" + suffix;
      notNow = "gl_notnow_" + suffix;
    }
    vwUpsell_ = std::make_shared<platform::ui::View>(makeRect(0, 0, 394, 184));
    auto picture = std::make_shared<platform::ui::ImageView>(makeRect(0, 0, 394, 184), loadImage(upsell));
    picture->setUserInteractionEnabled(true);
    vwUpsell_->addSubview(picture);
    btnUpsellLite_ = makeButton(pick(makeRect(158, 340, 118, 38), makeRect(213, 205, 185, 35)), loadImage(buy));
    // The buy button carries two actions, added in this order: DeclineUpsell closes the overlay
    // and returns to the game, then GoToUpsell records the tracking, once per showing.
    btnUpsellLite_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { DeclineUpsell(s); },
                                                    kTouchUp);
    btnUpsellLite_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { GoToUpsell(s); },
                                                    kTouchUp);
    btnUpsellNo_ = makeButton(pick(makeRect(67, 343, 83, 31), makeRect(83, 205, 115, 35)), loadImage(notNow));
    btnUpsellNo_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { DeclineUpsell(s); },
                                                  kTouchUp);
    // The overlay's promotion picture, filled in later from the defaults or a download; it opens
    // its link through its title like the banner.
    btnUpsellFooter_ = makeButton(pick(makeRect(7, 408, 305, 64), makeRect(149, 247, 305, 64)), nullptr);
    btnUpsellFooter_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { LaunchAppStore(s); },
                                                      kTouchUp);
    addSubview(btnUpsellLite_);
    addSubview(btnUpsellNo_);
    addSubview(vwUpsell_);
    // Built hidden behind the rest of the screen; BackToGame brings these three forward and
    // DeclineUpsell sends them back.
    sendSubviewToBack(vwUpsell_.get());
    sendSubviewToBack(btnUpsellLite_.get());
    sendSubviewToBack(btnUpsellNo_.get());
  }

  if (globalAllowed()) {
    btnGlobal_ = makeButton(pick(makeRect(84, 51, 76, 50), makeRect(3, 96, 76, 50)), imgGlobalOff_);
    btnGlobal_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { GoToLeaderBoard(s); },
                                                kTouchUp);
    addSubview(btnGlobal_);
  }
  // Without a global tab, the more-games tab moves into the global tab's slot, so there is no gap
  // between the tabs.
  btnMoreGames_ = makeButton(globalAllowed() ? pick(makeRect(160, 51, 76, 50), makeRect(3, 146, 76, 50))
                                             : pick(makeRect(84, 51, 76, 50), makeRect(3, 96, 76, 50)),
                             imgMoreGamesOff_);
  btnMoreGames_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { GoToMoreGames(s); },
                                                 kTouchUp);
  addSubview(btnMoreGames_);

  myWebView_ = std::make_shared<platform::web::DrawnWebView>(pick(makeRect(0, 0, 305, 285), makeRect(0, 0, 394, 300)));
  myWebView_->setBackgroundColor({1, 1, 1, 1});
  myWebView_->setDelegate(this);
  containerView_Local_ =
      std::make_shared<platform::ui::ScrollView>(pick(makeRect(8, 117, 305, 285), makeRect(81, 42, 394, 186)));
  // In the lite edition this button has no picture and no action, so the local board cannot be
  // cleared there.
  btnReset_ = makeButton(pick(makeRect(91, 250, 138, 31), makeRect(120, 235, 138, 31)), nullptr);
  if (!util_.IsLite()) {
    btnReset_->setImageForState(imgErase_, kNormal);
    btnReset_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { ConfirmLocalScoreErase(s); },
                                               kTouchUp);
  }
  // Built once and reused for every erase request; with no cancel title given, "Erase" is the
  // first listed title.
  alertEraseScores_ = platform::ui::AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
      "Erase your local board?", std::nullopt, this, std::nullopt, {"Erase", "Cancel"});
  containerView_Local_->setBackgroundColor(leaderboard::colorWithHexString("9a9a9a"));
  containerView_Local_->setPagingEnabled(false);
  // In landscape the local page scrolls, because ten rows need 320 points but the container is
  // only 186 high. In portrait the page fits, so it is fixed and the web view takes no touches.
  if (landscape) {
    containerView_Local_->setScrollEnabled(true);
    containerView_Local_->setBounces(true);
    containerView_Local_->setAlwaysBounceVertical(true);
    containerView_Local_->setContentSize({394, 320});
  } else {
    myWebView_->setUserInteractionEnabled(false);
    containerView_Local_->setDirectionalLockEnabled(true);
    containerView_Local_->setScrollEnabled(false);
    containerView_Local_->setBounces(false);
  }
  containerView_Local_->addSubview(myWebView_);
  containerView_Local_->addSubview(btnReset_);
  addSubview(containerView_Local_);

  // In portrait the more-games page is 600 high inside a 285-high container; LoadMoreGames_Offline
  // later resizes it to its content.
  myWebView2_ = std::make_shared<platform::web::DrawnWebView>(pick(makeRect(0, 0, 305, 600), makeRect(0, 0, 394, 186)));
  myWebView2_->setDelegate(this);
  containerView_MoreGames_ =
      std::make_shared<platform::ui::ScrollView>(pick(makeRect(8, 117, 305, 285), makeRect(81, 62, 394, 186)));
  oView_ = std::make_shared<platform::ui::View>(pick(makeRect(0, 0, 305, 300), makeRect(0, 0, 394, 200)));

  // Without global scores there is no global web view and no loading cover, and every global
  // handler checks myWebView3_ for null.
  if (globalAllowed()) {
    myWebView3_ =
        std::make_shared<platform::web::DrawnWebView>(pick(makeRect(8, 117, 305, 285), makeRect(81, 62, 394, 186)));
    myWebView3_->setBackgroundColor({1, 1, 1, 1});
    myWebView3_->setDelegate(this);
    addSubview(myWebView3_);
    sendSubviewToBack(myWebView3_.get());
    vwGlobalLoading_ = makeLoadingView(myWebView3_->bounds(), "Loading scores\u2026");
    myWebView3_->addSubview(vwGlobalLoading_);
  }
  vwMoreLoading_ = makeLoadingView(myWebView2_->bounds(), "Loading games\u2026");
  myWebView2_->addSubview(vwMoreLoading_);
  addSubview(containerView_MoreGames_);
  sendSubviewToBack(containerView_MoreGames_.get());
  // The background stays behind the pages sent back.
  sendSubviewToBack(vwBackground_.get());
  LoadMoreGames();
  DoFailConnectionUpsell();
  loadView();
}

// Chooses the first page of a showing. A pending local submission (status 1) that still beats the
// tenth row opens name entry; otherwise the local board opens at once.
void LeaderboardView::loadView() {
  iCurrentPage_ = 0;
  // A lite build without global scores starts at 2, so LoadLocalLeaders never offers the submit
  // button.
  iGlobalSubmit_ = (util_.IsLite() && !util_.AllowLiteGlobal()) ? 2 : 0;
  iGlobalLoadDone_ = 0;
  placeLocalContainer(false);

  int32_t status = util_.getLocalSubmitStatus();
  if (status == 1) {
    const int32_t lastScore = util_.getLastGameScore();
    const std::string key = util_.GetGameDefaultName(util_.getLastGameMode());
    auto readTable = [&] {
      platform::Value v = util_.defaults().objectForKey(key);
      return v.isArray() ? v.array() : platform::Array{};
    };
    platform::Array table = readTable();
    // A table shorter than ten rows is first refilled from the defaults, so that a tenth row
    // exists to compare with.
    if (table.size() < 10) {
      util_.populateScoreBoard();
      table = readTable();
    }
    // For example, with the tenth row at 500, a last score of 620 keeps the status at 1 and opens
    // name entry, while 500 or 400 sets it to 0. A table still shorter than ten keeps 1.
    if (table.size() >= 10) status = table[9]["score"].asInt() < lastScore ? 1 : 0;
  }
  util_.setLocalSubmitStatus(status);

  nameEntryShown_ = status == 1;
  if (nameEntryShown_) {
    refreshImages("Default");
    // -1 blocks the tab handlers while the global status is 0, until saveScore sets it back to 0.
    iGlobalSubmit_ = -1;
    showNameEntry();
  } else {
    LoadLocalLeaders();
  }
  AppShowLeaderboardAd();
}

// Name-entry controls are created on the first showing and reused later. Each time, the field
// shows the last name saved under "userName", or is empty.
void LeaderboardView::showNameEntry() {
  const std::string name = util_.defaults().stringForKey("userName").value_or("");
  if (!textField_) {
    textField_ = std::make_shared<platform::ui::TextField>(pick(makeRect(71, 160, 100, 25), makeRect(160, 120, 100, 25)));
    textField_->setDelegate(this);
    textField_->setBackgroundColor({1, 1, 1, 1});
    textField_->setTextColor({0, 0, 0, 1});
    textField_->setPlaceholder("Player");
    textField_->setText(name);
  }
  if (!lblFinalScore_) {
    lblFinalScore_ = std::make_shared<platform::ui::Label>(pick(makeRect(70, 120, 200, 40), makeRect(160, 80, 200, 40)));
    lblFinalScore_->setBackgroundColor(platform::ui::Color::clear());
    lblFinalScore_->setText("Enter Your Name Below");
  }
  if (!btnSaveLocal_) {
    btnSaveLocal_ = makeButton(pick(makeRect(180, 157, 71, 32), makeRect(265, 115, 71, 32)), imgBtnDone_);
    btnSaveLocal_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { saveScore(s); }, kTouchUp);
  }
  if (!vwLocalBg_) {
    vwLocalBg_ = std::make_shared<platform::ui::ImageView>(pick(makeRect(8, 117, 305, 285), makeRect(81, 62, 394, 186)),
                                                           imgLocalBg_);
    addSubview(vwLocalBg_);
    addSubview(lblFinalScore_);
    addSubview(btnSaveLocal_);
    addSubview(textField_);
  } else {
    bringSubviewToFront(vwLocalBg_.get());
    bringSubviewToFront(lblFinalScore_.get());
    bringSubviewToFront(btnSaveLocal_.get());
    addSubview(textField_);
    textField_->setBackgroundColor({1, 1, 1, 1});
    textField_->setTextColor({0, 0, 0, 1});
    textField_->setText(name);
  }
}

// The local page's container, shorter under an offered SUBMIT button. In
// portrait SUBMIT covers the heading strip above the page and the page's rows
// close up, so CLEAR SCORES keeps its place on the screen, below all ten.
void LeaderboardView::placeLocalContainer(bool underSubmitButton) {
  // Under the offered submit button the container starts 24 points lower and is 24 points shorter
  // (117 to 141 in portrait, 62 to 90 in landscape).
  containerView_Local_->setFrame(underSubmitButton ? pick(makeRect(8, 141, 305, 261), makeRect(81, 90, 394, 156))
                                                   : pick(makeRect(8, 117, 305, 285), makeRect(81, 62, 394, 186)));
  if (util_.IsLandscape()) return;
  const Rect erase = btnReset_->frame();
  // The erase button keeps the screen position 367 in portrait: at a container top of 117 its own
  // y is 250, and at 141 it is 226.
  constexpr float kEraseTop = 117 + 250;
  btnReset_->setFrame(makeRect(erase.origin.x, kEraseTop - containerView_Local_->frame().origin.y, erase.size.width,
                               erase.size.height));
}

// Sets the current page number, the tab highlights and the heading picture for "Default", "Global"
// or "More". Any other text changes nothing.
void LeaderboardView::refreshImages(const std::string& tab) {
  auto set = [&](int page, bool mine, bool global, bool more, const std::shared_ptr<const platform::image::Image>& hd) {
    iCurrentPage_ = page;
    if (btnMyScore_) btnMyScore_->setImageForState(mine ? imgMyBestOn_ : imgMyBestOff_, kNormal);
    if (btnGlobal_) btnGlobal_->setImageForState(global ? imgGlobalOn_ : imgGlobalOff_, kNormal);
    if (btnMoreGames_) btnMoreGames_->setImageForState(more ? imgMoreGamesOn_ : imgMoreGamesOff_, kNormal);
    if (vwMyBest_) vwMyBest_->setImage(hd);
  };
  if (tab == "Default")
    set(1, true, false, false, imgMyBest_);
  else if (tab == "Global")
    set(2, false, true, false, imgGlobal_);
  else if (tab == "More")
    set(4, false, false, true, imgMoreGames_);
}

// Does nothing when already on the local page, or while name entry is pending and no global
// submission has started.
void LeaderboardView::GoToLocalLeadersAct(platform::ui::Control*) {
  if (iCurrentPage_ == 1) return;
  if (iGlobalSubmit_ == -1 && util_.getGlobalSubmitStatus() == 0) return;
  leaveGlobalPage();
  LoadLocalLeaders();
}

void LeaderboardView::GoToLeaderBoard(platform::ui::Control*) {
  if (iCurrentPage_ == 2) return;
  const int32_t g = util_.getGlobalSubmitStatus();
  // Same block as the local tab: the global page cannot be opened before the pending name is
  // saved.
  if (iGlobalSubmit_ == -1 && g == 0) return;
  // Runs before the load, so an offered but unpressed submit is withdrawn and this visit only
  // views the board.
  ManageGlobalSendButton(g);
  LoadLeaderBoard();
  if (myWebView3_) bringSubviewToFront(myWebView3_.get());
  refreshImages("Global");
}

void LeaderboardView::GoToMoreGames(platform::ui::Control*) {
  if (iCurrentPage_ == 4) return;
  const int32_t g = util_.getGlobalSubmitStatus();
  if (iGlobalSubmit_ == -1 && g == 0) return;
  leaveGlobalPage();
  refreshImages("More");
  ManageGlobalSendButton(g);
  bringSubviewToFront(containerView_MoreGames_.get());
}

// Saves the name entry's score to the local table under the typed name, or "Player" when the field
// is empty, then shows the local board.
void LeaderboardView::saveScore(platform::ui::Control*) {
  iGlobalSubmit_ = 0;
  refreshImages("Default");
  const int32_t lastScore = util_.getLastGameScore();
  const int32_t status = util_.getLocalSubmitStatus();
  std::string text = textField_ ? textField_->text() : "";
  if (textField_) {
    textField_->resignFirstResponder();
    textField_->removeFromSuperview();
  }
  util_.submitScore(lastScore, text.empty() ? std::string("Player") : text);
  // The name-entry controls are pushed behind the background only when a submission was pending;
  // the background goes back last, so it stays behind everything.
  if (status == 1) {
    if (vwLocalBg_) sendSubviewToBack(vwLocalBg_.get());
    if (lblFinalScore_) sendSubviewToBack(lblFinalScore_.get());
    if (btnSaveLocal_) sendSubviewToBack(btnSaveLocal_.get());
    sendSubviewToBack(vwBackground_.get());
    util_.setLocalSubmitStatus(0);
  }
  nameEntryShown_ = false;
  LoadLocalLeaders();
}

void LeaderboardView::textFieldDidEndEditing(platform::ui::TextField* field) {
  // Saved so the next name entry starts with this name.
  util_.defaults().setString("userName", field->text());
  field->resignFirstResponder();
}

bool LeaderboardView::textFieldShouldReturn(platform::ui::TextField* field) {
  field->resignFirstResponder();
  return true;
}

void LeaderboardView::ConfirmLocalScoreErase(platform::ui::Control*) { alertEraseScores_->show(); }

// Button 0 is "Erase"; any other index leaves the board as it is.
void LeaderboardView::alertViewClickedButtonAtIndex(platform::ui::AlertView*, long buttonIndex) {
  if (buttonIndex == 0) EraseLocalBoard();
}

// Erases the board of the viewed mode, not of the last game mode.
void LeaderboardView::EraseLocalBoard() {
  const std::string key = util_.GetGameDefaultName(util_.getModeView());
  // The "_Erase" flag keeps LoadLocalLeaders from refilling the emptied table with default rows.
  util_.defaults().setInteger(key + "_Erase", 1);
  util_.defaults().setObject(key, platform::Value(platform::Array{}));
  util_.defaults().synchronize();
  LoadLocalLeaders();
}

// Loads a bundled picture. The last four characters of the name are taken as its extension and
// replaced by "png", so "bg_vert.png" is looked up as "bg_vert" of type png; a name of four
// characters or fewer is kept whole.
std::shared_ptr<const platform::image::Image> LeaderboardView::loadImage(const std::string& file) const {
  // A missing picture leaves its view empty.
  const std::string base = file.size() > 4 ? file.substr(0, file.size() - 4) : file;
  const auto path = platform::Bundle::main().pathForResource(base, "png");
  if (!path) return nullptr;
  auto picture = platform::image::load(*path);
  return picture ? std::make_shared<const platform::image::Image>(std::move(*picture)) : nullptr;
}

// The full edition clears the stored submit flags and leaves at once. The lite edition first shows
// the upsell overlay, and leaving happens from its buttons.
void LeaderboardView::BackToGame(platform::ui::Control*) {
  if (!util_.IsLite()) {
    util_.storeSubmitStatusFlags(0);
    returnToGame();
    return;
  }
  bringSubviewToFront(vwUpsell_.get());
  bringSubviewToFront(btnUpsellLite_.get());
  bringSubviewToFront(btnUpsellNo_.get());
  if (textField_) textField_->resignFirstResponder();
  IsInterstitialView_ = true;
  // The fetched interstitial is downloaded only when the feed named one and no picture is on the
  // overlay yet.
  if (!strInterst_ImageLoc_.empty() && !bLoadedInterst_) startInterstitialDownload();
  if (btnUpsellFooter_->superview() == this) bringSubviewToFront(btnUpsellFooter_.get());
  // The banner is disabled while the overlay covers it; DeclineUpsell enables it again.
  btnUpsell_->setEnabled(false);
  AppSwitchToUpsell();
}

void LeaderboardView::DeclineUpsell(platform::ui::Control*) {
  if (!util_.IsLite()) return;
  btnUpsell_->setEnabled(true);
  sendSubviewToBack(vwUpsell_.get());
  sendSubviewToBack(btnUpsellLite_.get());
  sendSubviewToBack(btnUpsellNo_.get());
  if (btnUpsellFooter_->superview() == this) sendSubviewToBack(btnUpsellFooter_.get());
  sendSubviewToBack(vwBackground_.get());
  IsInterstitialView_ = false;
  // Clearing the flag lets the next showing open one store link again, through LaunchAppStore or
  // GoToUpsell.
  disableUpsellBtn_ = false;
  returnToGame();
}

void LeaderboardView::GoToUpsell(platform::ui::Control*) {
  // Tracks one upsell press per showing; LaunchAppStore sets the same flag, so an opened store
  // link also blocks it.
  if (disableUpsellBtn_) return;
  disableUpsellBtn_ = true;
  util_.doUpsellTracking(1);
}

// Leaves the screen. With a main delegate, that delegate takes control back; otherwise the status
// is set to 2 and the screen removes itself.
void LeaderboardView::returnToGame() {
  leaveGlobalPage();
  AppHideAd();
  if (LeaderboardMainDelegate* d = util_.mainDelegate()) {
    d->BackToGame();
  } else {
    util_.setLeaderboardStatus(2);
    // The superview may hold the last reference, and the button that led here
    // may have further actions for this screen (the buy button opens the paid
    // edition's link after leaving): the screen goes at the end of this turn.
    if (auto self = weak_from_this().lock()) platform::RunLoop::current().postAtEndOfTurn([self] {});
    removeFromSuperview();
  }
}

// These helpers go to the main delegate when one is set, else to the application delegate, and do
// nothing when neither exists.
void LeaderboardView::AppHideAd() {
  if (auto* d = util_.delegateForCalls()) d->hideAd();
}

void LeaderboardView::AppShowLeaderboardAd() {
  if (auto* d = util_.delegateForCalls()) d->showLeaderboardAd(this);
}

void LeaderboardView::AppSwitchToUpsell() {
  if (auto* d = util_.delegateForCalls()) d->switchToUpsell();
  AppBringAdToFront();
}

void LeaderboardView::AppBringAdToFront() {
  if (auto* d = util_.delegateForCalls()) d->bringAdToFront();
}

void LeaderboardView::viewWillAppear(bool) {
  platform::logOut("leaderboard - view will appear ");
  appearedOnce_ = true;
}

// --- Score boards -------------------------------------------------------------

void LeaderboardView::LoadLocalLeaders() {
  // Shows the viewed mode's local table, refilling a short table with defaults, and offers the
  // global submit button when a press would really send a score.
  refreshImages("Default");
  const int32_t mode = util_.getModeView();
  const std::string key = util_.GetGameDefaultName(mode);
  const long erased = util_.defaults().integerForKey(key + "_Erase");
  util_.defaults().synchronize();
  auto readTable = [&] {
    platform::Value v = util_.defaults().objectForKey(key);
    return v.isArray() ? v.array() : platform::Array{};
  };
  platform::Array table = readTable();
  // Eight or fewer rows get refilled unless the player erased this board; an erased board stays
  // empty.
  if (table.size() <= 8 && erased == 0) {
    util_.populateScoreBoard();
    table = readTable();
  }
  const int32_t g = util_.getGlobalSubmitStatus();
  // An earlier offer that was never pressed is withdrawn here first, so the check below offers it
  // again from a clean state.
  ManageGlobalSendButton(g);
  // Offered only for a score the press would send (a 0-point game, another
  // mode's game or a game without a stamp would only view the board).
  if (globalAllowed() && util_.getGlobalSubmitStatus() == 0 && iGlobalSubmit_ == 0 &&
      leaderboard::globalRequest(util_, true).submitsScore) {
    util_.setGlobalSubmitStatus(1);
    iGlobalSubmit_ = 1;
    if (btnGlobalSend_) btnGlobalSend_->removeFromSuperview();
    btnGlobalSend_ = makeButton(pick(makeRect(8, 101, 305, 40), makeRect(81, 62, 394, 28)), imgGlobalSbt_);
    btnGlobalSend_->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { GoToGlobalSubmit(s); },
                                                    kTouchUp);
    placeLocalContainer(true);
    addSubview(btnGlobalSend_);
  }
  const bool offered = btnGlobalSend_ && btnGlobalSend_->superview() == this;
  // The page is told about the offered button only in portrait, where the rows close up under it.
  localPage_ = leaderboard::localPageHtml(util_, mode, table, util_.HighlightKeys(), offered && !util_.IsLandscape());
  myWebView_->loadHTMLStringBaseURL(localPage_,
                                    leaderboard::resourceBaseURL(platform::Bundle::main().resourceDir().string()));
  // The erase button is kept above the web view inside the container, so the reloaded page does
  // not cover it.
  containerView_Local_->bringSubviewToFront(btnReset_.get());
  // The other pages go behind the screen's background, not just behind the
  // table: the offered button leaves part of the strip above it uncovered.
  sendSubviewToBack(vwBackground_.get());
  sendSubviewToBack(containerView_MoreGames_.get());
  if (myWebView3_) sendSubviewToBack(myWebView3_.get());
  bringSubviewToFront(containerView_Local_.get());
  if (btnGlobalSend_ && btnGlobalSend_->superview() == this) bringSubviewToFront(btnGlobalSend_.get());
}

// Another tab takes the offered button away; as only its press sends the
// score, the local page offers it again until it is pressed.
void LeaderboardView::ManageGlobalSendButton(int32_t globalStatus) {
  // Acts only while the button is offered (status 1) and not pressed; the status is reset to 0, so
  // the local page can offer it again.
  if (globalStatus != 1 || iGlobalSubmit_ != 1) return;
  offerSubmitAgain();
  placeLocalContainer(false);
  if (btnGlobalSend_) btnGlobalSend_->removeFromSuperview();
}

// Starts the submission. iGlobalLoadDone_ = 1 marks the next global load as the one that sends the
// score, and the status 2 keeps the button from being offered again unless the load fails.
void LeaderboardView::GoToGlobalSubmit(platform::ui::Control*) {
  iGlobalLoadDone_ = 1;
  util_.setGlobalSubmitStatus(2);
  iGlobalSubmit_ = 2;
  iCurrentPage_ = 2;
  // The global page comes at once, in its loading state, rather than when the
  // server has answered: a server that never does must not leave the player
  // looking at a button that seems to do nothing.
  if (myWebView3_) bringSubviewToFront(myWebView3_.get());
  placeLocalContainer(false);
  if (btnGlobalSend_) btnGlobalSend_->removeFromSuperview();
  refreshImages("Global");
  LoadLeaderBoard();
}

// Puts both the stored and the screen's submission state back to "not offered", so the next
// LoadLocalLeaders offers the score again.
void LeaderboardView::offerSubmitAgain() {
  util_.setGlobalSubmitStatus(0);
  iGlobalSubmit_ = 0;
  iGlobalLoadDone_ = 0;
}

// Runs when leaving the global page. A load still under way is stopped, and if it was a submission
// the score is offered again, since it may not have arrived.
void LeaderboardView::leaveGlobalPage() {
  if (!myWebView3_ || iCurrentPage_ != 2) return;
  if (vwGlobalLoading_) vwGlobalLoading_->setHidden(true);
  if (btnGlobalSend_) btnGlobalSend_->setEnabled(true);
  // A finished load has already been judged by webViewDidFinishLoad, so only a running load needs
  // stopping.
  if (!myWebView3_->isLoading()) return;
  const bool submitting = iGlobalLoadDone_ != 0;
  myWebView3_->stopLoading();
  if (submitting) offerSubmitAgain();
}

void LeaderboardView::LoadLeaderBoard() {
  if (!myWebView3_) return;
  // The URL carries the signature only; the key itself never leaves the settings.
  myWebView3_->loadRequest(platform::net::URLRequest(leaderboard::globalRequest(util_, iGlobalLoadDone_ != 0).url));
}

bool LeaderboardView::webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&,
                                                                      const platform::net::URLRequest& request,
                                                                      platform::web::NavigationType type) {
  // Every request is checked for a score submission, including ones the page starts itself.
  reportScoreSubmission(request.url);
  if (type != platform::web::NavigationType::LinkClicked) return true;
  // Clicked links to bundled files stay in the page; any other clicked link opens outside the app,
  // and the page does not follow it.
  if (request.url.rfind("file", 0) == 0) return true;
  platform::ui::UrlOpener::shared().openURL(request.url);
  return false;
}

// Logs the engagement action at most once per screen, for the first non-file URL whose query
// contains the score-submit marker. A URL without a query, or with an empty one, is ignored.
void LeaderboardView::reportScoreSubmission(const std::string& url) {
  if (submittedScore_ || platform::net::urlSchemeLowered(url) == "file") return;
  const auto q = url.find('?');
  if (q == std::string::npos || q + 1 >= url.size()) return;
  if (url.find("ScoreSubmit&Stat1Value", q + 1) == std::string::npos) return;
  if (Kudos* kudos = Kudos::sharedInstance()) kudos->logAction(std::string("submitscore"));
  submittedScore_ = true;
}

// The tabs stay usable while a page waits for its server (the player leaves
// a page that does not come); only a second submission waits for the global
// page, whose loading state shows at once.
void LeaderboardView::webViewDidStartLoad(platform::web::WebView& web) {
  // The more-games page waits for its server in the same state.
  if (&web == myWebView2_.get() && vwMoreLoading_) {
    vwMoreLoading_->setHidden(false);
    myWebView2_->bringSubviewToFront(vwMoreLoading_.get());
  }
  if (&web != myWebView3_.get()) return;
  // The submit button waits while the global page loads, so a second submission cannot start on
  // top of the first.
  if (btnGlobalSend_) btnGlobalSend_->setEnabled(false);
  if (vwGlobalLoading_) {
    vwGlobalLoading_->setHidden(false);
    myWebView3_->bringSubviewToFront(vwGlobalLoading_.get());
  }
}

void LeaderboardView::webViewDidFinishLoad(platform::web::WebView& web) {
  if (&web == myWebView2_.get() && vwMoreLoading_) vwMoreLoading_->setHidden(true);
  if (&web != myWebView3_.get()) return;
  if (btnGlobalSend_) btnGlobalSend_->setEnabled(true);
  if (vwGlobalLoading_) vwGlobalLoading_->setHidden(true);
  // The submission's page is already on view (GoToGlobalSubmit). Only a
  // success answer took the score: the page of a refusal (403, 500) shows,
  // and the local page offers the score again.
  if (iGlobalLoadDone_) {
    const long status = myWebView3_->responseStatusCode();
    // For example, a 200 keeps the submission done, while a 403 or 500 offers the score again; a
    // page that is only viewing scores is not judged.
    if (status < 200 || status > 299) offerSubmitAgain();
  }
  // Any finished global load ends the submission, so the next load views the board unless the
  // button is pressed again.
  iGlobalLoadDone_ = 0;
}

void LeaderboardView::webViewDidFailLoadWithError(platform::web::WebView& web, const platform::Error& error) {
  // Cancellation comes from stopLoading in leaveGlobalPage, which has already handled the state,
  // so it needs no cover changes, error page or offline page.
  if (error.code == platform::net::kURLErrorCancelled) return;
  if (&web == myWebView2_.get() && vwMoreLoading_) vwMoreLoading_->setHidden(true);
  if (&web == myWebView3_.get()) {
    if (vwGlobalLoading_) vwGlobalLoading_->setHidden(true);
    if (btnGlobalSend_) btnGlobalSend_->setEnabled(true);
    // The score did not get there: it can be sent again from the local page.
    if (iGlobalLoadDone_) offerSubmitAgain();
    // The notice takes the global page's place when that page itself failed;
    // another page's failure must not cut short a global load under way.
    if (iCurrentPage_ == 2) {
      const std::string base = leaderboard::resourceBaseURL(platform::Bundle::main().resourceDir().string());
      myWebView3_->loadHTMLStringBaseURL(leaderboard::errorPageHtml(error.code, util_.IsLandscape()), base);
    }
  }
  // Only once: the offline page's own load must not start it over.
  if (!bOfflineLoaded_) {
    // The failing error's code is kept so the offline page can be rewritten around it.
    offlineFailure_ = error.code;
    LoadMoreGames_Offline();
  }
}

// --- Cross-promotion ------------------------------------------------------------

void LeaderboardView::LoadDefaults() {
  auto part = [](const platform::Array& list, size_t i) {
    return list.empty() ? std::string() : list[0][i].asString("");
  };
  strDEF_BannerLnk_ = "1" + part(util_.DefaultBanner(), 0) + part(util_.DefaultBanner(), 1);
  strDEF_BannerImg_ = part(util_.DefaultBanner(), 2);
  strDEF_InterstLnk_ = "2" + part(util_.DefaultInterstitial(), 0) + part(util_.DefaultInterstitial(), 1);
  strDEF_InterstImg_ = part(util_.DefaultInterstitial(), 2);
}

void LeaderboardView::LoadMoreGames() {
  // A missing server base or game id becomes empty text in the URL.
  const std::string url = util_.ServerBaseUrl().value_or("") + "/Other_Games.aspx?GameId=" +
                          util_.GameBaseId().value_or("");
  myWebView2_->loadRequest(platform::net::URLRequest(url));
  // The web view is added to its container only once; later calls only reload it.
  if (myWebView2_->superview() != containerView_MoreGames_.get()) containerView_MoreGames_->addSubview(myWebView2_);
}

// Puts the default banner and overlay picture in place of anything not yet loaded.
// bxmlFeatureLoaded_ and bLoadedInterst_ keep each default from being applied a second time.
void LeaderboardView::DoFailConnectionUpsell() {
  if (!bxmlFeatureLoaded_) {
    btnUpsell_->setTitleForState(strDEF_BannerLnk_, kNormal);
    btnUpsell_->setImageForState(loadImage(strDEF_BannerImg_), kNormal);
    addSubview(btnUpsell_);
    bxmlFeatureLoaded_ = true;
    // While the upsell overlay is open, the banner stays behind it.
    if (IsInterstitialView_) sendSubviewToBack(btnUpsell_.get());
    AppBringAdToFront();
  }
  if (!bLoadedInterst_ && btnUpsellFooter_) {
    btnUpsellFooter_->setTitleForState(strDEF_InterstLnk_, kNormal);
    btnUpsellFooter_->setImageForState(loadImage(strDEF_InterstImg_), kNormal);
    if (btnUpsellFooter_->superview() != this) {
      // The overlay picture goes in at vwUpsell_'s position, so it sits just below the overlay's
      // artwork. If vwUpsell_ is not found, the index stays 0 and the picture goes to the back.
      size_t index = 0;
      for (size_t i = 0; i < subviews().size(); ++i)
        if (subviews()[i].get() == vwUpsell_.get()) index = i;
      insertSubviewAtIndex(btnUpsellFooter_, index);
    }
    if (IsInterstitialView_) {
      bringSubviewToFront(btnUpsellFooter_.get());
      AppBringAdToFront();
    }
    bLoadedInterst_ = true;
  }
}

// Creates the feed loader once, then restarts it with a 10-second timeout; its result arrives in
// promotionFinished as Kind::Xml.
void LeaderboardView::LoadXmlAssets() {
  if (!xmlLoader_) xmlLoader_ = std::make_unique<PromoLoader>(*this, PromoLoader::Kind::Xml);
  xmlLoader_->start(util_.ServerBaseUrl().value_or("") + "/More_Games.aspx?GameId=" + util_.GameBaseId().value_or(""),
                    platform::net::CachePolicy::UseProtocolCachePolicy, 10);
}

void LeaderboardView::startInterstitialDownload() {
  if (!interstitialLoader_) interstitialLoader_ = std::make_unique<PromoLoader>(*this, PromoLoader::Kind::Interstitial);
  // The interstitial skips the local cache and has 15 seconds.
  interstitialLoader_->start(strInterst_ImageLoc_, platform::net::CachePolicy::ReloadIgnoringLocalCacheData, 15);
}

namespace {
// Empty or undecodable bytes give null, which the callers treat as a picture to replace with the
// default.
std::shared_ptr<const platform::image::Image> decode(const platform::Data& bytes) {
  if (bytes.empty()) return nullptr;
  auto picture = platform::image::decode(bytes.data(), bytes.size());
  return picture ? std::make_shared<const platform::image::Image>(std::move(*picture)) : nullptr;
}
}  // namespace

// Handles the end of every PromoLoader download. Only the banner and interstitial cases fall
// through to bring the ad back to front; the feed case returns early.
void LeaderboardView::promotionFinished(PromoLoader* loader, bool ok) {
  const std::string base = util_.ServerBaseUrl().value_or("");
  switch (loader->kind()) {
    case PromoLoader::Kind::Xml: {
      // With no answer at all, both promotion places get their defaults, and both flags are set so
      // DoFailConnectionUpsell does not apply them again.
      if (!loader->gotResponse()) {
        bLoadedInterst_ = true;
        bxmlFeatureLoaded_ = true;
        if (btnUpsellFooter_) {
          btnUpsellFooter_->setTitleForState(strDEF_InterstLnk_, kNormal);
          btnUpsellFooter_->setImageForState(loadImage(strDEF_InterstImg_), kNormal);
          addSubview(btnUpsellFooter_);
          sendSubviewToBack(btnUpsellFooter_.get());
          sendSubviewToBack(vwBackground_.get());
        }
        btnUpsell_->setTitleForState(strDEF_BannerLnk_, kNormal);
        btnUpsell_->setImageForState(loadImage(strDEF_BannerImg_), kNormal);
        addSubview(btnUpsell_);
      }
      bxmlLoaded_ = true;
      const platform::Data& body = loader->bytes();
      const std::string text(body.begin(), body.end());
      // A failed feed (status 400 or more) is parsed as empty text, so no element is handled and
      // the current promotions stay.
      for (const auto& e : leaderboard::readPromotionXml(ok ? text : std::string())) {
        auto attr = [&](const char* k) {
          auto it = e.attributes.find(k);
          return it == e.attributes.end() ? std::string() : it->second;
        };
        if (e.name == "Featured") {
          if (!bannerLoader_) bannerLoader_ = std::make_unique<PromoLoader>(*this, PromoLoader::Kind::Banner);
          bannerLoader_->start(base + attr("ImageUrl"), platform::net::CachePolicy::ReloadIgnoringLocalCacheData, 60);
          // The banner's link title is set before its picture arrives; if the picture fails to
          // decode, both go back to the defaults together.
          btnUpsell_->setTitleForState("1" + attr("BannerGameBaseId") + attr("TargetUrl"), kNormal);
        } else if (e.name == "Interstitial") {
          // Only noted here; the download starts when the player next opens the overlay
          // (BackToGame).
          strInterst_ImageLoc_ = base + attr("ImageUrl");
          strInterst_Title_ = "2" + attr("BannerGameBaseId") + attr("TargetUrl");
          // The fetched interstitial replaces the default when the overlay next opens.
          bLoadedInterst_ = false;
        }
      }
      return;
    }
    case PromoLoader::Kind::Banner: {
      if (!ok) {
        DoFailConnectionUpsell();
        return;
      }
      auto picture = decode(loader->bytes());
      // An undecodable body gets the default picture and the default link, so the picture and its
      // link still match.
      if (!picture) {
        picture = loadImage(strDEF_BannerImg_);
        btnUpsell_->setTitleForState(strDEF_BannerLnk_, kNormal);
      }
      btnUpsell_->setImageForState(picture, kNormal);
      if (btnUpsell_->superview() != this) addSubview(btnUpsell_);
      bxmlFeatureLoaded_ = true;
      break;
    }
    case PromoLoader::Kind::Interstitial: {
      // Only the lite edition has an overlay picture button; the full edition ignores this result.
      if (!btnUpsellFooter_) return;
      if (!ok) {
        DoFailConnectionUpsell();
        return;
      }
      auto picture = decode(loader->bytes());
      if (picture) {
        btnUpsellFooter_->setTitleForState(strInterst_Title_, kNormal);
      } else {
        picture = loadImage(strDEF_InterstImg_);
        btnUpsellFooter_->setTitleForState(strDEF_InterstLnk_, kNormal);
      }
      // Marks the picture as loaded so BackToGame does not fetch it again in this showing.
      bLoadedInterst_ = true;
      btnUpsellFooter_->setImageForState(picture, kNormal);
      if (btnUpsellFooter_->superview() != this) addSubview(btnUpsellFooter_);
      if (IsInterstitialView_) bringSubviewToFront(btnUpsellFooter_.get());
      break;
    }
  }
  AppBringAdToFront();
}

// Builds the bundled more-games page with a store button for each promotion position from the
// settings, then sizes the page and its scroll area to fit them. Runs once per screen.
void LeaderboardView::LoadMoreGames_Offline() {
  if (bOfflineLoaded_) return;
  bOfflineLoaded_ = true;
  const bool landscape = util_.IsLandscape();
  containerView_MoreGames_->setBackgroundColor(leaderboard::colorWithHexString("9a9a9a"));
  containerView_MoreGames_->setScrollEnabled(true);
  containerView_MoreGames_->setUserInteractionEnabled(true);
  containerView_MoreGames_->setPagingEnabled(false);
  containerView_MoreGames_->setBounces(true);
  containerView_MoreGames_->setAlwaysBounceVertical(true);
  containerView_MoreGames_->addSubview(oView_);
  if (dynAd_Y_offset_ == 0) dynAd_Y_offset_ = 5;
  double d = dynAd_Y_offset_;
  // Step between button rows, from each position to the next. Portrait has four positions and
  // landscape three, so only the first three steps are used.
  const double growPortrait[] = {63, 66, 66};
  const double growLandscape[] = {57, 59, 63};
  const int positions = landscape ? 3 : 4;
  const double w = landscape ? 394 : 305;
  for (int p = 1; p <= positions; ++p) {
    auto entry = util_.GetPromoArrayByPos(std::to_string(p));
    // A position missing from the settings, or one without a store link,
    // leaves its place empty.
    if (entry && entry->size() >= 3 && !(*entry)[2].asString("").empty()) {
      const int dq = static_cast<int>(d) / 63;
      // Inside the panel: the first button starts at its top edge rather than
      // under the header, and none reaches past its right edge.
      const double x = std::min(landscape ? 280.0 : 234.0, w - 77 - 3);
      // Portrait from d = 5: positions 1 to 4 sit at y 0, 58, 124 and 190, and d ends at 200.
      // Landscape: d goes 5, 62, 121, and y is 0, 49 and 109.75 (the 1.75 added once d reaches
      // 63).
      const double y = std::max(0.0, landscape ? (d - 13) + 1.75 * dq : d - 10);
      const Rect frame = makeRect(x, y, 77, 51);
      auto b = makeButton(frame, p == 4 ? imgBtnGo_ : imgBuyGame_);
      b->setTitleForState("0" + (*entry)[1].asString("") + (*entry)[2].asString(""), kNormal);
      b->addTargetActionForControlEvents(this, [this](platform::ui::Control* s) { LaunchAppStore(s); }, kTouchUp);
      oView_->addSubview(b);
      offlineButtons_.push_back(b);
    }
    // d still grows for an empty position, so the remaining buttons keep their places.
    if (p <= 3) d += landscape ? growLandscape[p - 1] : growPortrait[p - 1];
  }
  // Stored back, though the guard above means the layout runs only once per screen.
  dynAd_Y_offset_ = static_cast<int32_t>(d);
  const auto page = platform::Bundle::main().pathForResource("more_games", "html");
  std::string html = page ? platform::files::readText(*page).value_or("") : "";
  if (offlineFailure_) html = leaderboard::offlineMoreGamesHtml(std::move(html), *offlineFailure_);
  myWebView2_->loadHTMLStringBaseURL(html, leaderboard::resourceBaseURL(platform::Bundle::main().resourceDir().string()));
  // The page and its panel are 80 points taller than the last row (280 in portrait, 264 in
  // landscape) and set the scroll area's content size.
  myWebView2_->setFrame(makeRect(0, 0, w, d + 80));
  oView_->setFrame(makeRect(0, 0, w, d + 80));
  myWebView2_->setDelegate(this);
  containerView_MoreGames_->setContentSize({static_cast<float>(w), static_cast<float>(d + 80)});
  // Put at index 0 of the panel, so the store buttons lie over the page.
  oView_->insertSubviewAtIndex(myWebView2_, 0);
}

// Opens the link encoded in the pressed button's title. Once a link has opened, every promotion
// button is blocked until DeclineUpsell clears the flag.
void LeaderboardView::LaunchAppStore(platform::ui::Control* button) {
  if (disableUpsellBtn_) return;
  auto* b = dynamic_cast<platform::ui::Button*>(button);
  // A control that is not a button carries no title and is ignored.
  if (!b) return;
  // The opener's allow-list decides: a link from the server may carry any
  // scheme. Only a link that was opened uses up the showing's one store
  // link; one that could not be leaves every button working.
  const std::string link = leaderboard::promotionLink(b->currentTitle().value_or(""));
  if (link.empty() || !platform::ui::UrlOpener::shared().openURL(link)) {
    platform::logDiag("leaderboard", "store link %s could not be opened", link.empty() ? "(none)" : link.c_str());
    return;
  }
  disableUpsellBtn_ = true;
}

// The logo opens the maker's page and leaves the screen's state unchanged.
void LeaderboardView::LaunchTavrelon(platform::ui::Control*) { platform::ui::UrlOpener::shared().openURL(kMakerPage); }
