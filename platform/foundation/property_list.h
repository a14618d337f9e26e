#pragma once
// XML property lists (plist 1.0): reading into platform::Value and writing back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform::plist {

// Parses a document (a <plist> root, or a bare value element). Malformed
// input, DTD entity declarations and unknown entities are refused with
// nullopt and, when `error` is given, a one-line reason.
std::optional<Value> read(std::string_view xml, std::string* error = nullptr);
// Stored documents are small: a larger file is refused unread (the error says it is too large).
inline constexpr size_t kMaxFileBytes = 16u << 20;
std::optional<Value> readFile(const std::filesystem::path& path, std::string* error = nullptr,
                              size_t maxBytes = kMaxFileBytes);

// The XML document, dictionaries in insertion order. nullopt when the value
// holds something a property list cannot: a null, or text that is not valid
// UTF-8 or has control characters XML cannot carry.
std::optional<std::string> write(const Value& v, std::string* error = nullptr);
// Written atomically.
bool writeFile(const std::filesystem::path& path, const Value& v, std::string* error = nullptr);

// Whether write() would accept the value.
bool isPropertyList(const Value& v);

}  // namespace platform::plist
