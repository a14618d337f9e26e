/*
 * Implements RunLoop and Timer. Each LoopImpl keeps three queues under one mutex: a deque of
 * posted tasks, a deque of end-of-turn tasks, and a map of timers ordered by due time and then by
 * a sequence number. runOnce drains them in that order. Timers and delayed calls are the same
 * TimerImpl, which holds its loop only weakly and forwards invalidate, setFireIn and fireTime to
 * it. Every change a sleeping thread must notice bumps wakeCount_ and notifies cv_. The main loop
 * lives in a MainState that is never destroyed; other threads get a thread_local loop that is
 * emptied when the thread exits.
 */
#include "platform/runloop/run_loop.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "platform/runloop/clock.h"

namespace platform {

namespace {

// The end time that run() passes to runUntil. waitUntil treats a non-finite target as having no
// timer to jump to.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A repeating timer needs some interval or it would fire forever in one turn.
constexpr double kMinRepeatInterval = 0.0001;
// Longest single real-time wait; keeps the duration conversions in range.
constexpr double kMaxRealWait = 3600.0;

// Loop timestamps come from whichever clock is installed at the moment of the call, so timers
// already in a map keep due times measured on the clock that was current when they were keyed.
double now() { return Clock::shared().monotonicSeconds(); }

// NaN and negative delays become 0, making such a timer due on the next turn that starts after it.
// +infinity passes through unchanged.
double sanitizeDelay(double seconds) { return (std::isnan(seconds) || seconds < 0) ? 0 : seconds; }

// Keeps user code from throwing into the loop: anything thrown, including non-std values such as
// an int, is reported on stderr with `what` naming the kind of callback, and the caller carries on
// as if fn had returned.
void runGuarded(const char* what, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[runloop] exception escaped a %s: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "[runloop] unknown exception escaped a %s\n", what);
  }
}

// Ordering key of the timer map: earlier due first, then lower seq (scheduled first). seq comes
// from a counter that never repeats, so no two keys compare equal and a timer can be erased by its
// key alone.
struct TimerKey {
  double due;
  uint64_t seq;
  bool operator<(const TimerKey& o) const { return due < o.due || (due == o.due && seq < o.seq); }
};

class LoopImpl;

// The object behind both timers and delayed calls; delayedCall_ marks the latter, with target_ as
// the cancel key. The loop's map owns it through shared_ptr while it is scheduled. It holds the
// loop only weakly, so a timer a caller keeps does not keep a worker's loop alive.
class TimerImpl final : public Timer, public std::enable_shared_from_this<TimerImpl> {
 public:
  TimerImpl(std::weak_ptr<LoopImpl> loop, double interval, bool repeats, const void* target, bool delayedCall,
            std::function<void(Timer&)> fire)
      : loop_(std::move(loop)),
        interval_(interval),
        repeats_(repeats),
        target_(target),
        delayedCall_(delayedCall),
        fire_(std::move(fire)) {}

  void invalidate() override;
  bool isValid() const override { return valid_.load(); }
  double interval() const override { return interval_; }
  void setFireIn(double seconds) override;
  double fireTime() const override;

 private:
  friend class LoopImpl;
  std::weak_ptr<LoopImpl> loop_;
  const double interval_;
  const bool repeats_;
  const void* const target_;
  const bool delayedCall_;
  // Atomic so isValid() can read it without the loop mutex.
  std::atomic<bool> valid_{true};
  // Guarded by the loop's mutex.
  std::function<void(Timer&)> fire_;
  // While inMap_ is set, this is exactly the key the map holds the timer under, so it is changed
  // only after erasing.
  TimerKey key_{0, 0};
  bool inMap_ = false;
  // Set while fire_ runs outside the lock. A setFireIn during that time only records the new key
  // and sets rescheduled_; runOnce reinserts the timer once the callback returns.
  bool firing_ = false;
  bool rescheduled_ = false;
};

struct PostItem {
  RunLoop::Task task;
  // Set once the task has run; dropping it unrun releases the waiter too.
  std::shared_ptr<std::promise<void>> done;
};

