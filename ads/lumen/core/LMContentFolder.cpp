/*
 * Keeps writes under the content folder within a byte bound and an entry bound. usage walks the
 * folder tree, adding up regular file sizes and counting every entry. roomForWrite and room
 * compare that walk with the limits. Both share one flag, so a refusal is logged only on the first
 * refusal after the folder last had room.
 */
#include "ads/lumen/core/LMContentFolder.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "ads/lumen/core/LMEnvironment.h"
#include "platform/foundation/log.h"

namespace fs = std::filesystem;

namespace {

// Set while the folder is full: the next fill is logged once it had room again.
std::atomic<bool> gContentFolderFull{false};

bool refuse(const char* what) {
  // exchange returns the old value, so only the change from having room to full logs; every later
  // refusal stays silent until allow clears the flag.
  if (!gContentFolderFull.exchange(true))
    platform::logDiag("lumen", "LMAdEngine: the content folder is full (%s): writes into it fail", what);
  return false;
}

bool allow() {
  gContentFolderFull = false;
  return true;
}

}  // namespace

// Compares the normalized path with the content root part by part; the path must go on past the
// root with at least one non-empty part. For example, Content/a is inside, while Content itself,
// or Content/ with a trailing separator, is not.
bool LMContentFolder::contains(const fs::path& path) {
  const fs::path root = LMEnvironment::lmContentDir().lexically_normal();
  const fs::path p = path.lexically_normal();
  auto it = p.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;  // a trailing separator
    if (it == p.end() || *it != part) return false;
    ++it;
  }
  for (; it != p.end(); ++it)
    if (!it->empty()) return true;
  return false;
}

LMContentFolder::Usage LMContentFolder::usage() {
  Usage u;
  std::error_code ec;
  // Errors are not thrown: an unreadable or missing folder ends the walk, and the counts gathered
  // so far are returned.
  fs::recursive_directory_iterator it(LMEnvironment::lmContentDir(), fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    // Folders count as entries, just like files.
    ++u.entries;
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      const auto size = it->file_size(sizeError);
      // A file whose size cannot be read still counts as an entry but adds no bytes.
      if (!sizeError) u.bytes += size;
    }
  }
  return u;
}

bool LMContentFolder::roomForWrite(const fs::path& path, uint64_t bytes, bool append) {
  const Usage u = usage();
  std::error_code ec;
  const bool exists = fs::is_regular_file(path, ec);
  // Overwriting frees the old file's bytes; appending frees none.
  const uint64_t replaced = exists && !append ? fs::file_size(path, ec) : 0;
  // The file and the folders still to be made for it.
  uint64_t added = exists ? 0 : 1;
  // Each missing folder inside the content folder is one more entry. For example, a new file in a
  // missing folder x adds 2.
  for (fs::path folder = path.parent_path(); contains(folder) && !fs::exists(folder, ec); folder = folder.parent_path())
    ++added;
  if (u.entries + added > kMaxEntries) return refuse("kMaxContentEntries");
  // The freed bytes are capped at the current usage, so the unsigned subtraction cannot wrap.
  if (u.bytes - std::min(replaced, u.bytes) + bytes > kMaxBytes) return refuse("kMaxContentBytes");
  return allow();
}

LMContentFolder::Usage LMContentFolder::room() {
  const Usage u = usage();
  // A folder at or over either bound gets an empty Usage, meaning nothing may be unpacked.
  if (u.bytes >= kMaxBytes) {
    refuse("kMaxContentBytes");
    return {};
  }
  if (u.entries >= kMaxEntries) {
    refuse("kMaxContentEntries");
    return {};
  }
  allow();
  return {kMaxBytes - u.bytes, kMaxEntries - u.entries};
}
