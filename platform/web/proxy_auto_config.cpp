/*
 * Answers which proxies to use for a URL by running a PAC script in a fresh ScriptContext. A
 * native dnsResolve is installed as a global, the JavaScript helpers are evaluated, then the
 * script. FindProxyForURL is then called with the URL and host passed in as globals. The answer
 * string is parsed by parseProxyList into ProxyEntry values. A failure at any step returns its
 * message in error, with no proxies.
 */
#include "platform/web/proxy_auto_config.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "duktape.h"
#include "platform/net/url.h"
#include "platform/net/url_loader.h"

namespace platform::web {
namespace {

// The helpers every PAC script may call (the names scripts expect).
constexpr const char* kHelpers = R"JS(
function isPlainHostName(h) { return String(h).indexOf('.') < 0; }
function dnsDomainIs(h, d) { h = String(h); d = String(d);
  return h.length >= d.length && h.substring(h.length - d.length) == d; }
function localHostOrDomainIs(h, hd) { h = String(h); hd = String(hd);
  return h == hd || (h.indexOf('.') < 0 && hd.lastIndexOf(h + '.', 0) == 0); }
function dnsDomainLevels(h) { return String(h).split('.').length - 1; }
function shExpMatch(s, p) { p = String(p); var r = '^';
  for (var i = 0; i < p.length; i++) { var c = p.charAt(i);
    if (c == '*') r += '.*'; else if (c == '?') r += '.';
    else r += c.replace(/[\\^$.|+()\[\]{}\/]/g, '\\$&'); }
  return new RegExp(r + '$').test(String(s)); }
function isResolvable(h) { return dnsResolve(h) !== null; }
function myIpAddress() { return '127.0.0.1'; }
function __ipv4(a) { var p = String(a).split('.'); if (p.length != 4) return null; var n = 0;
  for (var i = 0; i < 4; i++) { if (!/^[0-9]{1,3}$/.test(p[i])) return null; var v = parseInt(p[i], 10);
    if (v > 255) return null; n = n * 256 + v; } return n; }
function isInNet(h, pat, mask) { var a = __ipv4(h);
  if (a === null) { var r = dnsResolve(h); if (r === null) return false; a = __ipv4(r); }
  var p = __ipv4(pat), m = __ipv4(mask); if (a === null || p === null || m === null) return false;
  return ((a & m) >>> 0) === ((p & m) >>> 0); }
var __days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
function __gmt(args) { return args.length > 0 && args[args.length - 1] == 'GMT'; }
function weekdayRange() { var gmt = __gmt(arguments); var n = arguments.length - (gmt ? 1 : 0);
  var d = new Date(); var today = gmt ? d.getUTCDay() : d.getDay();
  var a = __days.indexOf(String(arguments[0])); if (a < 0) return false;
  if (n < 2) return today == a; var b = __days.indexOf(String(arguments[1])); if (b < 0) return false;
  return a <= b ? (today >= a && today <= b) : (today >= a || today <= b); }
function timeRange() { var gmt = __gmt(arguments); var n = arguments.length - (gmt ? 1 : 0);
  var d = new Date(); var h = gmt ? d.getUTCHours() : d.getHours(), m = gmt ? d.getUTCMinutes() : d.getMinutes(),
  s = gmt ? d.getUTCSeconds() : d.getSeconds(); var a = arguments;
  if (n == 1) return h == a[0];
  if (n == 2) return a[0] <= a[1] ? (h >= a[0] && h < a[1]) : (h >= a[0] || h < a[1]);
  var now = n == 4 ? h * 60 + m : h * 3600 + m * 60 + s;
  var from = n == 4 ? a[0] * 60 + a[1] : a[0] * 3600 + a[1] * 60 + a[2];
  var to = n == 4 ? a[2] * 60 + a[3] : a[3] * 3600 + a[4] * 60 + a[5];
  return from <= to ? (now >= from && now <= to) : (now >= from || now <= to); }
var __months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function __dateField(v) { var m = __months.indexOf(String(v)); if (m >= 0) return {k: 'M', v: m};
  if (!/^[0-9]+$/.test(String(v))) return null; var n = Number(v);
  if (n >= 1 && n <= 31) return {k: 'D', v: n}; if (n >= 1000) return {k: 'Y', v: n}; return null; }
function dateRange() { var gmt = __gmt(arguments); var n = arguments.length - (gmt ? 1 : 0);
  if (n < 1 || n > 6 || (n > 1 && n % 2)) return false;
  var f = [], i; for (i = 0; i < n; i++) { var x = __dateField(arguments[i]); if (!x) return false; f.push(x); }
  var half = n == 1 ? 1 : n / 2, a = f.slice(0, half), b = n == 1 ? a : f.slice(half), kinds = '';
  for (i = 0; i < half; i++) { if (a[i].k != b[i].k) return false; kinds += a[i].k; }
  if (['D', 'M', 'Y', 'DM', 'MY', 'DMY'].indexOf(kinds) < 0) return false;
  var d = new Date();
  var now = [{k: 'Y', v: gmt ? d.getUTCFullYear() : d.getFullYear()}, {k: 'M', v: gmt ? d.getUTCMonth() : d.getMonth()},
             {k: 'D', v: gmt ? d.getUTCDate() : d.getDate()}];
  function key(p) { var y = 0, m = 0, dd = 0; for (var j = 0; j < p.length; j++) {
      if (kinds.indexOf(p[j].k) < 0) continue;
      if (p[j].k == 'Y') y = p[j].v; else if (p[j].k == 'M') m = p[j].v; else dd = p[j].v; }
    return (y * 12 + m) * 32 + dd; }
  var from = key(a), to = key(b), t = key(now);
  if (from <= to) return t >= from && t <= to;
  return kinds.indexOf('Y') < 0 && (t >= from || t <= to); }
)JS";

// dnsResolve(host): the first IPv4 address of the host, or null. With the
// network off no name server is asked: only a written address resolves.
duk_ret_t dnsResolve(duk_context* ctx) {
  // Any argument is coerced to text, so a non-string host is looked up by its string form.
  const char* host = duk_safe_to_string(ctx, 0);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  if (platform::net::isNetworkDisabled()) hints.ai_flags = AI_NUMERICHOST;
  addrinfo* res = nullptr;
  // A failed lookup pushes null, which isResolvable and isInNet read as unresolvable.
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
    duk_push_null(ctx);
    return 1;
  }
  char text[INET_ADDRSTRLEN] = {};
  // Only the first result is used. The AF_INET hint makes the sockaddr_in cast fit.
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(res);
  duk_push_string(ctx, text);
  return 1;
}