// The only RunLoop implementation here. Every field is guarded by mutex_ except owner_. User
// callbacks are always invoked with the mutex released, so they may post, schedule or cancel on
// the same loop.
class LoopImpl final : public RunLoop, public std::enable_shared_from_this<LoopImpl> {
 public:
  explicit LoopImpl(std::thread::id owner) : owner_(owner) {}
  // When the last shared owner lets go, reset() drops unrun posts, which releases their waiters.
  ~LoopImpl() override { reset(); }

  void setOwner(std::thread::id id) { owner_.store(id); }

  // owner_ is atomic because ensureMain and resetMainForTesting may set the main loop's owner
  // while other threads ask.
  bool isCurrent() const override { return owner_.load() == std::this_thread::get_id(); }

  std::shared_ptr<Timer> scheduleTimer(double seconds, bool repeats, std::function<void(Timer&)> fire) override {
    double delay = sanitizeDelay(seconds);
    // A repeater waits a full interval before its first firing: scheduleTimer(0, true) is first
    // due after 0.0001 s, while a one-shot scheduleTimer(0) is due at once.
    double interval = repeats ? std::max(delay, kMinRepeatInterval) : delay;
    auto t = std::make_shared<TimerImpl>(weak_from_this(), interval, repeats, nullptr, false, std::move(fire));
    add(t, repeats ? interval : delay);
    return t;
  }

  // No handle is returned, so such a call can only be cancelled through its target or by reset.
  // The target pointer is compared, never dereferenced.
  void performAfterDelay(const void* target, double seconds, Task task) override {
    auto t = std::make_shared<TimerImpl>(weak_from_this(), sanitizeDelay(seconds), false, target, true,
                                         [task = std::move(task)](Timer&) { task(); });
    add(t, sanitizeDelay(seconds));
  }

