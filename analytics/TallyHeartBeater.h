#pragma once
// Posts "TallyHeartBeatNotification" on a repeating timer of the run loop that started it.

#include <memory>
#include <mutex>

#include "platform/runloop/run_loop.h"

class TallyHeartBeater {
 public:
  static TallyHeartBeater* createAndStartInstance(double interval);
  static TallyHeartBeater* instance();

  void start(double interval);
  void heartBeat();
  ~TallyHeartBeater();

 private:
  std::shared_ptr<platform::Timer> timer_;
};
