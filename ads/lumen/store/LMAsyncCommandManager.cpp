#include "ads/lumen/store/LMAsyncCommandManager.h"

#include <future>

#include "platform/foundation/log.h"
#include "platform/runloop/run_loop.h"

namespace {
// The worker's turn when nothing wakes it.
constexpr double kTurnSeconds = 30.0;
}  // namespace

LMAsyncCommandManager::LMAsyncCommandManager(std::shared_ptr<LMAsyncCommandQueue> commandQueue, std::string threadName)
    : commandQueue_(std::move(commandQueue)), threadName_(std::move(threadName)) {
  // The constructor waits for the worker to attach, so that a command sent
  // right away is signalled at once rather than on the worker's next turn.
  std::promise<void> attached;
  auto ready = attached.get_future();
  commandExecThread_ = platform::startThread(threadName_, [this, &attached] {
    try {
      commandQueue_->attachToRunLoop(&runLoop_);
    } catch (const std::exception& e) {
      platform::logDiag("lumen", "%s", e.what());
      attached.set_value();
      return;
    }
    attached.set_value();
    lmCommandExecThreadMain();
  });
  ready.wait();
}

LMAsyncCommandManager::~LMAsyncCommandManager() {
  shutdown();
  if (commandExecThread_.joinable()) commandExecThread_.join();
  platform::RunLoop::main().cancelPreviousPerformRequests(commandQueue_.get());
}

void LMAsyncCommandManager::lmCommandExecThreadMain() {
  for (;;) {
    const auto result = runLoop_.runInMode(kTurnSeconds);
    busy_ = true;
    while (auto command = commandQueue_->nextCommand()) command->execute();
    busy_ = false;
    if (result == LMCommandRunLoop::RunResult::Stopped) break;
  }
}

void LMAsyncCommandManager::sendAsyncCommand(std::unique_ptr<LMAsyncCommand> command) {
  if (shutDown_) return;
  commandQueue_->addCommand(std::move(command));
}

void LMAsyncCommandManager::invokeCallback(const LMInvocation& invocation, const LMResult* result) {
  if (invocation) invocation(result);
}

void LMAsyncCommandManager::reset() { commandQueue_->flush(); }

void LMAsyncCommandManager::shutdown() {
  shutDown_ = true;
  // Emptied before the worker is woken to stop, so nothing pending slips into its last drain.
  commandQueue_->flush();
  commandQueue_->invalidate();
  commandQueue_->flush();
}
