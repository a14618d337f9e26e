// The sound table and the side-animation lists, loaded once at launch, and the
// lane theme's announcement set.

#include "engine/sound/Sound.h"
#include "game/SpriteBaseAppDelegate.h"
#include "stage/Director.h"

namespace {

// Slots 26..36 are the announcements, loaded by loadPAsounds.
constexpr const char* kSoundFiles[SpriteBaseAppDelegate::kSoundCount] = {
    "button.caf",       "ambient_D.caf",    "back_row.caf",      "backwallA.caf",     "backwallB.caf",
    "sweeper.caf",      "churn_loop2.caf",  "churn_end.caf",     "few_pins.caf",      "few_pins.caf",
    "gutter.caf",       "one_pin.caf",      "one_pin.caf",       "light.caf",         "small_finish.caf",
    "strike_A.caf",     "strike_B.caf",     "throw_ball.caf",    "swoosh.caf",        "roll_A.caf",
    "roll_B.caf",       "roll_C.caf",       "return_roll.caf",   "ball_return_end.caf", "reactionA.caf",
    "reactionB.caf",    nullptr,            nullptr,             nullptr,             nullptr,
    nullptr,            nullptr,            nullptr,             nullptr,             nullptr,
    nullptr,            nullptr,            "reactionC.caf",     "appear.caf",        "arm_whip.caf",
    "chop.caf",         "drumroll.caf",     "fanfare.caf",       "gulpA.caf",         "gulpB.caf",
    "gulpC.caf",        "harp.caf",         "jackpot.caf",       "jump.caf",          "number_spin.caf",
    "pour.caf",         "sizzle.caf",       "slide_whistle.caf", "turkey.caf",        "wheep.caf",
    "whip_quick.caf",   "whip.caf",         "whistle.caf",       "kaChing.caf",       "TakePoint.caf",
};

// Slots 26 to 36 are exactly the eleven null entries of kSoundFiles, so the lane's set goes into
// slots that loadAssets leaves without a clip.
constexpr int kFirstAnnouncement = 26;
constexpr int kAnnouncements = 11;

// The Tav set: entry i goes to slot 26 + i. prefetchLaunchSounds also prefetches this set, and not
// the Star set.
constexpr const char* kTavAnnouncements[kAnnouncements] = {
    "m_ball_return.caf", "m_child.caf", "m_funnelcake.caf", "m_heads.caf",  "m_jeep.caf",   "m_manager.caf",
    "m_bartender.caf",   "m_cook.caf",  "m_owner.caf",      "m_scissors.caf", "m_shoes.caf",
};

// The Star set, in the same slot order as the Tav set. Swapping lanes reloads all eleven slots
// from here.
constexpr const char* kStarAnnouncements[kAnnouncements] = {
    "r_ball_returnA.caf", "r_ball_returnB.caf", "r_manager.caf", "r_deejay.caf", "r_forehead.caf",
    "r_jukebox.caf",      "r_lost_child.caf",   "r_owner.caf",   "r_no_walking.caf", "r_cashier.caf",
    "r_skating.caf",
};

// Eight list names, left side then right side; list k sets animListStarts[k] and
// animListCounts[k].
constexpr const char* kAnimLists[8] = {"L_strike", "L_sixspare", "L_guttersix", "L_gutterspare",
                                       "R_strike", "R_sixspare", "R_guttersix", "R_gutterspare"};

// Every clip, fixed or announcement, loads through this one call; only the file name differs.
void loadClip(Sound& s, const char* file) { s.LoadEffect(nullptr, file, nullptr, 0, 0, 0, btVector3(0, 0, 0)); }

}  // namespace

void SpriteBaseAppDelegate::prefetchLaunchSounds() {
  // loadAssets' clips, then the announcements of the lane a cold start shows.
  std::vector<const char*> files(std::begin(kSoundFiles), std::end(kSoundFiles));
  files.insert(files.end(), std::begin(kTavAnnouncements), std::end(kTavAnnouncements));
  Sound::PrefetchEffects(files);
}

// Null entries in kSoundFiles are skipped here and filled by the loop below.
void SpriteBaseAppDelegate::loadAssets() {
  // The clips first; the announcement handles stay empty until the lane's set is loaded.
  for (int slot = 0; slot < kSoundCount; ++slot) {
    if (!kSoundFiles[slot]) continue;
    _sounds[slot] = std::make_unique<Sound>();
    loadClip(*_sounds[slot], kSoundFiles[slot]);
  }
  // Each announcement slot gets an empty Sound, so loadPAsounds has an object to load into for any
  // lane.
  for (int slot = kFirstAnnouncement; slot < kFirstAnnouncement + kAnnouncements; ++slot)
    _sounds[slot] = std::make_unique<Sound>();

  // The lists are packed back to back in animLists. If the first two lists hold 4 and 3 entries,
  // the starts are 0, 4 and 7, and each read may only use the space the earlier lists left.
  int total = 0;
  for (int k = 0; k < 8; ++k) {
    animListStarts[k] = total;
    const int capacity = static_cast<int>(animLists.size()) - total;
    const int count = Director::integerArrayFromFileArray(kAnimLists[k], animLists.data() + total, capacity);
    animListCounts[k] = count;
    total += count;
  }
}

void SpriteBaseAppDelegate::loadPAsounds(int lane) {
  // Any lane other than LANE_TAV or LANE_STAR returns without loading, so the slots keep the set
  // loaded before.
  const char* const* set = lane == LANE_TAV ? kTavAnnouncements : lane == LANE_STAR ? kStarAnnouncements : nullptr;
  if (!set) return;
  for (int i = 0; i < kAnnouncements; ++i)
    if (Sound* s = soundAt(kFirstAnnouncement + i)) loadClip(*s, set[i]);
}
