#pragma once
// Every bound the web view puts on a page, in one place. A page past one of
// them fails (its load, or its scripts stop) with an error naming the bound,
// and one log line says which; the game goes on.

#include <cstddef>

namespace platform::web {

// --- The document ---------------------------------------------------------------
// Elements nested deeper than this are attached at this depth.
inline constexpr int kMaxHtmlDepth = 256;
// Elements and text nodes handed to layout, and their nesting.
inline constexpr int kMaxDomNodes = 20000;
inline constexpr int kMaxDomDepth = kMaxHtmlDepth;
// Bytes of text handed to layout, and the boxes layout would make of it (one
// per word and one per blank between words).
inline constexpr size_t kMaxPageTextBytes = 2u << 20;
inline constexpr size_t kMaxLayoutBoxes = 200000;
// Markup a script may hand the parser at once (innerHTML, document.write).
inline constexpr size_t kMaxFragmentBytes = 4u << 20;

// --- Scripts ----------------------------------------------------------------------
// Defaults of ScriptLimits: the page's CPU reserve, the script heap with
// what the host charges to it (pictures), the reserve's refill, one run of the
// page's own scripts (its document's scripts, event handlers and timers) and
// one run of what the program asks of a page (an SDK's script or event, which
// may call the page's handlers). Both run on the main thread, so one of them
// holds the program's frames that long at most.
inline constexpr double kScriptSeconds = 5;
inline constexpr size_t kScriptHeapBytes = 64u << 20;
inline constexpr double kScriptCpuShare = 0.25;
// A build with address or thread checks runs scripts many times slower (the
// address-checked one unoptimised): the two run caps stretch by this much
// there, so a page that runs whole in a release build does so there too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kCheckedBuildSlowdown = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr double kCheckedBuildSlowdown = 10;
#else
inline constexpr double kCheckedBuildSlowdown = 1;
#endif
#else
inline constexpr double kCheckedBuildSlowdown = 1;
#endif
inline constexpr double kPageScriptRunSeconds = 0.2 * kCheckedBuildSlowdown;
inline constexpr double kProgramScriptRunSeconds = 0.3 * kCheckedBuildSlowdown;
// Timers a page may have waiting at once.
inline constexpr int kMaxPageTimers = 1000;
// A timer set from a timer more than this many levels deep waits at least the
// shorter time (as browsers clamp them), so a chain of timers of no delay
// lets the clock move on.
inline constexpr int kTimerNestingLevels = 5;
inline constexpr double kMinNestedTimerSeconds = 0.004;
// Script time the pages' own runs may take in one turn of the main loop, all
// pages together; past it their timers due wait for the next turn, the
// program's frames going first.
inline constexpr double kPageTimersTurnSeconds = 0.05;
// Navigations a page's scripts may have queued for delivery (command URLs
// among them); past it a navigation is refused.
inline constexpr size_t kMaxPendingNavigations = 100;
// Documents a page loads by itself (reloads, history moves, navigations its
// scripts make) until the program or the player loads another: the first few
// at once, then one each interval (a browser yields between documents), and
// past the bound none.
inline constexpr int kPageNavigationBurst = 3;
inline constexpr double kPageNavigationSeconds = 0.25;
inline constexpr int kMaxPageNavigations = 20;
// Console and error lines a page may log: a burst, refilled at a steady rate;
// each line is cut at a length.
inline constexpr double kPageLogBurst = 100;
inline constexpr double kPageLogLinesPerSecond = 1;
inline constexpr size_t kMaxLogLineBytes = 1000;

// --- What a page fetches ------------------------------------------------------------
// The largest subresource read (script, style sheet, picture), and the
// longest a fetch may take in all.
inline constexpr size_t kMaxSubresourceBytes = 16u << 20;
inline constexpr double kSubresourceDeadlineSeconds = 60;
// Style sheets: the largest one (linked or imported), and how many a
// document may read and their bytes together (each link and @import counts,
// repeats too, so a sheet that imports itself stops there).
inline constexpr size_t kMaxStyleSheetBytes = 1u << 20;
inline constexpr int kMaxPageStyleSheets = 32;
inline constexpr size_t kMaxPageStyleSheetBytes = 2u << 20;
// The largest picture a page may show, in pixels (each takes four bytes).
inline constexpr long long kMaxPagePicturePixels = 2048LL * 2048;
// Glyph pictures kept for text set at fractions (each glyph at each quarter
// pixel it is drawn at); past this many they are dropped and drawn again.
inline constexpr size_t kGlyphMasksKept = 8192;
// A run of such text is gathered into one picture up to this many pixels
// (larger ones are drawn a glyph at a time).
inline constexpr long long kMaxTextRunMaskPixels = 1LL << 20;
// Pictures a page's scripts may ask for (new Image(), img.src) per document.
inline constexpr int kMaxScriptPictures = 256;
// The bytes a document's fetches (scripts, style sheets, pictures, requests)
// may bring in all; past it they fail. Its fetches of scripts, style sheets
// and pictures run a few at a time (as a browser's connections to a host).
inline constexpr size_t kMaxPageFetchBytes = 32u << 20;
inline constexpr int kMaxPageFetchesAtOnce = 6;
// Fetched bodies worked on (pictures decoded) off the main thread at once in
// the process, those waiting for their page included.
inline constexpr int kMaxBodiesPreparedAtOnce = 2;
// XMLHttpRequest: requests in flight per page, the body sent and the answer
// taken, and the longest one may take.
inline constexpr int kMaxPageRequests = 16;
inline constexpr size_t kMaxRequestBodyBytes = 1u << 20;
inline constexpr size_t kMaxResponseBytes = 8u << 20;
inline constexpr double kRequestDeadlineSeconds = 60;

// --- Storage -------------------------------------------------------------------------
// localStorage and sessionStorage: bytes per origin (keys and values as
// UTF-8, and a charge per item for what keeping it costs), and origins kept
// (the least recently written store goes first).
inline constexpr size_t kMaxStorageBytes = 5u << 20;
inline constexpr size_t kStorageItemBytes = 64;
inline constexpr size_t kMaxStorageOrigins = 64;
// A stored file larger than this is not read.
inline constexpr size_t kMaxStorageFileBytes = kMaxStorageBytes + (1u << 20);
// Seconds a change waits before it is written (writes in between are merged).
inline constexpr double kStorageWriteDelaySeconds = 1;

}  // namespace platform::web
