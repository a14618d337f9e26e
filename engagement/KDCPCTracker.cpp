/*
 * Records ad clicks in a table kept on a shared, persistent pasteboard, keyed by the advertised
 * app key, and reports installs to the server. trackInstallWithAppKeyWithIdWithScheme adds an
 * entry through insertInstallInfo. checkForInstalls queues runCheck on a queue that runs one
 * operation at a time; runCheck reports entries and drops stale clicks. sendInstall posts to the
 * install endpoint, and a 2xx answer removes the entry. Each read-change-write of the table holds
 * tableLock, which is recursive so a locked method can call another.
 */
#include "engagement/KDCPCTracker.h"

#include "engagement/KDSession.h"
#include "http/GH_HTTPRequest.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/pasteboard.h"
#include "platform/runloop/clock.h"
#include "platform/ui/url_opener.h"

namespace {

// The table is read, changed and written back by the reply handler and the
// background check: one process-wide lock keeps those steps whole.
std::recursive_mutex& tableLock() {
  // Function-local static, created on first use and shared by all trackers in the process.
  static std::recursive_mutex m;
  return m;
}

bool canOpen(const std::string& scheme) {
  // Tests whether something is registered for the scheme by asking about
  // "<scheme>://transactionUrl".
  return platform::ui::UrlOpener::shared().canOpenURL(KDCPCTracker::urlForScheme(scheme));
}

}  // namespace

KDCPCTracker::KDCPCTracker(KDSessionBackend& backend, Host host) : backend_(backend), host_(std::move(host)) {
  queue_.setName("kudos-installs");
  // One operation at a time, so two checks never walk and change the table together.
  queue_.setMaxConcurrentOperationCount(1);
}

// Blocks until queued checks finish, because runCheck uses this object.
KDCPCTracker::~KDCPCTracker() { queue_.waitUntilAllOperationsAreFinished(); }

std::string KDCPCTracker::urlForScheme(const std::string& scheme) { return scheme + "://transactionUrl"; }

platform::Dictionary KDCPCTracker::dictFromPasteboard() {
  auto board = platform::Pasteboard::withName(kPasteboardName, true);
  if (!board) return {};
  // Set on every access, so the table outlives the application that wrote it.
  board->setPersistent(true);
  auto data = board->dataForType(kPasteboardType);
  if (!data) return {};
  // Each failed step (no board, no data, bad archive, root not a dictionary) returns an empty
  // table, so a damaged item reads as empty and the next write replaces it.
  auto archive = platform::KeyedUnarchiver::fromText(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!archive) return {};
  platform::Value root = archive->decodeObject("root");
  if (!root.isDictionary()) return {};
  return root.dictionary();
}

void KDCPCTracker::setDictForPasteboard(const platform::Dictionary& table) {
  auto board = platform::Pasteboard::withName(kPasteboardName, true);
  if (!board) return;
  board->setPersistent(true);
  platform::KeyedArchiver archiver("NSMutableDictionary");
  archiver.encodeObject("root", table);
  auto text = archiver.archivedText();
  if (!text) return;
  // The whole table is rewritten on each change.
  board->setDataForType(platform::Data(text->begin(), text->end()), kPasteboardType);
}

void KDCPCTracker::trackInstallWithAppKeyWithIdWithScheme(const std::optional<std::string>& appKey,
                                                          const std::optional<std::string>& transactionId,
                                                          const std::optional<std::string>& scheme) {
  std::lock_guard<std::recursive_mutex> lock(tableLock());
  platform::Dictionary table = dictFromPasteboard();
  // Without both ids nothing is stored; the message shows "(null)" for each missing one.
  if (!appKey || !transactionId) {
    if (host_.logError)
      host_.logError("ad unit has nil appkey " + appKey.value_or("(null)") + " and/or transactionid " +
                     transactionId.value_or("(null)"));
    return;
  }
  // Keyed by app key: a repeated click keeps the first one.
  if (table.contains(*appKey)) return;
  // With no scheme the click is never marked already installed.
  bool alreadyInstalled = false;
  if (scheme) {
    auto own = host_.apiKey ? host_.apiKey() : std::nullopt;
    // Marked when the scheme already opens at click time, or when the ad is for this application
    // itself; such entries are later reported with count false.
    alreadyInstalled = canOpen(*scheme) || (own && *own == *appKey);
  }
  // insertInstallInfo takes the same recursive lock again and re-reads the table.
  insertInstallInfo(*appKey, *transactionId, scheme, platform::Date{platform::Clock::shared().wallSeconds()},
                    alreadyInstalled);
}

