#pragma once
// Which ad web view shows which page: the MRAID interceptor finds the ad a
// request comes from by its referer. Written on the main thread; the kind of
// ad under a URL is also read on the URL loading thread, so entries are kept
// under a lock and the view itself is only handed out on the main thread.

#include <memory>
#include <optional>
#include <string>

class KiteWebView;

// What a page's "mraid.js" is answered with.
enum class KiteMRAIDKind { banner, interstitial, expandedBanner };

class KiteAdURLStash {
 public:
  KiteAdURLStash() = delete;

  // The key a page URL is kept under: without an explicit port the host gets
  // ":80" and a final "/" goes, so "http://a/" and "http://a" meet.
  static std::optional<std::string> canonicalURLForURL(const std::optional<std::string>& url);

  static void addForView(const std::optional<std::string>& url, KiteWebView* view);
  static void remove(const std::optional<std::string>& url);
  // Main thread only.
  static KiteWebView* viewForURL(const std::optional<std::string>& url);
  // Any thread: whether a view is kept under `url`, and what it shows.
  static std::optional<KiteMRAIDKind> kindForURL(const std::optional<std::string>& url);
  // The view tells what it now shows (its delegate changed).
  static void setKindForView(const KiteWebView* view, KiteMRAIDKind kind);

  // The view goes: its entries and kind with it.
  static void removeView(const KiteWebView* view);

  static void resetForTesting();
};
