#pragma once
// One Duktape heap per document, with a limit on how long one run of script
// may take (real time: a script runs without the run loop turning) and on the
// bytes its heap may hold. A run that passes a limit is stopped with an error
// that no script can catch; its time includes the collector's work. When the
// program is quitting (quitRequested) a run stops as one past its time.
// The page's own runs (evaluate, callGlobal) are held to a shorter time than
// what the program asks of the page (evaluateForProgram).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/web/limits.h"

struct duk_hthread;
typedef struct duk_hthread duk_context;

namespace platform::web {

// `seconds` bounds any one run and is the page's reserve of CPU time: every
// run (timers and events included) spends from it, and it fills again at
// `cpuShare` seconds per second of real time. `heapBytes` is the page's
// memory: its script heap and whatever the host charges to it (pictures).
// `pageRunSeconds` bounds one run of the page's own, `programRunSeconds` one
// the program asks for.
struct ScriptLimits {
  double seconds = kScriptSeconds;
  size_t heapBytes = kScriptHeapBytes;
  double cpuShare = kScriptCpuShare;
  double pageRunSeconds = kPageScriptRunSeconds;
  double programRunSeconds = kProgramScriptRunSeconds;
};

class ScriptContext {
 public:
  explicit ScriptContext(ScriptLimits limits, void* owner);
  ~ScriptContext();
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  enum class Outcome { Ok, Exception, TimeLimit, HeapLimit };
  struct Result {
    Outcome outcome = Outcome::Ok;
    // The value as the web view hands it out: primitives as text, "" for
    // undefined, null, objects and failures.
    std::string value;
    // The exception's text, for failures; for an exception, where it was
    // thrown (the file name given to the run, or a script's own) when known.
    std::string message;
    std::string file;
    int line = 0;
  };
  // Runs `code` of the page's own as a global program; its lines are
  // numbered from `firstLine`.
  Result evaluate(std::string_view code, std::string_view fileName = "script", int firstLine = 1);
  // Runs what the program asks of the page (its own statements calling into
  // the page): the program's limit.
  Result evaluateForProgram(std::string_view code, std::string_view fileName);
  // Runs our own set-up code: only the heap limit applies, so a page's tight
  // time budget is not spent on the host's work.
  Result evaluateHostCode(std::string_view code, std::string_view fileName);
  // Calls the global function `name` (the page's own: an event, a timer)
  // with one string argument (when given).
  Result callGlobal(const char* name, const std::string* argument = nullptr);
  // Calls it with the arguments `push` leaves on the stack (it returns how many).
  Result callGlobal(const char* name, const std::function<int(duk_context*)>& push);

  duk_context* duk() const { return ctx_; }
  // What the host functions were given at creation.
  static void* ownerOf(duk_context* ctx);
  size_t heapUsed() const;
  // Bytes held for the page outside the heap; false (nothing charged) when
  // they would take the page past its memory limit.
  bool chargeExternal(long long bytes);
  // Depth of runs in progress (a host function may run script again).
  int depth() const { return depth_; }

  // Seconds on the clock the limits are measured with (real, monotonic).
  using Clock = double (*)();
  static double now();
  // Time the pages' own runs have taken on the main thread in this turn of
  // its loop, all pages together.
  static double pageSecondsThisTurn();
  // Tests: the limits read `clock` instead (nullptr: real time again).
  static void setClockForTesting(Clock clock);

  // The engine's allocator and interrupt hooks reach it through the heap's udata.
  struct Heap;

 private:
  enum class Runner { Page, Program, Host };
  void startRun(Runner runner);
  Result run(std::string_view code, std::string_view fileName, Runner runner, int firstLine = 1);
  Result finishRun(int rc);
  Heap* heap_;
  duk_context* ctx_ = nullptr;
  int depth_ = 0;
};

}  // namespace platform::web
