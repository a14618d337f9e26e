#pragma once
// Work done ahead on helper threads: results a later call will want, made
// while the calling thread is busy with something else (a program's launch
// decodes its pictures while the GL driver loads). The later call takes its
// result by key: it waits for one being made, and does the work itself for
// one not yet started or never asked for, so asking ahead never changes what
// a caller gets, only when the work is done.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

template <class T>
class Prefetch {
 public:
  using Work = std::function<T()>;

  // At most `maxAhead` results made and not yet taken (0: no limit): the
  // helpers wait rather than hold more memory than the caller will soon use.
  explicit Prefetch(size_t maxAhead = 0) : maxAhead_(maxAhead) {}
  ~Prefetch() { drop(); }
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // Queues each job (a key already queued or made is skipped) and starts
  // helper threads until `threads` run. They stay, waiting for more jobs,
  // until drop(): a program can start them early and give them jobs later
  // (a thread cannot be started while another thread loads a library).
  void start(std::vector<std::pair<std::string, Work>> jobs, int threads) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, work] : jobs) {
      if (!work || entries_.count(key)) continue;
      entries_[key];
      queue_.emplace_back(key, std::move(work));
    }
    while (static_cast<int>(workers_.size()) < threads) workers_.emplace_back([this] { run(); });
    queued_.notify_all();
  }

  // The result made for `key`, handed out once. Empty when it was never asked
  // for, already taken, or not started yet (then it is not made at all: the
  // caller's own work is quicker than waiting behind the queue).
  std::optional<T> take(const std::string& key) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (!it->second.started) {
      for (auto q = queue_.begin(); q != queue_.end(); ++q) {
        if (q->first == key) {
          queue_.erase(q);
          break;
        }
      }
      entries_.erase(it);
      return std::nullopt;
    }
    // Looked up afresh each time: a drop() or a failed job removes the entry.
    done_.wait(lock, [&] {
      auto e = entries_.find(key);
      return e == entries_.end() || e->second.value.has_value();
    });
    it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    std::optional<T> result = std::move(it->second.value);
    entries_.erase(it);
    --ready_;
    queued_.notify_all();
    return result;
  }

  // Work neither started nor taken is forgotten, what is being made is
  // waited for, and the helper threads end; everything not taken is freed.
  void drop() {
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.clear();
      stopping_ = true;
      workers.swap(workers_);
    }
    queued_.notify_all();
    for (std::thread& t : workers) t.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    entries_.clear();
    ready_ = 0;
    done_.notify_all();
  }

  // Keys queued or made and not yet taken.
  size_t pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    bool started = false;
    std::optional<T> value;
  };

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      queued_.wait(lock, [&] { return stopping_ || (!queue_.empty() && (maxAhead_ == 0 || ready_ < maxAhead_)); });
      if (stopping_) return;
      auto [key, work] = std::move(queue_.front());
      queue_.pop_front();
      if (auto it = entries_.find(key); it != entries_.end()) it->second.started = true;
      lock.unlock();
      std::optional<T> value;
      try {
        value.emplace(work());
      } catch (...) {
        // The caller does the work itself and meets the failure there.
      }
      lock.lock();
      if (auto it = entries_.find(key); it != entries_.end()) {
        if (value) {
          it->second.value = std::move(value);
          ++ready_;
        } else {
          entries_.erase(it);
        }
      }
      done_.notify_all();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable done_;    // a job finished
  std::condition_variable queued_;  // a job queued, or drop()
  std::map<std::string, Entry> entries_;
  std::deque<std::pair<std::string, Work>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  const size_t maxAhead_;
  size_t ready_ = 0;  // results made and not taken
};

}  // namespace platform