  void cancelPreviousPerformRequests(const void* target) override {
    // Removed callbacks are moved here and destroyed only after the lock is released, so a
    // captured object's destructor may call back into the loop.
    std::vector<std::function<void(Timer&)>> graveyard;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = timers_.begin(); it != timers_.end();) {
        TimerImpl& t = *it->second;
        // Only delayed calls match, so scheduleTimer timers (whose target_ is null) survive even
        // cancelPreviousPerformRequests(nullptr). A delayed call that is firing right now is out
        // of the map and is not touched.
        if (t.delayedCall_ && t.target_ == target) {
          t.valid_ = false;
          t.inMap_ = false;
          graveyard.push_back(std::move(t.fire_));
          it = timers_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  void post(Task task, bool wait) override {
    auto keepAlive = weak_from_this().lock();  // a worker's loop may end with its thread meanwhile
    // A waiting post from the loop's own thread runs inline, because queuing it and then blocking
    // would wait for a turn this thread can never run.
    if (wait && isCurrent()) {
      runGuarded("posted task", task);
      return;
    }
    PostItem item{std::move(task), wait ? std::make_shared<std::promise<void>>() : nullptr};
    std::future<void> future;
    // The future is taken before queuing, since once queued the loop may run or drop the item at
    // any moment.
    if (wait) future = item.done->get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posts_.push_back(std::move(item));
      ++wakeCount_;
    }
    cv_.notify_all();
    keepAlive.reset();  // a loop that ends unrun releases us below
    // Returns when the loop calls set_value, or when the promise is destroyed unfulfilled because
    // reset() dropped the item; wait() throws in neither case.
    if (wait) future.wait();
  }

  // runOnce drains endOfTurn_ until it is empty after the timers, so a task added by a timer or by
  // another end-of-turn task still runs in the current turn.
  void postAtEndOfTurn(Task task) override {
    auto keepAlive = weak_from_this().lock();  // a worker's loop may end with its thread meanwhile
    {
      std::lock_guard<std::mutex> lock(mutex_);
      endOfTurn_.push_back(std::move(task));
      ++wakeCount_;
    }
    cv_.notify_all();
  }

  // Posts are taken as one batch by swapping the deque, so posts added while the batch runs wait
  // for the next turn. turnSeq snapshots seq_ at the start: anything keyed later, whether newly
  // scheduled, rescheduled or re-armed, is skipped this turn.
  bool runOnce() override {
    bool ran = false;
    std::deque<PostItem> batch;
    uint64_t turnSeq;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch.swap(posts_);
      turnSeq = seq_;
    }
    for (auto& item : batch) {
      runGuarded("posted task", item.task);
      // The task's captures are released before the waiting thread is let go.
      item.task = nullptr;
      if (item.done) item.done->set_value();
      ran = true;
    }
    batch.clear();

    // Due-ness is judged against one time read at the start of this phase, so a slow callback
    // cannot make further timers due within this turn.
    const double turnNow = now();
    for (;;) {
      std::shared_ptr<TimerImpl> t;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Due timers in order; ones scheduled during this turn wait for the next.
        for (auto it = timers_.begin(); it != timers_.end() && it->first.due <= turnNow; ++it) {
          if (it->first.seq < turnSeq) {
            t = it->second;
            timers_.erase(it);
            // The timer leaves the map while it fires. An invalidate or cancel from inside the
            // callback then has nothing to erase, and firing_ tells invalidateTimer not to clear
            // the fire_ that is still running.
            t->inMap_ = false;
            t->firing_ = true;
            break;
          }
        }
      }
      if (!t) break;
      ran = true;
      runGuarded("timer", [&] { t->fire_(*t); });
      // Holds a spent callback so it is destroyed after this lock is released.
      std::function<void(Timer&)> graveyard;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        t->firing_ = false;
        // A setFireIn made from inside the callback takes precedence over the repeat cadence;
        // rescheduleTimer has already set its key.
        if (t->valid_ && t->rescheduled_) {
          t->rescheduled_ = false;
          insertLocked(t);
        } else if (t->valid_ && t->repeats_) {
          double after = now();
          double next = t->key_.due + t->interval_;
          // Example: due 3, interval 1, checked at 13.75. The next tick, 4, is behind, so the
          // timer becomes due at 14.75 and the missed ticks are skipped.
          if (next <= after) next = after + t->interval_;  // fell behind: once, then from now
          // A fresh seq places it after timers already waiting at the same time and is at least
          // turnSeq, so this turn will not fire it again.
          t->key_ = TimerKey{next, seq_++};
          insertLocked(t);
        } else {
          // A one-shot or invalidated timer is marked invalid, so its handle reports spent, and
          // its callback is released outside the lock.
          t->valid_ = false;
          t->rescheduled_ = false;
          graveyard = std::move(t->fire_);
        }
      }
    }

    for (;;) {
      Task task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock is taken for each pop, so tasks appended while earlier ones run are seen.
        if (endOfTurn_.empty()) break;
        task = std::move(endOfTurn_.front());
        endOfTurn_.pop_front();
      }
      runGuarded("end-of-turn task", task);
      ran = true;
    }
    return ran;
  }

  void run() override { runUntil(kInfinity); }

  // Example: runFor(5) at clock 0 ends once the clock reads 5. On a virtual clock, waitUntil
  // advances straight to 5 when no timer is due sooner.
  void runFor(double seconds) override { runUntil(now() + sanitizeDelay(seconds)); }

  // Only sets a flag. The private runUntil reads and clears it after each turn, so a stop made
  // between runs ends the next run after its first turn. runOnce, pumpUntilIdle and runUntil(done)
  // ignore it.
  void stop() override {
    auto keepAlive = weak_from_this().lock();  // a worker's loop may end with its thread meanwhile
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopRequested_ = true;
      ++wakeCount_;
    }
    cv_.notify_all();
  }

  // Runs turns until one runs nothing, then either goes round again for work that arrived, or
  // waits (or advances a virtual clock) for the earliest timer. Example: timers at 10 and 100 with
  // maxSeconds 50 from clock 0: 10 fires, 100 lies past 50, so it returns at 10.
  void pumpUntilIdle(double maxSeconds) override {
    const double limit = now() + sanitizeDelay(maxSeconds);
    for (;;) {
      if (runOnce()) continue;
      double next;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!posts_.empty() || !endOfTurn_.empty()) continue;
        if (timers_.empty()) return;
        next = timers_.begin()->first.due;
      }
      if (next > limit) return;
      // Passing false means a pending stop does not end this wait early.
      waitUntil(next, /*forPostsToo=*/false);
    }
  }

  // The limit is measured on the steady clock, never on Clock::shared(), so a virtual clock is
  // left where it is.
  bool runUntil(const std::function<bool()>& done, double realSeconds) override {
    using Steady = std::chrono::steady_clock;
    const auto deadline =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(
                            std::chrono::duration<double>(std::min(sanitizeDelay(realSeconds), kMaxRealWait)));
    for (;;) {
      runOnce();
      if (done()) return true;
      std::unique_lock<std::mutex> lock(mutex_);
      // The unique_lock is scoped to the iteration, so continue releases it before runOnce takes
      // the mutex again.
      if (!posts_.empty() || !endOfTurn_.empty()) continue;
      auto until = deadline;
      Clock& clock = Clock::shared();
      // On a virtual clock no timer becomes due by waiting, so only posts, wakes or the deadline
      // end the wait.
      if (!clock.isVirtual() && !timers_.empty()) {
        double wait = std::max(0.0, timers_.begin()->first.due - clock.monotonicSeconds());
        auto timerAt = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                           std::chrono::duration<double>(std::min(wait, kMaxRealWait)));
        until = std::min(until, timerAt);
      }
      uint64_t seen = wakeCount_;
      cv_.wait_until(lock, until, [&] { return wakeCount_ != seen; });
      // One last turn runs at the deadline, so work that arrived during the final wait still
      // counts toward done().
      if (Steady::now() >= deadline) {
        lock.unlock();
        runOnce();
        return done();
      }
    }
  }

  void wake() override {
    auto keepAlive = weak_from_this().lock();  // a worker's loop may end with its thread meanwhile
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++wakeCount_;
    }
    cv_.notify_all();
  }

  std::optional<double> nextFireTime() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.due;
  }

  bool hasPendingWork() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return !posts_.empty() || !endOfTurn_.empty();
  }

  // Drops everything pending; waiters on dropped posts are released.
  void reset() {
    // Everything is swapped out under the lock and destroyed after it. Destroying the PostItems
    // breaks their promises, releasing post(wait) callers. Timers are marked invalid, so handles
    // held elsewhere report isValid() false.
    std::deque<PostItem> posts;
    std::deque<Task> endOfTurn;
    std::vector<std::function<void(Timer&)>> graveyard;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posts.swap(posts_);
      endOfTurn.swap(endOfTurn_);
      for (auto& [key, t] : timers_) {
        t->valid_ = false;
        t->inMap_ = false;
        graveyard.push_back(std::move(t->fire_));
      }
      timers_.clear();
      stopRequested_ = false;
      ++wakeCount_;
    }
    cv_.notify_all();
  }

  // Timer operations (called by TimerImpl).
  void invalidateTimer(TimerImpl& t) {
    std::function<void(Timer&)> graveyard;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      t.valid_ = false;
      t.rescheduled_ = false;
      // A firing timer has inMap_ false, so nothing is erased here. runOnce then sees valid_ false
      // and does not reinsert it.
      if (t.inMap_) {
        timers_.erase(t.key_);
        t.inMap_ = false;
      }
      if (!t.firing_) graveyard = std::move(t.fire_);  // a firing timer is cleared once it returns
    }
  }

  void rescheduleTimer(TimerImpl& t, double seconds) {
    auto keepAlive = weak_from_this().lock();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An invalid timer, including a spent one-shot, cannot be revived this way. The new due time
      // is now plus the delay, not the old due time plus anything.
      if (!t.valid_) return;
      if (t.inMap_) timers_.erase(t.key_);
      t.key_ = TimerKey{now() + sanitizeDelay(seconds), seq_++};
      // runOnce holds a firing timer out of the map and reinserts it with this key once the
      // callback returns.
      if (t.firing_) {
        t.rescheduled_ = true;
      } else {
        insertLocked(t.shared_from_this());
      }
      ++wakeCount_;
    }
    cv_.notify_all();
  }

  // key_ is written under the mutex, so it is read under it too. A spent one-shot reports its last
  // due time.
  double timerFireTime(const TimerImpl& t) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return t.key_.due;
  }

 private:
  // The due time and seq are stamped under the same lock as the insert, so equal due times fire in
  // scheduling order.
  void add(const std::shared_ptr<TimerImpl>& t, double delay) {
    auto keepAlive = weak_from_this().lock();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      t->key_ = TimerKey{now() + delay, seq_++};
      insertLocked(t);
      ++wakeCount_;
    }
    cv_.notify_all();
  }

  void insertLocked(const std::shared_ptr<TimerImpl>& t) {
    timers_.emplace(t->key_, t);
    t->inMap_ = true;
  }

  // The stop flag is checked after each turn and before waiting, so a stop posted as work ends the
  // run in the turn that runs it.
  void runUntil(double end) {
    for (;;) {
      runOnce();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopRequested_) {
          stopRequested_ = false;
          return;
        }
      }
      if (now() >= end) return;
      waitUntil(end, /*forPostsToo=*/true);
    }
  }

  // Waits until `end`, the next timer, or (forPostsToo) new work, a stop or a wake.
  // A virtual clock is moved forward instead of waiting for a timer.
  void waitUntil(double end, bool forPostsToo) {
    // Returns at once when the target has already passed; the caller's loop then runs a turn.
    std::unique_lock<std::mutex> lock(mutex_);
    if (forPostsToo && (!posts_.empty() || !endOfTurn_.empty() || stopRequested_)) return;
    double target = end;
    if (!timers_.empty()) target = std::min(target, timers_.begin()->first.due);
    Clock& clock = Clock::shared();
    double current = clock.monotonicSeconds();
    if (target <= current) return;
    // Example: run() on a virtual clock at 0 with one timer at 1000. The target is min(infinity,
    // 1000), so the clock jumps to 1000 and the next turn fires the timer.
    if (clock.isVirtual() && std::isfinite(target)) {
      lock.unlock();
      clock.advanceTo(target);
      return;
    }
    uint64_t seen = wakeCount_;
    auto woken = [&] { return wakeCount_ != seen; };
    if (clock.isVirtual()) {
      cv_.wait(lock, woken);  // nothing scheduled: only new work moves us on
    } else {
      double wait = std::min(target - current, kMaxRealWait);
      cv_.wait_for(lock, std::chrono::duration<double>(wait), woken);
    }
  }

  std::atomic<std::thread::id> owner_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<PostItem> posts_;
  std::deque<Task> endOfTurn_;
  std::map<TimerKey, std::shared_ptr<TimerImpl>> timers_;
  // Next sequence number, handed out and incremented under the mutex each time a timer is keyed.
  uint64_t seq_ = 1;
  // Waits record this before sleeping and wake when it differs, so a notify that lands before the
  // wait begins is not lost.
  uint64_t wakeCount_ = 0;
  bool stopRequested_ = false;
};

