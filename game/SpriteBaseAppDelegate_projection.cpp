// The one-time stage preparation: which channels, members and sounds the game
// uses, and the angle tables.

#include <cmath>

#include "game/SpriteBaseAppDelegate.h"
#include "stage/Director.h"

void SpriteBaseAppDelegate::prepareMovie() {
  indexByOne = 0;
  for (int& c : clientState) c = 2;
  players = 1;

  leftAnimSpr = 1;
  rightAnimSpr = 5;
  reflections = 17;
  pinPool = 28;
  setterRefl = 39;
  sweeperRefl = 40;
  ballLightRefl = 42;
  lightRefl = 44;
  setterspr = 54;
  sweeperspr = 55;
  ballReturnSpr[0] = 57;
  ballReturnSpr[1] = 59;
  scoreboardspr = 61;
  neonspr = 62;
  lightspr = 63;
  ballLightspr = 73;
  handspr = 75;
  TVspr = 76;
  sheetspr = TVspr + 1;
  highlightspr = sheetspr + 1;
  gridspr = sheetspr + 3;
  firstNamespr = sheetspr + 7;
  scoreNumberPool = sheetspr + 11;
  scoreNumberLast = sheetspr + 202;
  TVMovieSpr = 280;
  scrollEndspr = 292;
  frameDisplaySpr = 293;
  lastSpriteChannel = 314;

  ballBase = 166;
  ballReturnBase = 166;
  standpic = 115;
  pinbase = 127;
  setterpic = 160;
  sweeperpic = 161;
  ballLight = 164;
  handpic = 183;
  frameDisplaymem = 250;
  frameDisplayNamemem = 260;
  scoreNamesmem = 262;
  tavNums = 278;
  neonBase = 305;
  starNums = 314;
  sideAnimCast = 473;
  firstAnimMem = 473;

  musicmem = 0;
  ambience = 1;
  backrow = 2;
  backwall = 3;
  sweepsnd = 5;
  churnsnd = 6;
  churnend = 7;
  fewpins = 8;
  guttersnd = 10;
  pinsnd = 11;
  finish = 14;
  strikesnd = 15;
  throwsnd = 17;
  rollsnd = 19;
  ballReturnSnd = 22;
  reactionsnd = 24;
  PAmem = 26;
  PAtest = PAmem + 12;
  PAcount = 11;

  // Every announcement starts unplayed (the table holds PAcount entries).
  for (int& played : PAplayed) played = 0;
  for (int i = 0; i < 256; ++i) {
    const float a = static_cast<float>(i) * 3.14159f / 128.0f;
    sinTbl[i] = std::sin(a);
    cosTbl[i] = std::cos(a);
  }

  coldStart();
  trailsMEM = Director::blankList();
  trailsX = Director::blankList();
  trailsY = Director::blankList();
  for (int& s : soundShad) s = 0;
  laneLeftEdge = 0;
  laneRightEdge = 360;
  frameInit = 0;
  frameTimer = 0;

  initAll();
  puppetAll();
  bowlGameStart();
  bwl_state = BWL_WAIT_PLAYERS;
  fluorescent = 5;
  neonState = 6;
  neonDelay = 0;
  showNeon();
}
