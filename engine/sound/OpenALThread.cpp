#include "engine/sound/OpenALThread.h"

#include <sched.h>

#include <exception>

#include "platform/foundation/log.h"

OpenALThread::OpenALThread(Function function, void* argument, int priority, bool fixedPriority,
                           bool deleteWhenFinished)
    : function_(function),
      argument_(argument),
      priority_(priority),
      fixedPriority_(fixedPriority),
      deleteWhenFinished_(deleteWhenFinished) {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) == 0) basePriority_ = param.sched_priority;
}

void OpenALThread::Start() {
  if (running_) {
    platform::printOut("OpenAL == Already running thread\n");
    return;
  }
  running_ = true;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The thread may finish and delete this object before pthread_create returns:
  // nothing of it is touched afterwards.
  pthread_t thread{};
  if (pthread_create(&thread, &attr, &OpenALThread::Entry, this) != 0) {
    running_ = false;
    platform::logDiag("sound", "could not start the effect watcher thread");
  }
  pthread_attr_destroy(&attr);
}

void OpenALThread::SetPriority() {
  if (fixedPriority_) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0)
      platform::printOut("OpenALThread::SetPriority: failed to set the fixed-priority policy\n");
  }
  // Ordinary Linux threads carry no precedence relative to their creator, so
  // `priority_ - basePriority_` has nothing to be applied to.
}

void* OpenALThread::Entry(void* self) {
  auto* t = static_cast<OpenALThread*>(self);
  t->SetPriority();
  t->thread_ = pthread_self();
  // What the function throws ends its work, never the process.
  try {
    t->function_(t->argument_);
  } catch (const std::exception& e) {
    platform::logDiag("sound", "the effect watcher failed: %s", e.what());
  } catch (...) {
    platform::logDiag("sound", "the effect watcher failed");
  }
  t->thread_ = {};
  t->running_ = false;
  if (t->deleteWhenFinished_) delete t;
  return nullptr;
}