// With no live loop there is no map to leave, so only the flag is cleared.
void TimerImpl::invalidate() {
  if (auto loop = loop_.lock()) {
    loop->invalidateTimer(*this);
  } else {
    valid_ = false;
  }
}

void TimerImpl::setFireIn(double seconds) {
  if (auto loop = loop_.lock()) loop->rescheduleTimer(*this, seconds);
}

// Once the loop is gone, the last stored key is read directly.
double TimerImpl::fireTime() const {
  if (auto loop = loop_.lock()) return loop->timerFireTime(*this);
  return key_.due;
}

// mainId starts as the default id, meaning no main thread yet. The main loop exists from the start
// with no owner, so its isCurrent() is false on every thread until ensureMain sets one.
struct MainState {
  std::atomic<std::thread::id> mainId{};
  std::shared_ptr<LoopImpl> loop = std::make_shared<LoopImpl>(std::thread::id{});
};

MainState& mainState() {
  static MainState* s = new MainState();  // never destroyed: worker threads may outlive statics
  return *s;
}

void ensureMain() {
  MainState& s = mainState();
  std::thread::id none{};
  // The load skips the common case. compare_exchange lets exactly one thread, the first to arrive,
  // become main even if several race.
  if (s.mainId.load() == none && s.mainId.compare_exchange_strong(none, std::this_thread::get_id())) {
    s.loop->setOwner(std::this_thread::get_id());
  }
}

