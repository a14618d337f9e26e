#include "platform/web/script_context.h"

#include <duktape.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace platform::web {

namespace {

// Where the limits read the time: real time unless a test drives it.
std::atomic<ScriptContext::Clock> gScriptClock{nullptr};

double steadyScriptSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Page script time on the main thread in the current turn of its loop.
struct PageTurnTally {
  double seconds = 0;
  bool resetPosted = false;
};
PageTurnTally& pageTurnTally() {
  static PageTurnTally tally;
  return tally;
}

[[maybe_unused]] const bool kScriptClockReset = registerInstanceReset([] {
  gScriptClock = nullptr;
  pageTurnTally() = {};
});

void countPageTurnTime(double seconds) {
  if (!RunLoop::isMainThread()) return;
  PageTurnTally& tally = pageTurnTally();
  tally.seconds += std::max(0.0, seconds);
  if (tally.resetPosted) return;
  tally.resetPosted = true;
  RunLoop::main().postAtEndOfTurn([] { pageTurnTally() = {}; });
}

}  // namespace

double ScriptContext::now() {
  const Clock clock = gScriptClock.load();
  return clock ? clock() : steadyScriptSeconds();
}

void ScriptContext::setClockForTesting(Clock clock) { gScriptClock = clock; }

double ScriptContext::pageSecondsThisTurn() { return RunLoop::isMainThread() ? pageTurnTally().seconds : 0; }

struct ScriptContext::Heap {
  ScriptLimits limits;
  void* owner = nullptr;
  size_t used = 0;
  size_t external = 0;  // charged by the host (pictures)
  bool overLimit = false;  // an allocation was refused during this run
  bool armed = false;
  bool timedOut = false;
  bool quitting = false;  // the run was stopped because the program is ending
  unsigned allocations = 0;
  unsigned marksTaken = 0;
  double deadline = 0;
  // The CPU reserve: what is left of it when last counted, and when.
  double reserve = 0;
  double counted = 0;
  double runStart = 0;
  double runLimit = 0;  // the limit the run was given, for its error
  bool hostRun = false;
  bool pageRun = false;
  // Objects the collector reached past its recursion limit, marked from here
  // in turn: without it the collector rescans the whole heap for each such
  // object, and a chain a million objects deep takes hours.
  std::vector<void*> toMark;

  bool pastDeadline() {
    if (!armed) return false;
    if (!timedOut && quitRequested()) quitting = timedOut = true;
    if (!timedOut && ScriptContext::now() >= deadline) timedOut = true;
    return timedOut;
  }
  // Refuses growth past the memory limit, and any growth once a run is past
  // its time (native work such as joining or repeating strings allocates as
  // it goes, so it stops there too).
  bool admits(size_t grow) {
    if (armed && (overLimit || timedOut)) return false;
    if (used + external + grow > limits.heapBytes) {
      overLimit = true;
      return false;
    }
    if ((++allocations & 63) == 0 && pastDeadline()) return false;
    return true;
  }
};

namespace {

// Generous: the host's set-up code ends on its own; the bound only guards a
// machine slowed by sanitizers or load.
constexpr double kHostCodeSeconds = 10;

// Each block carries its size in front, for the running total.
constexpr size_t kHeader = alignof(std::max_align_t);

void* limitedAlloc(void* udata, duk_size_t size) {
  auto* heap = static_cast<ScriptContext::Heap*>(udata);
  if (size == 0) return nullptr;
  if (!heap->admits(size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  heap->used += size;
  return block + kHeader;
}

void limitedFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto* heap = static_cast<ScriptContext::Heap*>(udata);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  heap->used -= size;
  std::free(block);
}

void* limitedRealloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return limitedAlloc(udata, size);
  if (size == 0) {
    limitedFree(udata, ptr);
    return nullptr;
  }
  auto* heap = static_cast<ScriptContext::Heap*>(udata);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > old && !heap->admits(size - old)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  heap->used = heap->used - old + size;
  return grown + kHeader;
}

void fatal(void*, const char* msg) {
  // Only reached outside a protected call, which this code never makes.
  logDiag("web", "script engine failure: %s", msg ? msg : "");
  std::abort();
}

}  // namespace

}  // namespace platform::web

extern "C" int bowling_duk_exec_timeout_check(void* udata) {
  auto* heap = static_cast<platform::web::ScriptContext::Heap*>(udata);
  if (!heap || !heap->armed) return 0;
  // A run past its memory ends as surely as one past its time (a script
  // catching the allocation errors would otherwise go on).
  if (heap->overLimit) return 1;
  return heap->pastDeadline() ? 1 : 0;
}

