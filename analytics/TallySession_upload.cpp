// Uploads: one at a time under the network lock, the saved sessions (and the
// current one when asked) in one report, and the reply read block by block.

#include <algorithm>
#include <atomic>

#include "analytics/TallyAnalytics.h"
#include "analytics/TallyHTTPEater.h"
#include "analytics/TallySession.h"
#include "analytics/TallySession_internal.h"
#include "analytics/TallyUtil.h"

namespace {

// The mutex and the hooks are allocated once and never deleted, so they stay usable for as long as
// the process runs.
std::mutex& hooksMutex() {
  static auto* m = new std::mutex();
  return *m;
}
TallyAdParserHooks& hooks() {
  static auto* h = new TallyAdParserHooks();
  return *h;
}

// Reads the two bytes at pos as one big-endian number, so bytes 0x02 0x01 give 0x0201. The caller
// makes sure two bytes remain, and pos is not advanced here.
uint16_t readTag(const platform::Data& body, size_t pos) {
  return static_cast<uint16_t>(body[pos] << 8 | body[pos + 1]);
}

}  // namespace

// Returns a copy of the hooks taken under the lock, so a reader works from one consistent set even
// if a setter runs meanwhile.
TallyAdParserHooks adParserHooks() {
  std::lock_guard<std::mutex> lock(hooksMutex());
  return hooks();
}

// Each setter replaces one hook under the same lock. A nullptr here makes readReplyBlocks stop at
// the first block that needs that parser while its kind is enabled.
void TallySession::setAppRingAdParser(TallyAdParser* parser) {
  std::lock_guard<std::mutex> lock(hooksMutex());
  hooks().appRing = parser;
  TallyUtil::debugLog("TallyAnalytics: AppRingAdParser set");
}
void TallySession::setVideoAdParser(TallyAdParser* parser) {
  std::lock_guard<std::mutex> lock(hooksMutex());
  hooks().video = parser;
  TallyUtil::debugLog("TallyAnalytics: ReelsVideoAdParser set");
}
void TallySession::setAppDeckAdParser(TallyAdParser* parser) {
  std::lock_guard<std::mutex> lock(hooksMutex());
  hooks().appDeck = parser;
  TallyUtil::debugLog("TallyAnalytics: AppDeckAdParser set");
}
void TallySession::setReEngageAdParser(TallyAdParser* parser) {
  std::lock_guard<std::mutex> lock(hooksMutex());
  hooks().reEngage = parser;
  TallyUtil::debugLog("TallyAnalytics: ReEngageAdParser set");
}

std::mutex& TallySession::getNetworkLock() {
  static auto* lock = new std::mutex();  // never destroyed: detached uploads may outlive main
  return *lock;
}

// Sends without a timeout and without the current session, so the reply is read for ads. The saved
// ad-state callbacks are sent only after the upload has returned or been skipped, and only when at
// least one ad kind is enabled.
void TallySession::sendSessionsToServerForAppRing() {
  const bool appRing = TallyAnalytics::appRingEnabled(), video = TallyAnalytics::videoAdsEnabled(),
             appDeck = TallyAnalytics::appDeckEnabled(), reEngage = TallyAnalytics::reEngageEnabled();
  sendSessionsToServerWithTimeout(false, false, appRing, video, appDeck, reEngage, false);
  if (appRing || video || appDeck || reEngage) sendSavedAdStateCallbacks();
}

// Sends with the short timeout and includes the current session. The background task is stopped
// only after the upload returns or is skipped.
void TallySession::sendSessionsToServerForSessionPause() {
  sendSessionsToServerWithTimeout(true, false, false, false, false, false, true);
  TallyAnalytics::stopBackgroundTask();
}

void TallySession::sendSessionsToServerForEndOfSession() {
  sendSessionsToServerWithTimeout(true, false, false, false, false, false, true, kEndOfSessionUploadSeconds);
}

// Sends the saved sessions only, through the web view and with the short timeout, so the reply is
// never examined.
void TallySession::sendSessionsToServerForAdditionalInfo() {
  sendSessionsToServerWithTimeout(true, true, false, false, false, false, false);
}

