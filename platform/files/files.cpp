/*
 * Resolves the process's data folder once, under a mutex, and creates its standard subfolders. It
 * also offers thin std::filesystem wrappers that report failure as false or nullopt instead of
 * throwing, and reads whole files under a byte cap. Files are written by writing a temporary
 * beside the target, syncing it and renaming it over the target. Deferred writes go to one
 * background Writer, whose queue merges a waiting write with a newer one of the same path. At exit
 * the Writer's destruction drains the queue and sets gWriterGone, so later requests are written on
 * the caller's thread.
 */
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/settings.h"

namespace platform::files {

namespace {

// Function-local statics are built on first call, so the mutex and the slot exist even when
// dataDir() runs during another object's static initialisation.
std::mutex& dirMutex() {
  static std::mutex m;
  return m;
}
// Empty until dataDir() or setDataDir() fills it; read and written only under dirMutex().
std::optional<fs::path>& dataDirSlot() {
  static std::optional<fs::path> p;
  return p;
}

// Sources are tried in order and the first non-empty one wins; the temporary-folder fallback is
// reached only when neither XDG_DATA_HOME nor HOME is set to a non-empty value.
fs::path defaultDataDir() {
  // "--data-dir=" or $BOWLING_DATA_DIR.
  if (auto d = Settings::shared().find("data-dir"); d && !d->empty()) return fs::path(*d);
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "bowling";
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share" / "bowling";
  return fs::temp_directory_path() / "bowling";
}

// Failures are logged and skipped, not returned, so a folder that cannot be made shows up later as
// a failed read or write. Library itself is created as the parent of Library/Caches and
// Library/Preferences.
void createStandardFolders(const fs::path& root) {
  std::error_code ec;
  for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
    fs::create_directories(root / sub, ec);
    if (ec) logDiag("files", "cannot create %s: %s", (root / sub).c_str(), ec.message().c_str());
  }
}

}  // namespace

// The folder is resolved and created only on the first call; later calls just copy the cached
// path. Holding dirMutex() across both the lookup and the creation keeps two first callers from
// resolving it twice.
fs::path dataDir() {
  std::lock_guard<std::mutex> lock(dirMutex());
  auto& slot = dataDirSlot();
  if (!slot) {
    slot = defaultDataDir();
    createStandardFolders(*slot);
  }
  return *slot;
}

// An absolute path is stored when one can be formed, so a later change of working directory does
// not move the folder; if fs::absolute fails, the path is kept as given. The subfolders are
// created on each call, even when the folder is unchanged.
void setDataDir(const fs::path& dir) {
  std::lock_guard<std::mutex> lock(dirMutex());
  std::error_code ec;
  fs::path abs = fs::absolute(dir, ec);
  dataDirSlot() = ec ? dir : abs;
  createStandardFolders(*dataDirSlot());
}

// Each is built from a fresh dataDir() copy, so it follows a later setDataDir().
fs::path documentsDir() { return dataDir() / "Documents"; }
fs::path libraryDir() { return dataDir() / "Library"; }
fs::path cachesDir() { return dataDir() / "Library" / "Caches"; }
fs::path tmpDir() { return dataDir() / "tmp"; }

bool exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool isDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// create_directories makes nothing and reports no error when the path already exists, so the
// answer comes from is_directory: an existing folder gives true, an existing regular file false.
bool makeDirectories(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  return !ec && fs::is_directory(p, ec);
}

