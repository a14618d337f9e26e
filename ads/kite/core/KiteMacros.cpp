/*
 * Wraps a fresh default KiteJSONCodec for each read or write of JSON text whose top level is a
 * dictionary or an array. It also sends developer log lines through an optional checker before
 * writing them to standard error. The checker sits in a function-local static with its own mutex.
 * pubLog copies it under the lock and calls the copy after the lock is released, so a checker may
 * call setLogChecker itself. An instance reset, registered at static initialization, clears the
 * checker.
 */
#include "ads/kite/core/KiteMacros.h"

#include <cstdio>
#include <mutex>

#include "ads/kite/core/KiteJSONCodec.h"
#include "platform/foundation/instances.h"

namespace {

std::optional<std::string> jsonify(const platform::Value& v) {
  KiteJSONCodec codec;
  platform::Error error;
  // The error is dropped, so a failed write gives "" while nil input gives nullopt; callers can
  // tell the two apart.
  return codec.stringWithObjectError(v, &error).value_or("");
}

std::optional<platform::Value> read(const std::optional<std::string>& text) {
  KiteJSONCodec codec;
  platform::Error error;
  // Scalars are not allowed here, so top-level text like "5" fails and reads as nullopt.
  return codec.objectWithStringError(text, &error);
}

std::mutex& checkerMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& logChecker() {
  static std::function<void(const std::string&)> checker;
  return checker;
}

const bool kLogCheckerResetRegistered = platform::registerInstanceReset([] { KiteMacros::setLogChecker(nullptr); });

}  // namespace

std::optional<std::string> KiteMacros::jsonifyDictionary(const std::optional<platform::Dictionary>& dictionary) {
  if (!dictionary) return std::nullopt;
  return jsonify(platform::Value(*dictionary));
}

std::optional<std::string> KiteMacros::jsonifyArray(const std::optional<platform::Array>& array) {
  if (!array) return std::nullopt;
  return jsonify(platform::Value(*array));
}

std::optional<platform::Dictionary> KiteMacros::readJsonIntoDictionary(const std::optional<std::string>& text) {
  auto v = read(text);
  // A parse that fails, or one that gives the other container type, both return nullopt.
  if (!v || !v->isDictionary()) return std::nullopt;
  return v->dictionary();
}

std::optional<platform::Array> KiteMacros::readJsonIntoArray(const std::optional<std::string>& text) {
  auto v = read(text);
  if (!v || !v->isArray()) return std::nullopt;
  return v->array();
}

void KiteMacros::pubLog(const std::string& text) {
  (void)kLogCheckerResetRegistered;
  std::function<void(const std::string&)> checker;
  {
    std::lock_guard<std::mutex> lock(checkerMutex());
    // The lock is held only for the copy, so a checker that takes long or re-enters does not block
    // other threads' log calls.
    checker = logChecker();
  }
  // The checker sees the text before it is printed.
  if (checker) checker(text);
  std::fprintf(stderr, "<Kite> %s\n", text.c_str());
}

void KiteMacros::setLogChecker(std::function<void(const std::string&)> checker) {
  std::lock_guard<std::mutex> lock(checkerMutex());
  logChecker() = std::move(checker);
}