// The process's main thread is the one that runs static initialisation, so a
// worker that touches the run loops early cannot claim it.
const bool kMainCaptured = (ensureMain(), true);

// A worker's loop: at thread exit its pending work is dropped (releasing any
// waiters) even if other threads still hold the loop.
struct ThreadLoop {
  std::shared_ptr<LoopImpl> loop;
  ~ThreadLoop() {
    if (loop) loop->reset();
  }
};
// Filled lazily by currentShared on non-main threads. Its destructor runs at thread exit and
// resets the loop, so post(wait) calls from other threads return instead of blocking forever.
thread_local ThreadLoop tlsLoop;

}  // namespace

// The same loop object for the whole process. resetMainForTesting empties it in place, so
// references callers hold stay valid.
RunLoop& RunLoop::main() {
  ensureMain();
  return *mainState().loop;
}

bool RunLoop::isMainThread() {
  ensureMain();
  return mainState().mainId.load() == std::this_thread::get_id();
}

// The main thread always gets the main loop. Any other thread gets its own loop, made on the first
// call, kept in tlsLoop and owned by that thread's id.
std::shared_ptr<RunLoop> RunLoop::currentShared() {
  if (isMainThread()) return mainState().loop;
  if (!tlsLoop.loop) tlsLoop.loop = std::make_shared<LoopImpl>(std::this_thread::get_id());
  return tlsLoop.loop;
}