// On failure `why` (when given) names the cause and nullopt is returned. Example: with maxBytes 10
// and a 10-byte file, the size check passes, the first read fills all 10 bytes, the loop's first
// read gets 0, and the data is returned.
std::optional<Data> readFile(const fs::path& p, size_t maxBytes, ReadFailure* why) {
  auto fail = [why](ReadFailure f) -> std::optional<Data> {
    if (why) *why = f;
    return std::nullopt;
  };
  // Reset first so a stale value from the caller does not survive a successful read.
  if (why) *why = ReadFailure::None;
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return fail(fs::exists(p, ec) ? ReadFailure::Unreadable : ReadFailure::Missing);
  // Judged by its size before anything is read, and again while reading, in case it grows meanwhile.
  const uintmax_t announced = fs::file_size(p, ec);
  if (ec) return fail(ReadFailure::Unreadable);
  if (announced > maxBytes) return fail(ReadFailure::TooLarge);
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail(ReadFailure::Unreadable);
  // Sized to the announced length, then shrunk to what was actually read in case the file got
  // shorter.
  Data d(static_cast<size_t>(announced));
  in.read(reinterpret_cast<char*>(d.data()), static_cast<std::streamsize>(d.size()));
  d.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) return fail(ReadFailure::Unreadable);
  // Anything past the announced size is read in 4096-byte pieces, each checked against the cap
  // before it is kept.
  char more[4096];
  for (;;) {
    in.read(more, sizeof more);  // on a stream already at its end: nothing, a count of 0
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    if (d.size() + got > maxBytes) return fail(ReadFailure::TooLarge);
    d.insert(d.end(), more, more + got);
  }
  // bad() marks a read error; the failbit set on reaching end of file is expected here and is not
  // a failure.
  if (in.bad()) return fail(ReadFailure::Unreadable);
  return d;
}

std::optional<std::string> readText(const fs::path& p, size_t maxBytes, ReadFailure* why) {
  auto d = readFile(p, maxBytes, why);
  if (!d) return std::nullopt;
  return std::string(d->begin(), d->end());
}

namespace {

// Loops because write may store fewer bytes than asked. A write interrupted by a signal is
// retried; any other error returns false.
bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The temporary's name joins the target with the process id and a per-process counter, so
// concurrent writers of one target use different files. fsync runs before the rename so the bytes
// are on disk before the name refers to them, and a reader sees either the whole old file or the
// whole new one. `mode` applies only to the newly created temporary, reduced by the umask.
bool writeBytesAtomically(const fs::path& target, const uint8_t* bytes, size_t n, mode_t mode = 0644) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  // Missing parent folders are created here; an error at this step surfaces as the open below
  // failing.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  fs::path tmp = target;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    logDiag("files", "cannot write %s: %s", tmp.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = writeAll(fd, bytes, n) && ::fsync(fd) == 0;
  // close is attempted even after a failed write, so the descriptor is released, and its own
  // failure also counts.
  ok = (::close(fd) == 0) && ok;
  // rename fails when the target is a folder; the temporary is then unlinked below.
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    logDiag("files", "cannot write %s: %s", target.c_str(), std::strerror(errno));
    ::unlink(tmp.c_str());
  }
  return ok;
}

}  // namespace

bool writeAtomically(const fs::path& p, const Data& data) {
  return writeBytesAtomically(p, data.data(), data.size());
}