// An empty or all-blank string gives "".
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

std::vector<ProxyEntry> parseProxyList(const std::string& text) {
  std::vector<ProxyEntry> out;
  size_t start = 0;
  // The loop runs while start <= size so the last item is read even without a ';'. "DIRECT;"
  // leaves an empty trailing item, which is skipped.
  while (start <= text.size()) {
    size_t semi = text.find(';', start);
    if (semi == std::string::npos) semi = text.size();
    const std::string item = trim(text.substr(start, semi - start));
    start = semi + 1;
    if (item.empty()) continue;
    // The kind is the first word, upper-cased, so "proxy a:80" is read like "PROXY a:80".
    const size_t space = item.find_first_of(" \t");
    std::string kind = item.substr(0, space);
    for (auto& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ProxyEntry e;
    // Anything after DIRECT is ignored; the entry keeps the defaults: Direct, empty host, port 0.
    if (kind == "DIRECT") {
      out.push_back(e);
      continue;
    }
    // PROXY and HTTP map to one type, and the SOCKS variants are not told apart.
    if (kind == "PROXY" || kind == "HTTP")
      e.type = ProxyEntry::Type::HTTP;
    else if (kind == "HTTPS")
      e.type = ProxyEntry::Type::HTTPS;
    else if (kind == "SOCKS" || kind == "SOCKS4" || kind == "SOCKS5")
      e.type = ProxyEntry::Type::SOCKS;
    else
      continue;
    // A proxy kind with no address after it is skipped.
    if (space == std::string::npos) continue;
    const std::string where = trim(item.substr(space));
    // The last colon splits host from port, so "[::1]:8080" gives host "[::1]" and port 8080. A
    // colon at 0 means an empty host, which is skipped.
    const size_t colon = where.rfind(':');
    if (colon == std::string::npos || colon == 0) continue;
    e.host = where.substr(0, colon);
    const std::string port = where.substr(colon + 1);
    // At most five digits reach stoi, so it cannot overflow. "99999" passes this check and is then
    // rejected by the range test, as is "0".
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) continue;
    e.port = std::stoi(port);
    if (e.port < 1 || e.port > 65535) continue;
    out.push_back(e);
  }
  return out;
}

ProxyAutoConfigResult runProxyAutoConfig(const std::string& script, const std::string& url, ScriptLimits limits) {
  ProxyAutoConfigResult result;
  // No owner is set, so ownerOf gives null for this heap.
  ScriptContext context(limits, nullptr);
  duk_context* ctx = context.duk();
  if (!ctx) {
    result.error = "no script heap";
    return result;
  }
  duk_push_c_function(ctx, dnsResolve, 1);
  duk_put_global_string(ctx, "dnsResolve");
  // Evaluated before the script, so any function the script defines with a helper's name replaces
  // that helper.
  auto helpers = context.evaluate(kHelpers, "pac-helpers");
  if (helpers.outcome != ScriptContext::Outcome::Ok) {
    result.error = helpers.message;
    return result;
  }
  auto loaded = context.evaluate(script, "proxy.pac");
  if (loaded.outcome != ScriptContext::Outcome::Ok) {
    result.error = loaded.message;
    return result;
  }
  // The two arguments go in as globals: no text of ours is pasted into code.
  const std::string host = platform::net::splitURL(url) ? platform::net::splitURL(url)->host : "";
  duk_push_lstring(ctx, url.data(), url.size());
  duk_put_global_string(ctx, "__pacURL");
  duk_push_lstring(ctx, host.data(), host.size());
  duk_put_global_string(ctx, "__pacHost");
  // When the script defines no FindProxyForURL, the value is undefined. Its text is then empty,
  // which gives no proxies and no error.
  auto answer = context.evaluate(
      "typeof FindProxyForURL == 'function' ? String(FindProxyForURL(__pacURL, __pacHost)) : undefined", "call");
  if (answer.outcome != ScriptContext::Outcome::Ok) {
    result.error = answer.message;
    return result;
  }
  // An unreadable answer also gives an empty list without an error.
  result.proxies = parseProxyList(answer.value);
  return result;
}

}  // namespace platform::web