// Asked before each collection: a run past its limits is ending, and every
// allocation it makes is refused anyway, so collecting (ten times over for
// each refused allocation, on a heap at its limit) would only hold it there.
extern "C" int bowling_duk_gc_refused(void* udata) {
  auto* heap = static_cast<platform::web::ScriptContext::Heap*>(udata);
  if (!heap || !heap->armed) return 0;
  return heap->overLimit || heap->pastDeadline() ? 1 : 0;
}

// The collector hands over an object it reached at its recursion limit; 0
// when it cannot be kept (the collector then rescans the heap for it).
extern "C" int bowling_duk_mark_later(void* udata, void* object) {
  auto* heap = static_cast<platform::web::ScriptContext::Heap*>(udata);
  if (!heap) return 0;
  try {
    heap->toMark.push_back(object);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// The next object to mark from, or null when none is left. The collector's
// work counts against the run's time like the script's own.
extern "C" void* bowling_duk_mark_next(void* udata) {
  auto* heap = static_cast<platform::web::ScriptContext::Heap*>(udata);
  if (!heap) return nullptr;
  if (heap->toMark.empty()) {
    if (heap->toMark.capacity() > 4096) std::vector<void*>().swap(heap->toMark);
    return nullptr;
  }
  if ((++heap->marksTaken & 63) == 0) heap->pastDeadline();
  void* next = heap->toMark.back();
  heap->toMark.pop_back();
  return next;
}

extern "C" double bowling_duk_date_now(void*) { return platform::Clock::shared().wallSeconds() * 1000.0; }

namespace platform::web {

ScriptContext::ScriptContext(ScriptLimits limits, void* owner) : heap_(new Heap) {
  heap_->limits = limits;
  heap_->owner = owner;
  heap_->reserve = limits.seconds;
  heap_->counted = now();
  ctx_ = duk_create_heap(limitedAlloc, limitedRealloc, limitedFree, heap_, fatal);
}

ScriptContext::~ScriptContext() {
  if (ctx_) duk_destroy_heap(ctx_);
  delete heap_;
}

void* ScriptContext::ownerOf(duk_context* ctx) {
  duk_memory_functions funcs;
  duk_get_memory_functions(ctx, &funcs);
  return funcs.udata ? static_cast<Heap*>(funcs.udata)->owner : nullptr;
}

size_t ScriptContext::heapUsed() const { return heap_->used; }

bool ScriptContext::chargeExternal(long long bytes) {
  if (bytes < 0) {
    heap_->external -= std::min<size_t>(heap_->external, static_cast<size_t>(-bytes));
    return true;
  }
  if (heap_->used + heap_->external + static_cast<size_t>(bytes) > heap_->limits.heapBytes) return false;
  heap_->external += static_cast<size_t>(bytes);
  return true;
}

namespace {

std::string valueText(duk_context* ctx, duk_idx_t idx) {
  switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_STRING: {
      duk_size_t len = 0;
      const char* s = duk_get_lstring(ctx, idx, &len);
      return std::string(s, len);
    }
    case DUK_TYPE_NUMBER:
    case DUK_TYPE_BOOLEAN:
      return duk_safe_to_string(ctx, idx);
    default:
      return "";
  }
}

}  // namespace

ScriptContext::Result ScriptContext::finishRun(int rc) {
  Result r;
  --depth_;
  if (depth_ == 0) {
    heap_->armed = false;
    const double at = now();
    if (!heap_->hostRun) heap_->reserve -= at - heap_->runStart;
    if (heap_->pageRun) countPageTurnTime(at - heap_->runStart);
    heap_->counted = at;
  }
  char bound[96];
  if (heap_->quitting) {
    r.outcome = Outcome::TimeLimit;
    r.message = "a script was stopped: the program is quitting";
  } else if (heap_->timedOut) {
    r.outcome = Outcome::TimeLimit;
    std::snprintf(bound, sizeof bound, "a script ran past its time limit (%g s)", heap_->runLimit);
    r.message = bound;
  } else if (heap_->overLimit) {
    r.outcome = Outcome::HeapLimit;
    std::snprintf(bound, sizeof bound, "the page's script heap passed its limit (%zu bytes)", heap_->limits.heapBytes);
    r.message = bound;
  } else if (rc != DUK_EXEC_SUCCESS) {
    r.outcome = Outcome::Exception;
    if (duk_is_error(ctx_, -1)) {
      duk_get_prop_string(ctx_, -1, "fileName");
      if (duk_is_string(ctx_, -1)) r.file = duk_get_string(ctx_, -1);
      duk_pop(ctx_);
      duk_get_prop_string(ctx_, -1, "lineNumber");
      if (duk_is_number(ctx_, -1)) r.line = duk_get_int(ctx_, -1);
      duk_pop(ctx_);
    }
    r.message = duk_safe_to_string(ctx_, -1);
  } else {
    r.value = valueText(ctx_, -1);
  }
  duk_pop(ctx_);
  if (depth_ == 0) {
    heap_->timedOut = false;
    heap_->overLimit = false;
    heap_->quitting = false;
  }
  return r;
}

void ScriptContext::startRun(Runner runner) {
  // Only the outermost run arms the limits: a nested run shares its budget.
  if (depth_++ != 0) return;
  const double at = now();
  Heap& h = *heap_;
  h.armed = true;
  h.timedOut = false;
  h.overLimit = false;
  h.quitting = false;
  h.hostRun = runner == Runner::Host;
  h.pageRun = runner == Runner::Page;
  h.runStart = at;
  // The reserve fills with real time; a run may spend what is there, never
  // more than one run's limit.
  const double idle = std::max(0.0, at - h.counted);
  h.reserve = std::min(h.limits.seconds, h.reserve + idle * std::max(0.0, h.limits.cpuShare));
  h.counted = at;
  double allowed = std::max(0.0, h.reserve);
  h.runLimit = h.limits.seconds;
  if (runner == Runner::Host) {
    allowed = h.runLimit = std::max(h.limits.seconds, kHostCodeSeconds);
  } else if (const double cap = runner == Runner::Page ? h.limits.pageRunSeconds : h.limits.programRunSeconds;
             cap < h.limits.seconds) {
    h.runLimit = cap;
    allowed = std::min(allowed, std::max(0.0, cap));
  }
  h.deadline = at + allowed;
}

ScriptContext::Result ScriptContext::evaluate(std::string_view code, std::string_view fileName, int firstLine) {
  return run(code, fileName, Runner::Page, firstLine);
}

ScriptContext::Result ScriptContext::evaluateForProgram(std::string_view code, std::string_view fileName) {
  return run(code, fileName, Runner::Program);
}

namespace {

// Everything that may allocate in the heap happens inside a protected call:
// an allocation refused there is an error the run ends with, not a fatal one.
struct Compile {
  std::string_view code, fileName;
};
duk_ret_t compileAndCall(duk_context* ctx, void* udata) {
  const auto* c = static_cast<const Compile*>(udata);
  duk_push_lstring(ctx, c->code.data(), c->code.size());
  duk_push_lstring(ctx, c->fileName.data(), c->fileName.size());
  duk_compile(ctx, DUK_COMPILE_EVAL);
  duk_call(ctx, 0);
  return 1;
}

struct Call {
  const char* name;
  const std::function<int(duk_context*)>* push;
};
duk_ret_t callNamed(duk_context* ctx, void* udata) {
  const auto* c = static_cast<const Call*>(udata);
  duk_push_global_object(ctx);
  duk_get_prop_string(ctx, -1, c->name);
  duk_remove(ctx, -2);
  if (!duk_is_function(ctx, -1)) {
    duk_pop(ctx);
    duk_push_undefined(ctx);
    return 1;
  }
  duk_require_stack(ctx, 16);
  const int nargs = (*c->push)(ctx);
  duk_call(ctx, nargs);
  return 1;
}

}  // namespace

ScriptContext::Result ScriptContext::run(std::string_view code, std::string_view fileName, Runner runner,
                                         int firstLine) {
  if (!ctx_) return Result{Outcome::HeapLimit, "", "no script heap", "", 0};
  std::string shifted;
  if (firstLine > 1) {
    // The engine numbers lines from the start of the text: blank lines in
    // front make them the document's (an inline script deep in a page).
    shifted.assign(static_cast<size_t>(std::min(firstLine, 1 << 20) - 1), '\n');
    shifted.append(code);
    code = shifted;
  }
  startRun(runner);
  Compile c{code, fileName};
  return finishRun(duk_safe_call(ctx_, compileAndCall, &c, 0, 1));
}

ScriptContext::Result ScriptContext::evaluateHostCode(std::string_view code, std::string_view fileName) {
  return run(code, fileName, Runner::Host);
}

ScriptContext::Result ScriptContext::callGlobal(const char* name, const std::string* argument) {
  return callGlobal(name, [argument](duk_context* ctx) {
    if (!argument) return 0;
    duk_push_lstring(ctx, argument->data(), argument->size());
    return 1;
  });
}

ScriptContext::Result ScriptContext::callGlobal(const char* name, const std::function<int(duk_context*)>& push) {
  if (!ctx_) return Result{Outcome::HeapLimit, "", "no script heap", "", 0};
  startRun(Runner::Page);
  Call c{name, &push};
  return finishRun(duk_safe_call(ctx_, callNamed, &c, 0, 1));
}

}  // namespace platform::web
