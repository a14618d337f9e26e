/*
 * Tests NotificationCenter delivery. An observer matches on name, where an empty name matches
 * every name, and optionally on sender. Observers run on the posting thread in the order they were
 * added, and while a post runs they may post again or add and remove observers. Removal by token,
 * by owner and by owner plus name is covered.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

TEST(NotificationCenter, DeliversByNameAndSenderInOrder) {
  NotificationCenter c;
  int senderA = 0, senderB = 0;
  std::vector<std::string> log;
  // A missing userInfo key reads as an empty string, so the post without userInfo logs "any:".
  c.addObserver("Ping", nullptr, [&](const Notification& n) { log.push_back("any:" + n.userInfo["k"].asString()); });
  c.addObserver("Ping", &senderA, [&](const Notification&) { log.push_back("fromA"); });
  c.addObserver("", nullptr, [&](const Notification& n) { log.push_back("all:" + n.name); });
  c.addObserver("Other", nullptr, [&](const Notification&) { log.push_back("other"); });
  c.post("Ping", &senderA, Value(Dictionary{{"k", Value("v")}}));
  c.post("Ping", &senderB);
  // The observer tied to senderA is skipped for senderB's post.
  EXPECT_EQ((std::vector<std::string>{"any:v", "fromA", "all:Ping", "any:", "all:Ping"}), log);
  // Private centres are separate from each other and from the default one.
  NotificationCenter::defaultCenter().post("Ping", &senderA);
  EXPECT_EQ(5u, log.size());
}

TEST(NotificationCenter, RemovalDuringDeliveryIsHonoured) {
  NotificationCenter c;
  std::vector<int> calls;
  NotificationCenter::Token second = 0, self = 0;
  int owner = 0;
  c.addObserver("N", nullptr, [&](const Notification&) {
    calls.push_back(1);
    c.removeObserver(second);  // a later observer goes before its turn
  });
  // Both tokens are captured by reference and filled in before the first post runs.
  second = c.addObserver("N", nullptr, [&](const Notification&) { calls.push_back(2); });
  self = c.addObserver("N", nullptr, [&](const Notification&) {
    calls.push_back(3);
    c.removeObserver(self);  // removes itself while running
    c.addObserver("N", nullptr, [&](const Notification&) { calls.push_back(5); }, &owner);
  });
  c.addObserver("N", nullptr, [&](const Notification&) { calls.push_back(4); }, &owner);
  c.post("N");
  EXPECT_EQ((std::vector<int>{1, 3, 4}), calls);  // the one added during delivery waits
  calls.clear();
  c.post("N");
  // The observer added during the first post runs now, after the one that was added before it.
  EXPECT_EQ((std::vector<int>{1, 4, 5}), calls);
  // Removing by owner drops every observer registered with &owner.
  c.removeObserver(&owner);
  calls.clear();
  c.post("N");
  EXPECT_EQ((std::vector<int>{1}), calls);
  EXPECT_EQ(1u, c.observerCount());
}

TEST(NotificationCenter, ObserversMayPostAndOwnersRemoveSelectively) {
  NotificationCenter c;
  int owner = 0;
  std::vector<std::string> log;
  c.addObserver("A", nullptr, [&](const Notification&) {
    log.push_back("A");
    // The nested post is delivered at once, inside the A observer.
    c.post("B");
  }, &owner);
  c.addObserver("B", nullptr, [&](const Notification&) { log.push_back("B"); }, &owner);
  c.post("A");
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), log);
  // With a name given, only this owner's observers for B are removed.
  c.removeObserver(&owner, "B");
  log.clear();
  c.post("A");
  EXPECT_EQ((std::vector<std::string>{"A"}), log);
}

TEST(NotificationCenter, PostsFromSeveralThreadsRunOnThePostingThread) {
  NotificationCenter c;
  std::atomic<int> count{0};
  std::atomic<bool> wrongThread{false};
  c.addObserver(kApplicationDidReceiveMemoryWarningNotification, nullptr, [&](const Notification& n) {
    // Each thread tags its posts with a hash of its own id, cut to 16 bits. The observer
    // recomputes the tag on the thread it runs on, so a mismatch means it ran on another thread.
    if (n.userInfo.asInt() != static_cast<int64_t>(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0xFFFF))
      wrongThread = true;
    ++count;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      auto tag = static_cast<long long>(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0xFFFF);
      for (int i = 0; i < 100; ++i) c.post(kApplicationDidReceiveMemoryWarningNotification, nullptr, Value(tag));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(400, count);
  EXPECT_FALSE(wrongThread);
}