RunLoop& RunLoop::current() { return *currentShared(); }

// Owned by the caller's thread id, so isCurrent() is true there, but it shares no queues with
// current() and is not reset at thread exit.
std::shared_ptr<RunLoop> RunLoop::makeForCurrentThread() {
  return std::make_shared<LoopImpl>(std::this_thread::get_id());
}

namespace {
std::atomic<bool> gQuitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace

// Relaxed ordering: the flag publishes no other data.
void noteQuitRequested() { gQuitRequested.store(true, std::memory_order_relaxed); }
bool quitRequested() { return gQuitRequested.load(std::memory_order_relaxed); }

// Forces the calling thread to be main, bypassing the compare-exchange, and resets the existing
// main loop rather than replacing it.
void RunLoop::resetMainForTesting() {
  gQuitRequested = false;
  MainState& s = mainState();
  s.mainId.store(std::this_thread::get_id());
  s.loop->setOwner(std::this_thread::get_id());
  s.loop->reset();
}

std::thread startThread(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)]() mutable {
    std::string shortName = name.substr(0, 15);  // the kernel's limit
    pthread_setname_np(pthread_self(), shortName.c_str());
    // The full, untruncated name appears in the log if body throws.
    runGuarded(("thread body \"" + name + "\"").c_str(), body);
    body = nullptr;
  });
}

void detachThread(std::string name, std::function<void()> body) {
  startThread(std::move(name), std::move(body)).detach();
}

// post() makes the choice: a waiting call on the main thread runs inline, anything else is queued.
void performOnMainThread(std::function<void()> task, bool wait) { RunLoop::main().post(std::move(task), wait); }

}  // namespace platform