void KDCPCTracker::insertInstallInfo(const std::string& appKey, const std::string& transactionId,
                                     const std::optional<std::string>& scheme, platform::Date date,
                                     bool alreadyInstalled) {
  std::lock_guard<std::recursive_mutex> lock(tableLock());
  platform::Dictionary table = dictFromPasteboard();
  platform::Dictionary entry{{"clickDate", date}, {"alreadyInstalled", alreadyInstalled}, {"transactionId", transactionId}};
  if (scheme) entry.set("_urlScheme", *scheme);
  table.set(appKey, std::move(entry));
  setDictForPasteboard(table);
}

void KDCPCTracker::removeInstallInfoWithAppKey(const std::string& appKey) {
  std::lock_guard<std::recursive_mutex> lock(tableLock());
  platform::Dictionary table = dictFromPasteboard();
  // Written back only when an entry was actually removed.
  if (table.remove(appKey)) setDictForPasteboard(table);
}

std::optional<std::string> KDCPCTracker::transactionIdForCurrentApp() const {
  auto own = host_.apiKey ? host_.apiKey() : std::nullopt;
  if (!own) return std::nullopt;
  std::lock_guard<std::recursive_mutex> lock(tableLock());
  return dictFromPasteboard().get(*own)["transactionId"].stringOr();
}

void KDCPCTracker::checkForInstalls() {
  queue_.addOperationWithBlock([this] { runCheck(); });
}

void KDCPCTracker::waitUntilChecked() { queue_.waitUntilAllOperationsAreFinished(); }

void KDCPCTracker::runCheck() {
  // A snapshot is read under the lock and the lock released, so requests and per-entry removals do
  // not hold it for the whole loop.
  platform::Dictionary table;
  {
    std::lock_guard<std::recursive_mutex> lock(tableLock());
    table = dictFromPasteboard();
  }
  const double now = platform::Clock::shared().wallSeconds();
  const auto own = host_.apiKey ? host_.apiKey() : std::nullopt;
  for (const auto& [appKey, value] : table) {
    if (!value.isDictionary()) continue;
    const platform::Dictionary& entry = value.dictionary();
    // Reported on every check until a 2xx answer removes the entry.
    if (entry.get("alreadyInstalled").asBool()) {
      notifyServerAppAlreadyInstalledWithAppKey(appKey, entry.get("transactionId").asString());
      continue;
    }
    const platform::Value& click = entry.get("clickDate");
    // With kClickLifetime at 604800 seconds, a click 700000 seconds old, or one without a date, is
    // removed unreported.
    if (!click.isDate() || now - click.date().secondsSince1970 > kClickLifetime) {
      removeInstallInfoWithAppKey(appKey);
      continue;
    }
    auto scheme = entry.get("_urlScheme").stringOr();
    // An entry that matches neither test stays for a later check.
    if ((scheme && canOpen(*scheme)) || (own && *own == appKey))
      notifyServerAppSucessfullyInstalledWithAppKey(appKey, entry);
  }
}

void KDCPCTracker::notifyServerAppSucessfullyInstalledWithAppKey(const std::string& appKey,
                                                                 const platform::Dictionary& info) {
  sendInstall(appKey, info.get("transactionId").asString(), true);
}

void KDCPCTracker::notifyServerAppAlreadyInstalledWithAppKey(const std::string& appKey,
                                                             const std::string& engagementId) {
  sendInstall(appKey, engagementId, false);
}

void KDCPCTracker::sendInstall(const std::string& appKey, const std::string& id, bool countNow) {
  // While the session state is not 1 nothing is sent and the entry stays in the table.
  if (!host_.sessionState || host_.sessionState() != 1) return;
  auto request =
      backend_.requestFor(backend_.url(KDEndpoint::Install), platform::Dictionary{{"id", id}, {"count", countNow}}, "POST");
  if (!request) return;
  // The body comes from the request's "_postString" user info; user info is then replaced by the
  // app key alone.
  const std::string body = request->userInfo()["_postString"].asString();
  request->setPostBody(platform::Data(body.begin(), body.end()));
  request->setUserInfo(platform::Dictionary{{"_appKey", appKey}});
  GH_HTTPRequest* raw = request.get();
  // The tracker may be gone when the answer comes: the block holds only the key.
  request->setCompletionBlock([raw, appKey] {
    // Any status outside 200 to 299 keeps the entry, so a later check sends it again.
    const int status = raw->responseStatusCode();
    if (status >= 200 && status <= 299) {
      std::lock_guard<std::recursive_mutex> lock(tableLock());
      platform::Dictionary table = dictFromPasteboard();
      if (table.remove(appKey)) setDictForPasteboard(table);
    }
  });
  request->startAsynchronous();
}
