#pragma once
// The game flow object: every piece of game state lives in its fields, and
// small step functions read and write them in a fixed order each frame.
// The fields are grouped by concern in the plain structs below, which the
// object is made of (their names stay the game's own, reached as before); the
// operations come one section per implementation file
// (SpriteBaseAppDelegate_<file>.cpp), in the order a frame runs.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engagement/KudosDelegate.h"
#include "leaderboard/LeaderboardMainDelegate.h"
#include "platform/foundation/value.h"
#include "platform/input/accelerometer.h"
#include "platform/net/http_get.h"
#include "stage/DirRecords.h"

class Bowling3D;
class ObjInst;
class Button;
class Director;
class LeaderboardView;
class rgAdRotorView;
class Sound;
class WindowViewController;
namespace platform::ui {
class TextField;
class ViewController;
class Window;
}

using CGPoint = stage::Point;

// Per-ball state of the bowling state machine (`bwl_state`).
enum BowlState : int {
  BWL_WAIT_PLAYERS = 4,
  BWL_START_GAME = 7,
  BWL_UNUSED_14 = 14,  // 14, 20 and 21 are tested by the frame handlers, never set
  BWL_GAME_OVER = 17,
  BWL_AIM = 19,
  BWL_UNUSED_20 = 20,
  BWL_UNUSED_21 = 21,
  BWL_LIGHTS_ON = 22,
  BWL_BALL_DONE = 23,
  BWL_FRAME_DONE = 25,
  BWL_SETTER_DOWN = 26,
  BWL_SETTER_UP = 27,
  BWL_SWEEP_OUT = 28,
  BWL_SWEEP_BACK = 29,
  BWL_SET_PINS = 30,
  BWL_NEXT_BALL = 32,
  BWL_WAIT_REMOTE = 33,
  BWL_LOCAL_TURN = 34,
  BWL_GUARD_DOWN_2 = 37,
  BWL_HANDS_UP = 40,
  BWL_RACK_3D = 41,
  BWL_SWEEP_OUT_2 = 46,
  BWL_SWEEP_BACK_2 = 47,
  BWL_ROLLING = 48,
};

// Screen state (`_state`). The game's own names are kept; the values the game
// reaches without one are named here for what they do.
enum ScreenState : int {
  SCREEN_INACTIVE = 0,
  SCREEN_QUIT_DONE = 1,  // after leaving the application
  SCREEN_TITLE = 2,
  SCREEN_CHOOSE_LANE = 3,
  SCREEN_PLAYER_SETUP = 4,
  SCREEN_TROPHY_ROOM = 5,
  SCREEN_LOAD_START = 6,   // music out, on to loading
  SCREEN_LOADING = 7,      // the loading card
  SCREEN_BACK_TO_TITLE = 8,
  SCREEN_INFO = 9,
  SCREEN_PAUSE = 10,
  SCREEN_QUITTING = 11,
  SCREEN_GAME = 12,
  SCREEN_UNUSED_13 = 13,   // never set; only a saved game may carry it
};

// How the current turn is played (`controlMode`).
enum ControlMode : int {
  CONTROL_RECORD = 1,
  CONTROL_LOCAL = 2,
  CONTROL_REMOTE = 13,
};

// Game mode (`gameMode`).
enum GameMode : int {
  GAME_MODE_NONE = -1,
  PLAY_CLASSIC = 0,
  PLAY_STRIKES_IN_A_ROW = 2,
};

// Lane themes (`laneType`).
enum LaneType : int {
  LANE_TAV = 0,
  LANE_STAR = 1,
  LANE_STRIKES = 2,  // the strikes-in-a-row game's own lane
};

// One roll as recorded (or to be played back).
struct RollRecord {
  int roll = 0;
  int color = 0;
  int weight = 0;
  int throwX = 0;
  int throwSpeed = 0;
  int throwAngle = 0;
  int curveBase = 0;
  int curveRecord[18] = {};
  float firstPinX = 0;
  float firstPinZ = 0;
  float firstPinAng = 0;
  float firstPinSpd = 0;
  int pinsStanding[10] = {};
  float gutter = 0;
  int count = 0;
};

// The last aim, recorded or received.
struct AimRecord {
  int aim = 0;
  int color = 0;
  int h = 0;
  int count = 0;
};

