#pragma once
// The one JSON line a peer writes to its RequestLog for each request.

#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
}

namespace peers {

// What a peer checked about a request, in the order checked: a name and its
// verdict ("ok", "missing", "bad signature", ...).
using Checks = std::vector<std::pair<std::string, std::string>>;

// {"peer":..,"method":..,"path":..,"query":..,"headers":{..},"bodySize":N,"checks":{..}}
std::string requestLine(const std::string& peer, const httplib::Request& request, const Checks& checks);

// `text` as a JSON string literal, quotes included (invalid UTF-8 bytes become U+FFFD).
std::string jsonString(const std::string& text);

}  // namespace peers
