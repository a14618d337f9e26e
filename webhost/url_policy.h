#pragma once
// Which URLs a page shown by an SDK may load, which leave the game for the
// platform's opener, and which are the host's own bridge: one place for the
// web, store, mail/tel/sms and bridge schemes. Schemes compare without case.

#include <string>
#include <vector>

namespace webhost {

// http or https.
bool isWebURL(const std::string& url);
// The store's schemes: itms, itms-apps, itms-books.
bool isStoreURL(const std::string& url);
// mailto, tel or sms: they would write mail, dial or text.
bool isContactURL(const std::string& url);
// Not empty, and no white space, control or non-ASCII bytes: an address the
// platform's URL type would take.
bool isWellFormedURLString(const std::string& url);

// Where a navigation goes.
enum class UrlRoute {
  Load,      // the web view follows it
  Bridge,    // one of the host's command schemes: read, never loaded
  Store,     // leaves for the store
  Contact,   // mail, call or text
  Refused,   // anything else
};

class UrlPolicy {
 public:
  // The command schemes the page's host answers itself ("JSBridge", ...).
  void addBridgeScheme(std::string scheme);
  bool isBridgeURL(const std::string& url) const;
  // Whether "about:" pages load (the blank page always does).
  void setLoadsAboutPages(bool loads) { aboutPages_ = loads; }

  UrlRoute route(const std::string& url) const;

 private:
  std::vector<std::string> bridgeSchemes_;
  bool aboutPages_ = false;
};

}  // namespace webhost