// The game's audio-session interruption listener: the session goes off while
// another client interrupts and comes back, in the media-playback category,
// when the interruption ends. The client data is not read.
void audioInterruptionListener(void* clientData, uint32_t interruptionState);


// ======================= state, by concern =======================

// Players, the game being played and the per-ball state machine.
struct PlayersAndFrames {
  std::string screenName[4];
  char nameEntered[4] = {};
  int ballColor[4] = {};
  int ballWeight[4] = {};
  int ballState[4] = {};
  int playerState[4] = {};
  int playerType[4] = {};
  int clientState[4] = {};
  int players = 0;
  int playernum = 0;
  LaneType laneType = LANE_TAV, laneTypeLoaded = LANE_TAV;
  GameMode gameMode = PLAY_CLASSIC;
  int strikeCount = 0;
  int missesRemaining = 0;
  int turkeyBonus = 0, sixpackBonus = 0, strikesTotalScore = 0;
  char showStrikesExplanation = 0;
  int indexByOne = 0;
  BowlState bwl_state{}, bwl_oldState{};
  int bwl_stateTimer = 0;
  // Game-over steps already taken this game (kGameOver* bits): each runs once
  // however the sequence's timer is held.
  int gameOverStepsDone = 0;
  ControlMode controlMode{};
  int gameFrame = 0;
  int ballcnt = 0;
  int playMode = 0;
  int gameStartTracked = 0;
  char calculatedAchievements = 0;
};

// The pins, the deck they stand on and its lamps.
struct PinsState {
  char p_standing[10] = {};
  float p_X[10] = {}, p_Z[10] = {}, p_X2[10] = {}, p_Z2[10] = {}, p_Y[10] = {};
  float p_ang1[10] = {}, p_spd1[10] = {}, p_ang2[10] = {}, p_spd2[10] = {};
  int p_tilt[10] = {}, p_dspang[10] = {};
  int leftstanding = 0;
  int laneLeftEdge = 0, laneRightEdge = 0;
  float rX = 0, rZ = 0, rB = 0, b_ratio = 0, p_ratio = 0;
  int hitter = 0, hittee = 0;
  int allowPinCollisions = 0;
  int firstcoll = 0, secondcoll = 0, pinSoundLevel = 0, lasthit = 0;
  int setterball = 0, settercnt = 0;
  char last3DpinSetup[10] = {};
  // The deck lamps as the lane last showed them: a new lane frame shows every
  // lamp, so entering it (resume, back from a menu) puts these back.
  bool pinLightsOn = false;
  int ballLightOn = -1;
};

// The ball: aiming hands, the throw, the 2D roll and the hand-over to the lane scene.
struct BallAndRoll {
  float ballX = 0, ballY = 0, ballZ = 0, oldBallZ = 0, ballangle = 0;
  int ballspd = 0, ball3Dspd = 0, rolling = 0, rollcnt = 0, falling = 0, ballenab = 0;
  int gutter = 0;
  float gutterZ = 0;
  float ball3DZ = 0;
  float curveH = 0;
  int curveBase = 0;
  int handH = 0, handV = 0, oldHandH = 0;
  int drawBack = 0, releaseFlag = 0;
  float trackHval = 0, modH = 0;
  float saveX = 0, saveZ = 0, saveSpd = 0, saveAng = 0;
  char justThrewBall = 0, run3D = 0;
  float accelAtThrow[3] = {};
  int oldmouseH = 0, oldmouseV = 0;
  AimRecord aimRecord{};
  RollRecord rollRecord{}, rollPlayback{};
  DirList curveRecord{}, myRolls{}, playbackFIFO{};
  int aimTimer = 0, rollRetries = 0, rollWaitCounter = 0;
};

// The score sheet: ball lists, marks, the sheet's glyphs and its fades.
struct ScoreSheet {
  DirList score1{}, score2{}, score3{}, score4{};
  int marklist[4] = {}, frm10mark[4] = {}, turkeylist[4] = {};
  char split710 = 0;
  int splitStanding = 0;
  char allowFieldGoalMovie = 0;
  int scoreZoom = 0, missesZoom = 0;
  int scoreseq = 0;
  DirList trailsMEM{}, trailsX{}, trailsY{};
  int cumScore = 0, scoreIndex = 0;
  int frameDisplayState = 0;
  int frameDisplayH = 0;
  int numberBase = 0, numdigs = 0;
  int scoreFade = 0, movieFade = 0;
  int baseV = 0;
  int textkern[25] = {};
};

