/*
 * Produces one device-wide identifier that applications share through a ring of named persistent
 * pasteboards, with this application's own copy kept in the user defaults. valueWithError scans
 * every slot and picks the value most slots agree on. It prefers the local copy when there is one,
 * then writes the local record back to this application's slot (or the first free one) and to the
 * defaults. The answer is cached for the process under a global mutex. resetForTesting only drops
 * that cache; the stored copies stay.
 */
#include "engagement/KDSharedUDID.h"

#include <map>
#include <mutex>

#include "platform/crypto/crypto.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/pasteboard.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"

namespace {

// Guards the cache and the whole read, scan and write sequence, so two threads never claim the
// same free slot or build two records.
std::mutex gMutex;
std::optional<std::string> gCached;

constexpr const char* kValueKey = "SharedUDID";
constexpr const char* kGuuidKey = "SharedUDID_guuid";
constexpr const char* kSlotKey = "SharedUDID_slot";
constexpr const char* kCreatedKey = "SharedUDID_createdTS";
constexpr const char* kOptOutKey = "SharedUDID_optOutTS";

platform::Error makeError(long code, const std::string& description) {
  return platform::Error{KDSharedUDID::kErrorDomain, code, platform::Dictionary{{"description", description}}};
}

std::optional<std::string> nonEmptyString(const platform::Dictionary& d, const char* key) {
  const platform::Value* v = d.find(key);
  if (!v || !v->isString() || v->string().empty()) return std::nullopt;
  return v->string();
}

}  // namespace

// A digest of a fresh UUID followed by eight hex digits of a random number, so each call gives a
// new value.
std::string KDSharedUDID::_getSharedUDID() {
  const std::string digest = platform::crypto::md5Hex(platform::crypto::uuidString());
  return digest + platform::format("%08x", platform::crypto::randomUInt32() % 4294967295u);
}

// Answers an empty dictionary when the pasteboard doesn't exist (it is opened without creating
// it), has no item of the type, fails to unarchive, or has a root that is not a dictionary.
platform::Dictionary KDSharedUDID::_getDictFromPasteboard(const std::string& name) {
  auto board = platform::Pasteboard::withName(name, false);
  if (!board) return {};
  auto data = board->dataForType(kItemType);
  if (!data) return {};
  auto archive = platform::KeyedUnarchiver::fromText(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!archive) return {};
  const platform::Value root = archive->decodeObject("root");
  return root.isDictionary() ? root.dictionary() : platform::Dictionary();
}

// Creates the pasteboard if needed and marks it persistent so the record outlives this
// application; nothing is written when archiving yields no text.
void KDSharedUDID::_setDictForPasteboard(const platform::Dictionary& dict, const std::string& name) {
  auto board = platform::Pasteboard::withName(name, true);
  if (!board) return;
  board->setPersistent(true);
  platform::KeyedArchiver archiver("NSDictionary");
  archiver.encodeObject("root", platform::Value(dict));
  if (auto text = archiver.archivedText()) board->setDataForType(platform::Data(text->begin(), text->end()), kItemType);
}

std::string KDSharedUDID::value() { return valueWithError(nullptr); }

std::string KDSharedUDID::valueWithError(platform::Error* error) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Once computed, the answer never changes in this process, and later calls report code 0 even
  // when the first call reported an opt-out or a discrepancy.
  if (gCached) {
    if (error) *error = makeError(0, "SharedUDID in cache from first call");
    return *gCached;
  }
  platform::UserDefaults& defaults = platform::UserDefaults::shared();

  // Kept, so this application finds its own slot again on the next launch.
  std::string guuid = defaults.stringForKey("app_guuid").value_or("");
  if (guuid.empty()) {
    guuid = platform::crypto::uuidString();
    defaults.setString("app_guuid", guuid);
  }

  std::optional<platform::Dictionary> local = defaults.dictionaryForKey(kValueKey);
  std::optional<std::string> localValue = local ? nonEmptyString(*local, kValueKey) : std::nullopt;

  std::optional<int> available, own;
  bool optedOut = false;
  std::optional<platform::Date> optOutDate;
  std::map<std::string, int> counts;
  std::vector<std::string> order;
  // A slot that doesn't exist or holds no value can be written to, and only the first such index
  // is kept. A slot whose guuid matches is this application's own, and an opt-out date in it marks
  // the application as opted out.
  for (int i = 0; i < kSlotCount; ++i) {
    const std::string name = kSlotPrefix + std::to_string(i);
    if (!platform::Pasteboard::withName(name, false)) {
      if (!available) available = i;
      continue;
    }
    const platform::Dictionary dict = _getDictFromPasteboard(name);
    const auto slotValue = nonEmptyString(dict, kValueKey);
    if (!slotValue) {
      if (!available) available = i;
    } else if (counts[*slotValue]++ == 0) {
      order.push_back(*slotValue);
    }
    if (nonEmptyString(dict, kGuuidKey) == guuid) {
      own = i;
      if (const platform::Value* out = dict.find(kOptOutKey); out && out->isDate()) {
        optedOut = true;
        optOutDate = out->date();
      }
    }
  }
  std::optional<std::string> mostReliable;
  int best = 0;
  // The highest count wins, and the strict comparison gives ties to the value seen first: slots
  // holding A, B, B, A give A.
  for (const auto& v : order)
    if (counts[v] > best) best = counts[v], mostReliable = v;

  std::string result;
  bool discrepancy = false;
  // The local copy always wins over the slots; a differing majority only turns into error code 2.
  if (localValue) {
    result = *localValue;
    discrepancy = mostReliable && *mostReliable != result;
  } else {
    // Without a local value, the majority value is adopted, or a new one is made when no slot
    // holds one. A fresh record carries the creation time and any opt-out date from the own slot.
    result = mostReliable.value_or(_getSharedUDID());
    if (!local) {
      local = platform::Dictionary{{kValueKey, result}, {kGuuidKey, guuid},
                                   {kCreatedKey, platform::Date{platform::Clock::shared().wallSeconds()}}};
      if (optedOut && optOutDate) local->set(kOptOutKey, *optOutDate);
    } else {
      local->set(kValueKey, result);
    }
  }

  // Uses the own slot first, else the first free one; when every slot belongs to others, only the
  // defaults are updated.
  if (const std::optional<int> slot = own ? own : available) {
    const std::string name = kSlotPrefix + std::to_string(*slot);
    local->set(kSlotKey, name);
    _setDictForPasteboard(*local, name);
  }
  defaults.setObject(kValueKey, *local);
  defaults.synchronize();

  // An opted-out application gets forty zeros instead of the stored value, and the zeros are what
  // gets cached.
  if (optedOut) {
    result = std::string(40, '0');
    if (error)
      *error = makeError(1, "Application with GUUID " + guuid + " is opted-out from SharedUDID as of " +
                                platform::dates::description(optOutDate.value_or(platform::Date{})));
  } else if (error) {
    *error = discrepancy ? makeError(2, "Found a discrepancy between stored SharedUDID (reliable) and redundant copies; "
                                        "one of the apps on the device is most likely corrupting the SharedUDID protocol")
                         : makeError(0, "SharedUDID succesfully retrieved");
  }
  gCached = result;
  return result;
}

void KDSharedUDID::resetForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  gCached.reset();
}

#include "platform/foundation/instances.h"

namespace {
// Registers the cache reset at static initialization, so a platform-wide instance reset also
// clears it.
[[maybe_unused]] const bool kSharedUDIDResets = platform::registerInstanceReset([] { KDSharedUDID::resetForTesting(); });
}  // namespace