bool writeAtomically(const fs::path& p, std::string_view text) {
  return writeBytesAtomically(p, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

namespace {

// One thread writes, in the order asked; a write not yet begun gives way to a
// newer one of the same file. Drained when the process ends.
std::atomic<bool> gWriterGone{false};

// Shared by calling threads and one worker thread. add() queues or merges jobs under mutex_ and
// signals queued_, and run() takes jobs from the front. finished_ wakes wait() each time a job
// ends. The thread starts lazily, on start() or the first add().
class Writer {
 public:
  // The thread is swapped out under the lock and joined outside it, because run() needs the lock
  // to finish. run() returns only once the queue is empty, so queued writes are made before the
  // join returns.
  ~Writer() {
    std::thread t;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      t.swap(thread_);
    }
    queued_.notify_all();
    if (t.joinable()) t.join();
    // Writes asked for later still in the process's exit are made at once.
    gWriterGone = true;
  }

  void start() {
    std::lock_guard<std::mutex> lock(mutex_);
    startLocked();
  }

  // Only queued jobs are searched. A job already taken by run() has left queue_, so a later write
  // of its path gets a new job at the back. A merged job keeps its original place in the order.
  void add(fs::path p, std::string bytes, std::function<void(bool)> done) {
    std::lock_guard<std::mutex> lock(mutex_);
    startLocked();
    for (Job& j : queue_) {
      if (j.path == p) {
        // The file gets the newer bytes; both callers hear the one result.
        j.bytes = std::move(bytes);
        if (done) j.done.push_back(std::move(done));
        return;
      }
    }
    Job j{std::move(p), std::move(bytes), {}};
    if (done) j.done.push_back(std::move(done));
    queue_.push_back(std::move(j));
    queued_.notify_all();
  }

  // Returns at once if no thread was ever started, since then nothing is queued. For a path, it
  // waits until no queued job names it and the running job is not it; for an empty path, until the
  // queue is empty and nothing runs.
  void wait(const fs::path& p) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    finished_.wait(lock, [&] {
      if (p.empty()) return queue_.empty() && !busy_;
      if (busy_ && busyPath_ == p) return false;
      return std::none_of(queue_.begin(), queue_.end(), [&](const Job& j) { return j.path == p; });
    });
  }

 private:
  struct Job {
    fs::path path;
    std::string bytes;
    std::vector<std::function<void(bool)>> done;
  };

  // Does nothing once stopping_ is set, so a writer being destroyed is not restarted.
  void startLocked() {
    if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { run(); });
  }

  // The lock is held except during a write and its completions, so add() and wait() are not held
  // up by a slow disk. Completions of a merged job run in the order their callers asked.
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything written
      Job j = std::move(queue_.front());
      queue_.pop_front();
      // busy_ and busyPath_ let wait() see a job that has left the queue but is not yet on disk.
      busy_ = true;
      busyPath_ = j.path;
      lock.unlock();
      bool ok = false;
      try {
        ok = writeBytesAtomically(j.path, reinterpret_cast<const uint8_t*>(j.bytes.data()), j.bytes.size());
      } catch (const std::exception& e) {
        // Out of memory for a path, say: this write fails, the writer goes on.
        logDiag("files", "cannot write %s: %s", j.path.c_str(), e.what());
      }
      for (auto& done : j.done) {
        try {
          done(ok);
        } catch (...) {
          logDiag("files", "a write's completion failed for %s", j.path.c_str());
        }
      }
      // busy_ is cleared only after every completion has run, so wait() returns after the
      // callbacks as well.
      lock.lock();
      busy_ = false;
      busyPath_.clear();
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Job> queue_;
  bool busy_ = false;
  fs::path busyPath_;
  bool stopping_ = false;
  std::thread thread_;
};

// A function-local static, destroyed at exit; its destructor drains the queue first.
Writer& writer() {
  static Writer w;
  return w;
}

}  // namespace

// Once the writer is gone, the write and its completion run synchronously on the caller's thread.
void writeAtomicallyLater(const fs::path& p, std::string bytes, std::function<void(bool)> done) {
  if (gWriterGone) {
    const bool ok = writeBytesAtomically(p, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (done) done(ok);
    return;
  }
  writer().add(p, std::move(bytes), std::move(done));
}

// Skipped after the writer is gone, because writes are synchronous by then.
void waitForWrites(const fs::path& p) {
  if (!gWriterGone) writer().wait(p);
}

void startWriterThread() {
  if (!gWriterGone) writer().start();
}

bool writePrivately(const fs::path& p, std::string_view text) {
  // Made with the owner's bits only, so no one else can open it even for a moment.
  if (!writeBytesAtomically(p, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0600)) return false;
  std::error_code ec;
  // The permissions are replaced afterwards because the umask applies at creation; replace leaves
  // exactly owner read and write.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  return !ec;
}

bool removeRecursively(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  return !ec;
}

// A rename, so it fails instead of copying when the two paths are on different file systems.
bool move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

// Folders are copied with their contents, existing files are overwritten, and symbolic links are
// copied as links rather than followed.
bool copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                         fs::copy_options::copy_symlinks, ec);
  return !ec;
}

std::vector<std::string> list(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error while opening or advancing ends the loop. A missing folder gives an empty list, and a
  // failure midway gives the names read so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Sorted because directory order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<uint64_t> size(const fs::path& p) {
  std::error_code ec;
  auto s = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(s);
}

// stat follows symbolic links; the nanosecond part becomes the fraction, so 5 seconds and
// 250000000 ns give 5.25.
std::optional<double> modificationTime(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace platform::files