// The lane end's machinery: lights, neon, pin setter's sweeper and the ball return.
struct LaneMachinery {
  int sweeperHeight = 0, sweepIn = 0;
  int fluorescent = 0, fluorcnt = 0;
  int neonState = 0, neonDelay = 0, neonAnimCnt = 0;
  int ballReturnColor = 0, colorOffset = 0;
  int ballReturn[2] = {}, ballReturnColorList[2] = {}, ballReturnPic[2] = {};
  float ballReturnAnimCnt[2] = {};
};

// The scenery around the lane: side animations, TV movies and the crowd.
struct SceneryAndMovies {
  char sideAnimsToBeLoaded = 0;
  int movieQueueNext = 0, movieQueueLast = 0;
  std::string movieQueue[10];
  int neonAnimList[8] = {};
  int ballReturnList[431] = {};
  int TVMovieList[5100] = {};
  std::vector<int> animLists = std::vector<int>(80000);
  int animListStarts[8] = {}, animListCounts[8] = {};
  int TVMovieListLength = 0, TVMovieCnt = 0, TVMovieTimer = 0;
  int leftAnimListLength = 0, rightAnimListLength = 0, leftAnimCnt = 0, rightAnimCnt = 0;
  int leftAnimTimer = 0, rightAnimTimer = 0;
  // Running side lists: positions in `animLists` of the next record.
  int leftAnimPtr = 0, rightAnimPtr = 0;
  int globalAnimCnt = 0;
  int sideAnimQueue[250] = {};
  int sideAnimQueueLength = 0;
  int crowdWatches = 0;
  char crowdAlreadyStarted = 0;
};

// Effects, music, the crowd's ambience and the announcements.
struct SoundState {
  static constexpr int kSoundCount = 60;
  std::unique_ptr<Sound> _sounds[kSoundCount];
  std::unique_ptr<Sound> songChoice;
  float _soundVolume = 0, _musicVolume = 0;
  float songVol = 0;
  int musicTrack = 0, loadedMusicTrack = 0;
  int _sliderSoundNobX = 0, _sliderMusicNobX = 0;
  int snippetPlaying = 0, _playSnippetTime = 0;
  int PAVolume = 0;
  int ambientTimer = 0;
  float ambientVol = 0;
  int soundShad[8] = {};
  // Sound indices fixed by the stage preparation.
  int musicmem = 0, ambience = 0, backrow = 0, backwall = 0, sweepsnd = 0, churnsnd = 0, churnend = 0,
      fewpins = 0, guttersnd = 0, pinsnd = 0, finish = 0, strikesnd = 0, throwsnd = 0, rollsnd = 0,
      ballReturnSnd = 0, reactionsnd = 0, PAmem = 0, PAtest = 0, PAcount = 0;
  int PAplayed[11] = {};
  int PAdelay = 0;
};

// The screens and menus, the frame loop and the touches and tilt that drive them.
struct ScreensAndMenus {
  ScreenState _state = SCREEN_INACTIVE, oldState = SCREEN_INACTIVE, restoreState = SCREEN_INACTIVE,
              restoreState2 = SCREEN_INACTIVE;
  int stateTimer = 0;
  int _frameTimer = 0;
  unsigned int userTimeout = 0;
  int frameRateReducer = 0;
  char gameLogicRunning = 0, gamePaused = 0, quitting = 0, cameFromGame = 0, leaderboardWasInterrupted = 0;
  char optionShowScore = 0, optionShowTV = 0, useAccelerometer = 0;
  int highlightedTextBox = 0;
  int toggleHandle[2] = {};
  int _editing = 0, _waittimer = 0;
  int scrollH = 0, scrollV = 0;
  int helpScrollDelay = 0;
  CGPoint hardTouchPoint{}, hardDragPoint{}, hardReleasePoint{};
  CGPoint softTouchPoint{}, softDragPoint{}, softReleasePoint{};
  CGPoint touchList[8]{};
  int touchFIFOindex = 0;
  char touchFIFOwrapped = 0;
  int frameTimer = 0, frameInit = 0;
  double _accelerometer[3] = {};
};