// Same as the full overload, with a deadline of 0.
void TallySession::sendSessionsToServerWithTimeout(bool withTimeout, bool useWebView, bool requestAppRingAds,
                                                   bool requestVideoAds, bool requestAppDeckAds,
                                                   bool requestReengageAds, bool sendCurrentSession) {
  sendSessionsToServerWithTimeout(withTimeout, useWebView, requestAppRingAds, requestVideoAds, requestAppDeckAds,
                                  requestReengageAds, sendCurrentSession, 0);
}

void TallySession::sendSessionsToServerWithTimeout(bool withTimeout, bool useWebView, bool requestAppRingAds,
                                                   bool requestVideoAds, bool requestAppDeckAds,
                                                   bool requestReengageAds, bool sendCurrentSession,
                                                   double deadlineSeconds) {
  // Only one upload runs at a time. A caller that finds another upload in progress returns at once
  // instead of waiting, and its sessions go with a later report.
  std::unique_lock<std::mutex> lock(getNetworkLock(), std::try_to_lock);
  if (!lock.owns_lock()) {
    TallyUtil::debugLog("Could not acquire network lock. Skipping");
    return;
  }
  try {
    TallyUtil::debugLog("TallyAnalytics: Sending sessions to server withTimeout[" + std::to_string(withTimeout) + "]");
    // The report's count field holds 65535 records; what does not fit waits for the next report.
    std::vector<platform::Data> saved = savedSessions();
    // The upload keeps its own hold on the current session: the main thread may replace it meanwhile.
    const std::shared_ptr<TallySession> current = currentSession();
    // Leaves one place for the current session. With 70,000 saved sessions and the current one
    // sent, 65,534 saved plus 1 current make 65,535 records.
    const size_t room = sendCurrentSession && current ? 0xFFFE : 0xFFFF;
    if (saved.size() > room) saved.resize(room);
    std::vector<TallySessionItem> items(saved.begin(), saved.end());
    if (sendCurrentSession && current) items.emplace_back(current);

    // One report every few minutes at most: no connection is kept open between them.
    const TallyHeaderFields headers{{"Content-Type", "application/octet-stream"}, {"Connection", "close"}};
    // A reply that is not examined gets the short interval, while an upload that reads ads waits
    // longer.
    const int32_t timeout = withTimeout ? 5 : 20;
    std::optional<TallyHTTPResponse> response;
    // When a stored response location is set, that response is read instead, and nothing is built
    // or posted.
    if (auto stored = TallyAnalytics::savedResponseURL()) {
      response = TallyHTTPResponse::readFromURL(*stored);
    } else {
      const platform::Data body = dataForSessions(items, requestAppRingAds, requestVideoAds, requestAppDeckAds,
                                                  requestReengageAds);
      response = TallyHTTPEater::sendMethodToBodyHeaderFieldsTimeoutIntervalUseWebView(
          "POST", TallyAnalytics::serverURL(), body, headers, timeout, useWebView, deadlineSeconds);
      // A received response is written to disk only while debug logging is on.
      if (response && TallyUtil::isDebugLogEnabled()) response->saveToDisk();
    }
    // Pause and end-of-session reports are not examined: their sessions go again with the next report.
    if (withTimeout || !response) return;
    // On success only the saved sessions that went into this report are removed. Any cut off by
    // the resize stay saved for the next report.
    if (response->isSuccess()) {
      if (current) current->setInternetAvailable(true);
      removeSentSessions(saved);
      setSentSession();
      TallyUtil::debugLog("TallyAnalytics: Sent " + std::to_string(items.size()) + " session(s).");
    } else {
      if (current) current->setInternetAvailable(false);
      TallyUtil::debugLog("TallyAnalytics: Could not connect to server.");
    }
    // The request flags decide whether ads were asked for, but the parsers run by the flags read
    // now. An ad kind disabled during the upload is therefore not parsed.
    const bool anyAds = requestAppRingAds || requestVideoAds || requestAppDeckAds || requestReengageAds;
    if (anyAds && response->isSuccess() && !response->body().empty())
      readReplyBlocks(response->body(), TallyAnalytics::appRingEnabled(), TallyAnalytics::videoAdsEnabled(),
                      TallyAnalytics::appDeckEnabled(), TallyAnalytics::reEngageEnabled());
  } catch (...) {
    // Any throw from building, sending or parsing ends here. The network lock is still released
    // when the unique_lock leaves scope.
    TallyUtil::handleException(std::current_exception());
  }
}

