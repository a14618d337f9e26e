/*
 * Keeps observers in registration order, each behind a shared_ptr so a post can copy the matching
 * ones under the mutex and call them after releasing it. Removal both erases an observer from the
 * list and sets its removed flag, which the delivery loop rechecks under the lock before each
 * call.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* c = new NotificationCenter();  // never destroyed: observers may post at exit
  return *c;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* sender, Callback callback,
                                                          const void* owner) {
  std::lock_guard<std::mutex> lock(mu_);
  // Tokens count up from 1 under the lock, so two observers do not share one.
  Token t = next_++;
  observers_.push_back(std::make_shared<Observer>(Observer{t, std::move(name), sender, owner, std::move(callback)}));
  return t;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::remove_if(observers_.begin(), observers_.end(), [&](const std::shared_ptr<Observer>& o) {
    if (o->token != token) return false;
    o->removed = true;
    return true;
  });
  observers_.erase(it, observers_.end());
}

void NotificationCenter::removeObserver(const void* owner) {
  // A null owner would match every observer registered without one, so it removes nothing.
  if (!owner) return;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::remove_if(observers_.begin(), observers_.end(), [&](const std::shared_ptr<Observer>& o) {
    if (o->owner != owner) return false;
    o->removed = true;
    return true;
  });
  observers_.erase(it, observers_.end());
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name, const void* sender) {
  if (!owner) return;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::remove_if(observers_.begin(), observers_.end(), [&](const std::shared_ptr<Observer>& o) {
    // An observer registered for all names (empty name) is removed only when name is empty too.
    if (o->owner != owner || o->name != name || (sender && o->sender != sender)) return false;
    o->removed = true;
    return true;
  });
  observers_.erase(it, observers_.end());
}

void NotificationCenter::post(const std::string& name, const void* sender, Value userInfo) {
  post(Notification{name, sender, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& n) {
  std::vector<std::shared_ptr<Observer>> matching;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& o : observers_)
      if ((o->name.empty() || o->name == n.name) && (!o->sender || o->sender == n.sender)) matching.push_back(o);
  }
  // Called without the lock so observers may post, add and remove freely.
  for (const auto& o : matching) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The shared_ptr keeps a removed observer alive until this loop ends; the flag keeps it from
      // being called.
      if (o->removed) continue;
    }
    if (o->callback) o->callback(n);
  }
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return observers_.size();
}

}  // namespace platform
