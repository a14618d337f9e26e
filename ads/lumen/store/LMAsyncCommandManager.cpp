/*
 * Runs one worker thread per manager that drains a shared command queue. The constructor starts
 * the thread and waits until it has attached the queue's run loop. The thread then loops in
 * Worker::main: it waits up to a turn for a signal, runs every queued command in order, and ends
 * after the drain in which the run loop reports Stopped. Worker state is held by a shared_ptr that
 * both the manager and the thread own, so a thread let go at the manager's end still has it.
 * shutdown() refuses further sends and invalidates the queue; the destructor then waits for the
 * worker up to the first shutdown's deadline, and joins or detaches it.
 */
#include "ads/lumen/store/LMAsyncCommandManager.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/runloop/run_loop.h"

namespace {
// The worker's turn when nothing wakes it.
constexpr double kTurnSeconds = 30.0;

// Process-wide count of workers detached by a destructor, read by workersLetGo(); atomic so
// increments and reads need no lock.
std::atomic<unsigned> g_workersLetGo{0};

// Real time: quit waits in real time whatever clock the SDK runs on.
double steadySeconds() {
  // steady_clock is monotonic, so wall-clock changes cannot move the quit deadline.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

struct LMAsyncCommandManager::Worker {
  std::shared_ptr<LMAsyncCommandQueue> queue;
  std::string name;
  LMCommandRunLoop runLoop;
  // Set around each drain so isIdle() still sees a command that has left the queue but is running.
  std::atomic<bool> busy{false};
  std::mutex endLock;
  std::condition_variable endSignal;
  // Guarded by endLock; set once, as the thread function returns.
  bool ended = false;

  // One command: whatever it throws stays with it.
  void run(LMAsyncCommand& command) {
    // A throw from execute() is logged with the command's type, then fail() may answer the
    // callback; a throw from fail() is only logged, so nothing escapes into the worker loop.
    try {
      command.execute();
      return;
    } catch (const std::exception& e) {
      platform::logDiag("lumen", "%s: a command (type %d) failed: %s", name.c_str(), command.type(), e.what());
    } catch (...) {
      platform::logDiag("lumen", "%s: a command (type %d) failed", name.c_str(), command.type());
    }
    try {
      command.fail();
    } catch (...) {
      platform::logDiag("lumen", "%s: a failed command could not report its failure", name.c_str());
    }
  }

  void main() {
    for (;;) {
      // Whether woken by a signal, by a stop or by the turn running out, the queue is drained; a
      // command whose signal was held back by fire() therefore runs on the next turn at the
      // latest.
      const auto result = runLoop.runInMode(kTurnSeconds);
      busy = true;
      while (auto command = queue->nextCommand()) run(*command);
      busy = false;
      // Checked after the drain, so commands still queued when the stop came run once more before
      // the thread ends.
      if (result == LMCommandRunLoop::RunResult::Stopped) break;
    }
  }

  void markEnded() {
    {
      std::lock_guard<std::mutex> lock(endLock);
      ended = true;
    }
    // The destructor's wait_for reads ended under endLock, so setting it under the lock first
    // means the notification cannot be missed.
    endSignal.notify_all();
  }
};

LMAsyncCommandManager::LMAsyncCommandManager(std::shared_ptr<LMAsyncCommandQueue> commandQueue, std::string threadName)
    : commandQueue_(std::move(commandQueue)), threadName_(std::move(threadName)), worker_(std::make_shared<Worker>()) {
  worker_->queue = commandQueue_;
  worker_->name = threadName_;
  // The constructor waits for the worker to attach, so that a command sent
  // right away is signalled at once rather than on the worker's next turn.
  auto attached = std::make_shared<std::promise<void>>();
  auto ready = attached->get_future();
  // The lambda captures the shared Worker and never this, so the thread does not touch the manager
  // once it is running.
  commandExecThread_ = platform::startThread(threadName_, [worker = worker_, attached] {
    // Its destructor marks the worker ended on each return from the lambda, including the early
    // one after a failed attach.
    struct Ended {
      Worker& w;
      ~Ended() { w.markEnded(); }
    } ended{*worker};
    try {
      worker->queue->attachToRunLoop(&worker->runLoop);
    } catch (const std::exception& e) {
      platform::logDiag("lumen", "%s", e.what());
      // Fulfilled on failure too, so the constructor's wait returns; the thread then ends without
      // running any command.
      attached->set_value();
      return;
    }
    attached->set_value();
    worker->main();
  });
  ready.wait();
}

LMAsyncCommandManager::~LMAsyncCommandManager() {
  shutdown();
  bool ended;
  {
    std::unique_lock<std::mutex> lock(worker_->endLock);
    // Time left to the deadline, never below zero: shutdown at t=100 with 2 s to quit and a
    // destructor at t=101.5 waits 0.5 s; a destructor at t=103 waits 0 and only checks ended.
    const double wait = std::max(0.0, quitDeadline_ - steadySeconds());
    ended = worker_->endSignal.wait_for(lock, std::chrono::duration<double>(wait), [this] { return worker_->ended; });
  }
  if (commandExecThread_.joinable()) {
    if (ended) {
      commandExecThread_.join();
    } else {
      ++g_workersLetGo;
      platform::logDiag("lumen",
                        "%s: still busy %g s after quit (kWorkerQuitSeconds): the thread finishes its command alone",
                        threadName_.c_str(), kQuitSeconds);
      // The detached thread keeps its shared Worker and queue, so it can finish its command after
      // the manager is gone.
      commandExecThread_.detach();
    }
  }
  // Cancels re-fires that fire() scheduled on the main run loop with this queue as their target.
  platform::RunLoop::main().cancelPreviousPerformRequests(commandQueue_.get());
}

unsigned LMAsyncCommandManager::workersLetGo() { return g_workersLetGo.load(); }

// Both checks are needed: a command being run has already left the queue, so only busy shows it.
bool LMAsyncCommandManager::isIdle() const { return !worker_->busy && commandQueue_->numPendingCommands() == 0; }

void LMAsyncCommandManager::sendAsyncCommand(std::unique_ptr<LMAsyncCommand> command) {
  // After shutdown the command is destroyed here and its callback never hears.
  if (shutDown_) return;
  commandQueue_->addCommand(std::move(command));
}

void LMAsyncCommandManager::invokeCallback(const LMInvocation& invocation, const LMResult* result) {
  if (invocation) invocation(result);
}

// A command already taken by nextCommand() is no longer queued, so it still runs.
void LMAsyncCommandManager::reset() { commandQueue_->flush(); }

void LMAsyncCommandManager::shutdown() {
  // exchange() returns false only on the first call, so later shutdowns keep the first deadline.
  if (!shutDown_.exchange(true)) quitDeadline_ = steadySeconds() + kQuitSeconds;
  // Emptied before the worker is woken to stop, so nothing pending slips into its last drain.
  commandQueue_->flush();
  // Stopping the run loop ends the worker's wait; the second flush drops anything added while the
  // first flush ran.
  commandQueue_->invalidate();
  commandQueue_->flush();
}
