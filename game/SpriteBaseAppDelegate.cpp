// Construction of the game flow object and the game's random draw.

#include "game/SpriteBaseAppDelegate.h"


#include "ads/rotor/rgAdRotorView.h"
#include "engagement/Kudos.h"
#include "engine/sound/Sound.h"
#include "leaderboard/LeaderboardUtil.h"
#include "leaderboard/LeaderboardView.h"
#include "platform/runloop/random.h"
#include "stage/Button.h"
#include "stage/Director.h"

SpriteBaseAppDelegate::SpriteBaseAppDelegate()
    : DirectorSystem(std::make_unique<Director>()),
      buttons(std::make_unique<Button>()),
      member(std::make_unique<DirMember[]>(kDirMemberCount)),
      sprite(std::make_unique<DirSprite[]>(kDirSpriteCount)) {
  // The object starts zero-filled: channels show nothing and buttons that the
  // cold start does not fill stay disabled.
  for (int i = 0; i < kDirSpriteCount; ++i) {
    DirSprite& s = sprite[i];
    s.member = 0;
    s.visible = false;
    s.blend = 0;
    s.foreColor = 0;
    s.oldMember = 0;
  }
  for (ButtonRec& b : buttonTable) {
    b = ButtonRec{};
    b.enable = false;
    b.touchRect = DirRect{0, 0, 0, 0};
  }
}

SpriteBaseAppDelegate::~SpriteBaseAppDelegate() {
  pingCancel_.cancel();
  waitForConversionPings();
  platform::input::Accelerometer& accelerometer = platform::input::Accelerometer::shared();
  if (accelerometer.delegate() == this) accelerometer.setDelegate(nullptr);
  // The services keep plain pointers to their delegates: take ours back.
  LeaderboardUtil& leaderboard = LeaderboardUtil::sharedInstance();
  if (leaderboard.mainDelegate() == this) leaderboard.setMainDelegate(nullptr);
  if (Kudos* kudos = Kudos::sharedInstance(); kudos && kudos->delegate() == this) kudos->setDelegate(nullptr);
  Director::cleanUpCastMembers(member.get());
}

int SpriteBaseAppDelegate::random(int n) {
  if (n < 1) return 1;
  const double r = static_cast<double>(platform::random::nextInt()) * (1.0 / 2147483648.0);
  int k = static_cast<int>(static_cast<float>(r) * static_cast<float>(n));
  if (k < 0) k = 0;
  if (k > n - 1) k = n - 1;
  return k + 1;
}