// Records that outlive a game: the saved game, the trophy boards, the house
// records, and the items only the saved game keeps.
struct Records {
  platform::Value saveGameArray;  // array
  int gameSaveSignature = 0;
  platform::Value playersData;    // dictionary: name -> four-number record
  std::string Names300[5];
  std::string Names710[5];
  std::string NamesTrophy[3];
  int highGameScore = 0, highAverageScore = 0, highSeriesScore = 0;
  int selectEnable = 0, p_entries = 0, curveAmount = 0, g_chat = 0, g_chatspr = 0;
  float p_collX1 = 0, p_collZ1 = 0, p_collX2 = 0, p_collZ2 = 0, rXtbl = 0, rZtbl = 0;
};

// The stage as the game lays it out once: projection tables, the channels its
// objects are drawn in, and the first cast members of each picture set.
struct StageLayout {
  float sinTbl[256] = {}, cosTbl[256] = {};
  float dispXtbl[11] = {}, dispYtbl[11] = {}, Ztbl[11] = {};
  int dispHGTtbl[11] = {}, objYtbl[11] = {}, pictbl[11] = {};
  int Xratio = 0, Sratio = 0;
  int leftAnimSpr = 0, rightAnimSpr = 0, reflections = 0, pinPool = 0, setterRefl = 0, sweeperRefl = 0,
      ballLightRefl = 0, lightRefl = 0, setterspr = 0, sweeperspr = 0, ballReturnSpr[2] = {},
      scoreboardspr = 0, neonspr = 0, lightspr = 0, ballLightspr = 0, handspr = 0, TVspr = 0, sheetspr = 0,
      highlightspr = 0, gridspr = 0, firstNamespr = 0, scoreNumberPool = 0, scoreNumberLast = 0,
      TVMovieSpr = 0, scrollEndspr = 0, frameDisplaySpr = 0;
  int ballBase = 0, ballReturnBase = 0, standpic = 0, pinbase = 0, setterpic = 0, sweeperpic = 0,
      ballLight = 0, handpic = 0, frameDisplaymem = 0, frameDisplayNamemem = 0, scoreNamesmem = 0,
      tavNums = 0, neonBase = 0, starNums = 0, sideAnimCast = 0, firstAnimMem = 0;
  int spriteVlist[kDirSpriteCount] = {};
  int lastSpriteChannel = 0;
};

