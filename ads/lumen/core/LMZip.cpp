/*
 * Unpacks a zip archive through minizip into a randomly named staging folder inside the
 * destination, then merges the staging tree into the destination. Each entry is checked in order:
 * the entry count, the name, the Unix file type, the header sizes, and then the bytes actually
 * read. Any failure returns at once. Two scoped guards close the archive and remove the staging
 * folder on every return, success included. Nothing is moved into the destination until the
 * central directory has been read to its end.
 */
#include "ads/lumen/core/LMZip.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/crypto/crypto.h"

namespace fs = std::filesystem;

namespace {

// Stores the reason when the caller asked for one and returns false, so each check is a single
// return.
bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Moves what the staging folder holds into the destination, folder by
// folder; a file or link in the way of an entry is replaced.
// Only the filesystem calls that report through an error code: this runs on
// the file worker, and a name the system refuses must fail the package alone.
bool mergeInto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const fs::path target = to / entry.path().filename();
    std::error_code statusError;
    // A link to a folder counts as a file here, so it is renamed as a link rather than merged
    // into.
    const bool isDir = entry.is_directory(statusError) && !entry.is_symlink(statusError);
    const auto targetStatus = fs::symlink_status(target, statusError);
    // Folders present on both sides are merged entry by entry. symlink_status keeps a link at the
    // target from being followed.
    if (isDir && fs::is_directory(targetStatus)) {
      if (!mergeInto(entry.path(), target)) return false;
      continue;
    }
    // Anything else in the way is removed first, even a folder where a file lands, because rename
    // does not replace a folder with a file.
    if (fs::exists(targetStatus)) fs::remove_all(target, statusError);
    fs::rename(entry.path(), target, ec);
    if (ec) return false;
  }
  // An iteration error leaves ec set and ends the loop, so it fails the merge too.
  return !ec;
}

}  // namespace

bool LMZip::isSafeEntryName(const std::string& name) {
  // Names may have up to 255 bytes. A trailing "/" marks a folder and is accepted, but "/a",
  // "a\\b", "c:x", "a/../b" and "a//b" are all refused.
  if (name.empty() || name.size() > 255) return false;
  if (name.front() == '/') return false;
  for (const char c : name)
    if (c == '\\' || c == '\0' || c == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return false;
    if (part.empty() && slash != std::string::npos) return false;  // "a//b"
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

bool LMZip::unzipPackageToPath(const fs::path& zipFile, const fs::path& destination, std::string* error,
                               uint64_t maxBytes, uint64_t maxEntries) {
  // Caller bounds can only tighten the hard limits. A maxBytes of 0 refuses any entry with
  // content.
  maxBytes = std::min(maxBytes, kMaxTotalBytes);
  maxEntries = std::min(maxEntries, kMaxEntries);
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (!fs::is_directory(destination, ec)) return fail(error, "cannot create the destination folder");
  // The archive file's own size is checked before minizip opens it.
  const auto zipSize = fs::file_size(zipFile, ec);
  if (ec) return fail(error, "no package");
  if (zipSize > kMaxPackageBytes) return fail(error, "package too large");

  unzFile zip = unzOpen64(zipFile.c_str());
  if (!zip) return fail(error, "not a zip package");
  struct Closer {
    unzFile z;
    ~Closer() { unzClose(z); }
  } closer{zip};

  // The staging folder sits inside the destination, so the later renames move within it. The
  // random suffix keeps it apart from the names already there.
  const fs::path staging = destination / (".lmunzip-" + platform::crypto::toHex(platform::crypto::randomBytes(6)));
  fs::create_directory(staging, ec);
  if (ec) return fail(error, "cannot create a staging folder");
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } cleanup{staging};

  uint64_t entries = 0;
  uint64_t total = 0;
  std::vector<char> buffer(64 * 1024);
  int rc = unzGoToFirstFile(zip);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    // Folder entries count toward the limit too.
    if (++entries > maxEntries) return fail(error, "too many entries");
    unz_file_info64 info{};
    char nameBytes[257] = {};
    // One byte of nameBytes is held back so the name stays terminated. A size_filename above 256
    // means the name was cut short, so it is refused.
    if (unzGetCurrentFileInfo64(zip, &info, nameBytes, sizeof nameBytes - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
      return fail(error, "unreadable entry");
    if (info.size_filename > 256) return fail(error, "entry name too long");
    const std::string name(nameBytes, info.size_filename);
    if (!isSafeEntryName(name)) return fail(error, "unsafe entry name: " + name);
    // Unix hosts keep the file type in the upper half of the attributes.
    const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
    // A host system of 3 in the high byte of version means Unix. There, a type of 0 is let
    // through, and any type other than a file or folder, such as a link or device, is refused.
    if ((info.version >> 8) == 3 && (mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG && (mode & S_IFMT) != S_IFDIR)
      return fail(error, "link or special file: " + name);

    const fs::path target = staging / fs::path(name);
    if (name.back() == '/') {
      fs::create_directories(target, ec);
      if (ec) return fail(error, "cannot create folder " + name);
      continue;
    }
    // The header sizes are checked first to refuse early; the read loop checks again against the
    // bytes actually read.
    if (info.uncompressed_size > kMaxEntryBytes) return fail(error, "entry too large: " + name);
    if (total + info.uncompressed_size > maxBytes) return fail(error, "package unpacks too large");
    fs::create_directories(target.parent_path(), ec);
    std::error_code placeError;
    // The target must not exist yet, so a duplicate entry name, or a file entry where a folder was
    // made, fails instead of overwriting.
    if (ec || fs::symlink_status(target, placeError).type() != fs::file_type::not_found)
      return fail(error, "cannot place " + name);
    if (unzOpenCurrentFile(zip) != UNZ_OK) return fail(error, "cannot open entry " + name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    uint64_t written = 0;
    bool ok = static_cast<bool>(out);
    for (;;) {
      const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      written += static_cast<uint64_t>(n);
      // The header's size is not trusted: the bytes themselves are counted.
      if (written > info.uncompressed_size || total + written > maxBytes) {
        ok = false;
        break;
      }
      out.write(buffer.data(), n);
      if (!out) {
        ok = false;
        break;
      }
    }
    const int closed = unzCloseCurrentFile(zip);
    out.close();
    // The entry must end exactly at the header's size. A short entry fails here; a long one has
    // already failed in the loop.
    if (!ok || !out || closed != UNZ_OK || written != info.uncompressed_size)
      return fail(error, "damaged or oversized entry " + name);
    total += written;
  }
  // Any code other than the end of the list means the directory could not be walked to its end.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return fail(error, "damaged directory");
  // The Cleanup guard removes the emptied staging folder after this.
  if (!mergeInto(staging, destination)) return fail(error, "cannot move the package into place");
  return true;
}