void TallySession::readReplyBlocks(const platform::Data& body, bool appRing, bool video, bool appDeck,
                                   bool reEngage) {
  // The hooks are copied once, so a setter called during parsing has no effect on this reply.
  const TallyAdParserHooks parsers = adParserHooks();
  const size_t total = body.size();
  size_t pos = 0;
  TallyUtil::debugLog("TallyAnalytics: about to invoke Parser(s). bufferLength [" + std::to_string(total) +
                      "] remainingBufferLength [" + std::to_string(total) + "]");
  // Each parser is handed the unread bytes only and answers how many it took;
  // what it answers is held to what it was given.
  auto run = [&](TallyAdParser* parser, const char* what) {
    // The parser starts at the block's tag, which the loop reads but does not skip. An answer
    // larger than what is left is cut down to it, so pos never passes total.
    const size_t consumed = std::min(parser->parseDataBufferLength(body.data() + pos, total - pos), total - pos);
    pos += consumed;
    TallyUtil::debugLog(std::string("TallyAnalytics: ") + what + " ad parser finished. aggregate bytes scanned [" +
                        std::to_string(pos) + "]");
  };
  // A tag needs two bytes, so one trailing byte or an empty remainder ends the loop.
  while (total - pos >= 2) {
    const size_t before = pos;
    const uint16_t tag = readTag(body, pos);
    bool stop = false;
    // A 0x0201 block goes to the AppDeck parser alone. With AppDeck disabled nothing is consumed,
    // and the check at the bottom stops the loop.
    if (tag == 0x0201) {
      if (appDeck) {
        TallyUtil::debugLog("TallyAnalytics: about to invoke AppDeck ad parser");
        if (!parsers.appDeck) {
          TallyUtil::debugLog("TallyAnalytics: AppDeck ad parser is not available.");
          stop = true;
        } else {
          run(parsers.appDeck, "AppDeck");
        }
      }
    } else if (tag == 0x0102) {
      // A 0x0102 block is offered to up to three enabled kinds in this order, each parser taking
      // its bytes after the previous one. A missing parser marks the pass to stop, but the later
      // kinds are still tried. ReEngage logs nothing before it runs.
      struct Step {
        bool on;
        TallyAdParser* parser;
        const char* name;
        bool announce;
      } steps[] = {{appRing, parsers.appRing, "AppRing", true},
                   {video, parsers.video, "Reels", true},
                   {reEngage, parsers.reEngage, "ReEngage", false}};
      for (const auto& step : steps) {
        if (!step.on) continue;
        if (step.announce) TallyUtil::debugLog(std::string("TallyAnalytics: about to invoke ") + step.name + " ad parser");
        if (!step.parser) {
          if (step.announce) TallyUtil::debugLog(std::string("TallyAnalytics: ") + step.name + " ad parser is not available.");
          stop = true;
          continue;
        }
        // A parser that took everything leaves nothing for the ones after it.
        if (total - pos >= 1) run(step.parser, step.name);
      }
    } else {
      TallyUtil::debugLog("TallyAnalytics: unrecognized block tag [" + std::to_string(tag) + "].");
      stop = true;
    }
    TallyUtil::debugLog("TallyAnalytics: buffer length [" + std::to_string(total) + "] remaining buffer length [" +
                        std::to_string(total - pos) + "].");
    // A pass that consumed nothing would read the same block again.
    if (stop || pos == before || total - pos < 1) break;
  }
}