class SpriteBaseAppDelegate : public LeaderboardMainDelegate,
                              public KudosDelegate,
                              public platform::input::AccelerometerDelegate,
                              public PlayersAndFrames,
                              public PinsState,
                              public BallAndRoll,
                              public ScoreSheet,
                              public LaneMachinery,
                              public SceneryAndMovies,
                              public SoundState,
                              public ScreensAndMenus,
                              public Records,
                              public StageLayout {
 public:
  static constexpr int kCastMemberDefined = 743;  // members 0..742

  // ---- construction, the random draw (SpriteBaseAppDelegate.cpp) ----
  SpriteBaseAppDelegate();
  ~SpriteBaseAppDelegate() override;
  SpriteBaseAppDelegate(const SpriteBaseAppDelegate&) = delete;
  SpriteBaseAppDelegate& operator=(const SpriteBaseAppDelegate&) = delete;
  int random(int n);

  // ---- launch and life cycle (_lifecycle) ----
  static void initialize();
  // Starts decoding the pictures of the cast libraries the launch preloads, on
  // helper threads, before there is a game object (see TavApp's startAhead).
  static void prefetchLaunchPictures();
  // The same for the sound clips the launch loads.
  static void prefetchLaunchSounds();
  // The cast library of a lane's set (13-15), or -1 for no lane.
  static int laneSetLib(int lane);
  void applicationDidFinishLaunching();
  void applicationWillResignActive();
  void applicationDidBecomeActive();
  void applicationWillTerminate();
  void SpriteBaseMemoryWarning();
  void accelerometerDidAccelerate(double x, double y, double z);
  void accelerometerDidAccelerate(platform::input::Accelerometer& accelerometer,
                                  const platform::input::Acceleration& acceleration) override;
  void textFieldDidBeginEditing();
  void textFieldDidEndEditing(const std::string& text);
  bool textFieldShouldReturn(platform::ui::TextField* field);
  // The game-in-progress flag that termination saves with.
  int gameInProgressFlag(bool wasInactive) const;
  void initTitle();
  void showPause(bool show);
  void setGamePriorities();
  void startGame();
  void SetupGameReturn();
  void addScore();
  void updateInterface() {}

  // ---- cold start (_coldstart), the cast (_cast), assets (_assets) ----
  void initColdStartVariables();
  void clearTrophyValues();
  void defineCastMembers();
  void loadAssets();
  void loadPAsounds(int lane);

  // ---- stage preparation and projection (_projection) ----
  void prepareMovie();
  void sortObjects();
  void calc(float x, float y, float z, int picture, int slot);

  // ---- one frame: counters, menu or game, the frame handlers (_frame) ----
  void gameLogic();
  void prepareFrame();
  void enterFrame();
  void exitFrame();
  void mouseDown();
  void mouseUp();
  int testMouse();
  bool mouseRange();
  void setMod(bool steerByAccelerometer);
  void setPause() { gamePaused = true; }
  void clearPause() { gamePaused = false; }
  // Hooks that do nothing.
  void keyDown() {}
  void timeout() {}
  void updateGameSettings() {}
  void revealMenuButton() {}
  void testBeer() {}
  void animateBall() {}
  void startLevel() {}
  void showTitleAd() {}

  // ---- touches (_touch) ----
  void handleTap(float x, float y);
  void handleGrab(float x, float y);
  void handleThrow(float x, float y);
  // A touch the system took away, or one that ended while the lane scene had
  // the ball: no release, but the finger is no longer down.
  void handleCancel();
  // The same with the view point as one value.
  void handleTap(CGPoint p) { handleTap(p.x, p.y); }
  void handleGrab(CGPoint p) { handleGrab(p.x, p.y); }
  void handleThrow(CGPoint p) { handleThrow(p.x, p.y); }
  CGPoint translateLocation(float x, float y) const;
  void trackTouch(float x, float y);

  // ---- the menu screens (_menus) ----
  void interfaceButtons(float hardX, float hardY, float softX, float softY, int type);
  void initInfo();
  void initTrophy();
  void choosePlayerSetup();
  void goBowling();

  // ---- per-screen stage work and drawing (_render) ----
  void renderScene();
  void setGLparams();
  void drawGameScreen();
  int helpScrollEnd() const;
  int fitTextIntoWidth(const std::string& text, const std::string& fontName, int fontSize, int width, int height);

  // ---- starting a game, the control mode (_flow) ----
  void coldStart();
  void bowlGameStart();
  void initAll();
  void initGameVariables();
  void setControlMode();
  void playbackFailsafe();

  // ---- the per-ball state machine (_bowling) ----
  void BowlingGameLogic();
  // Network-play hooks: nothing to exchange without a network game.
  void sendMyRoll() {}
  void sendMyAim() {}
  void sendMyStateToAll(int, int) {}
  void sendSyncEvent(int, int) {}
  int getNextRoll() { return 0; }
  int makeServerString(int, int) { return 0; }
  int parseServerString(const std::string&, int) { return 0; }
  int convertState(int) { return 0; }
  void setUpGame(int) {}
  void addNewPlayer(int, int) {}
  void disableOnePlayer(int, int) {}
  void countPlayers() {}
  void sendRollRequest(int) {}
  void getESresults(int, int) {}
  void doSyncAction(int, int) {}

  // ---- aiming and the hands (_hands) ----
  void justHands();
  void handsUp(int v);
  void handsDown(int v);
  void moveHands();
  void showHands();
  void makeAimRecord();
  int trackH(int x);
  void doScrollH();

  // ---- the throw and the 2D roll (_roll) ----
  bool computeThrow();
  bool throwBall();
  float HtoX(int h);
  void rollBall();
  void allowCurve();
  void fallInGutter();
  void dorollsnd();
  void releaseMouse();

  // ---- hand-over to the lane scene (_handover) ----
  void init3D(Bowling3D* scene);
  bool doing3D() const { return run3D != 0; }
  bool start3D();
  std::array<bool, 10> readPinStanding() const;
  void process3Dsounds(float pinHeight, const ObjInst* ball);
  void end3D(const bool standing3D[10]);
  void ballBehindPins();
  void UpdateAccel(int count, const float axis[3]);
  // Lane-plane points (y foreshortened by 0.22) and polar form (angle in degrees, 0..360).
  struct PolarPoint {
    float r = 0;
    float angle = 0;
  };
  static PolarPoint rect2polar(CGPoint p);
  static CGPoint polar2rect(PolarPoint p);

  // ---- the 2D pins (_pins) ----
  void movePins();
  void docoll();
  void testcoll(int a, int b, bool isBall);
  DirRect intersect(DirRect a, DirRect b);
  void docollsnd(int pin);
  void turn(int pin, int unused);
  void showSetter(bool withPins);

  // ---- scoring a ball (_scoring) ----
  void setPins();
  void ballScore();
  void countPins();
  void testResult();
  void showPinLights();
  void clearPinLights();
  void showBallLight(int which);  // 0 first, 1 second, -1 none
  void reapplyDeckLights();
  char allSplits();
  int testSplit(const int32_t* pattern);
  int computeScore(DirList list, int frame);
  int computePartialScore(DirList list, int frame);
  int nextBalScr(DirList list);
  int totalScore(DirList list);
  void completeRollRecord();
  void setScoreSeq(int seq);

  // ---- ball, frame and player advance (_advance) ----
  void nextBall();
  void nextPlayer();
  void setBallcnt(int n);
  void goFrame(int);

  // ---- achievements (_achievements) and records (_records) ----
  void finalMovie();
  void crowdReaction();
  void calculateAchievements();
  void markUp300(int index);
  void markUp710(int index);
  void checkHighScores();

  // ---- the score sheet and frame panel (_sheet) ----
  void drawScore();
  void drawSheet();
  void showScore();
  void showFrameNumber();
  void updateFrameDisplay(int state);
  // Places glyph `index` of `trailsMEM`; returns the spacing to the next glyph.
  int setXY(int base, int index, int x, int y);
  void fadeInScore(int step);
  void fadeInMovie(int step);

  // ---- TV movies (_movies) ----
  void playMovie(const std::string& name);
  void queueMovie(const std::string& name);
  void startTVMovie(const std::string& name);
  bool doTVMovie();
  void stopTVMovie();

  // ---- scenery beside the lane (_scenery) ----
  void showNeon();
  void loadSideAnimation(int n);
  void startLeftAnimation(int n);
  void startRightAnimation(int n);
  void randomSideAnimations();
  void doLeftAnimation();
  void doRightAnimation();
  // Interprets the record at `p` onto the side starting at channel `c`;
  // returns the position after it (or `p` while it waits, -1 for a bad record).
  int showSideAnim(int p, int c);

  // ---- the lane end's machinery and the sound bed (_machinery) ----
  void churn();
  void showSweeper();
  void dosweep(int depth);
  void startBallReturn(int colour, int owner);
  void showBallReturn();
  void doAmbience();
  void doScroll();
  void showFade();
  void randomPA();

  // ---- sound (_sound) ----
  void playSound(int index, float volume);
  void clickSound();
  void stopSound(int index);
  bool soundIsPlaying(int index);
  void setSoundVolume(int index, float volume);
  void setMusicVolume(float volume);
  void stopAllSounds();
  void stopMusic();
  void stopAmbience();
  void playMusic(float volume);
  // Opens the lane's music ahead of the game that will play it.
  void prepareMusic();
  void fadeOutMusic();

  // ---- the saved game (_savegame) ----
  void saveGame(int gameInProgress);
  void restoreGame();
  void legacyRestore(int signature);

  // ---- services: scoreboard, ads, analytics, engagement (_services) ----
  void trackGameStart();
  void trackGameEnd();
  void displayScoreboard(bool finished);
  void initAds();
  void updateAdConfigs();
  void GoToScoreboard();
  // The leaderboard screen's calls back into the game.
  void BackToGame() override;
  void hideAd() override;
  void showLeaderboardAd(LeaderboardView* view) override;
  void switchToUpsell() override;
  void bringAdToFront() override;
  // Properties nothing in the game reads; kept for outside callers.
  std::shared_ptr<platform::ui::ViewController> viewController() const { return viewController_; }
  void setViewController(std::shared_ptr<platform::ui::ViewController> v) { viewController_ = std::move(v); }
  std::shared_ptr<LeaderboardView> webViewController() const { return webViewController_; }
  void setWebViewController(std::shared_ptr<LeaderboardView> v) { webViewController_ = std::move(v); }
  // The engagement SDK's questions.
  std::optional<bool> kudosShouldAutopresentActivity(Kudos* kudos, int32_t type) override;
  void kudosActivityUnavailable(Kudos* kudos, int32_t type) override;
  std::optional<platform::ui::Point> kudosCenterForActivityWithSize(Kudos* kudos, KDActivity* activity,
                                                                   platform::ui::Size size) override;
  // Reports a player achievement to the engagement service.
  void logEngagementAction(const char* action);
  // The one-time download-conversion pings. Each runs synchronously on the
  // calling thread; launch starts both on threads of their own.
  void reportAppOpenToAdKite();
  void trackDownload();
  void startConversionPings();
  // Waits for the pings started at launch (the destructor ends them first).
  void waitForConversionPings();
  // The hashed device identifier of the first ping: no device identifier is
  // sent, so there is none to hash.
  static std::optional<std::string> hashedISU();

  // ---- small stage utilities (_stage) ----
  RollRecord initRoll();
  void initFloatArray(float* array, float value, int count);
  void initIntArray(int* array, int value, int count);
  bool inside(const DirRect& rect, CGPoint point);
  int circ(int angle);
  float circ(float degrees);
  float setHit(int hitterIn, int hitteeIn, float a, float b);
  float fall(float a, float b, float c);
  void sizespr(int spr, int width, int height);
  void showspr(int spr, int mem, int h, int v);
  int addvar(int value, int step, int limit);
  void spritesOff();
  void puppetAll();
  void unpuppetAll();
  void spriteShow(int spr);
  void spriteHide(int spr);

  // ======================= the stage engine and the services =======================
  std::unique_ptr<Director> DirectorSystem;
  std::unique_ptr<Button> buttons;
  std::unique_ptr<DirMember[]> member;   // kDirMemberCount records
  std::unique_ptr<DirSprite[]> sprite;   // kDirSpriteCount records
  DirMovie movie{};
  ButtonRec buttonTable[kButtonCount]{};
  platform::Value sysinfo;
  platform::Value DirectorScore;
  std::string version;
  Bowling3D* pinView3D = nullptr;  // not owned
  std::shared_ptr<LeaderboardView> leaderboardView;
  std::shared_ptr<WindowViewController> windowController;
  platform::ui::Window* mainwindow = nullptr;  // the key window, not owned
  std::shared_ptr<rgAdRotorView> bannerAdController, leaderboardAdController;
  rgAdRotorView* currentAdController = nullptr;  // one of the two above

 private:
  std::vector<std::thread> conversionPings_;
  // Ends the pings' requests when the game goes: quitting waits on no server.
  platform::net::HttpGetCancel pingCancel_;
  std::shared_ptr<platform::ui::ViewController> viewController_;
  std::shared_ptr<LeaderboardView> webViewController_;
  // _touch
  CGPoint softPoint(CGPoint hard) const;
  void gameScreenTouch(float hardX, float hardY, CGPoint soft, int type);
  // _menus
  bool readButton(int num, CGPoint soft);
  void goToFrameLabel(const std::string& label);
  void preloadLib(int lib);
  void showOverlay(bool show);
  void playerSetupTouch(CGPoint soft, int type);
  void optionsTouch(CGPoint soft, int type);
  void leaveOptions();
  // Named players moved to the first seats, in their order.
  void compactPlayers();
  // _render
  // Loads the library's next picture not yet loaded; true once all are in.
  bool streamLib(int lib);
  void showButton(int num);
  void titleAnimation();
  void drawPlayerBoxes();
  void drawOptionsScreen();
  // _bowling
  int currentPlayerIndex() const;
  void settlingSteps();
  void handsUpStep(int p);
  void gameOverStep();
  // _hands
  bool handsMayFollow();
  // _roll
  int headingIndex() const;
  // _handover: the lane scene's share of a ball: rack the standing pins, let them settle.
  void scene3DRack(int colour, int weight);
  void scene3DSteps(int steps);
  // _pins
  DirRect pinBox(int pin) const;
  // _sheet
  void showStrikesPanel();
  // _movies
  bool tvFrameValid(int p) const;
  // _scenery: YES when the bowler on the lane is the first bowler of type 1.
  bool firstLocalBowlerUp() const;
  bool sideRecordValid(int p, int end, int c) const;
  // _sound
  Sound* soundAt(int index) const;
};
