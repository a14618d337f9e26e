// State of the game flow when the application starts cold, before a saved game
// is restored, and the trophy room's reset.

#include "game/SpriteBaseAppDelegate.h"
#include "stage/Button.h"
#include "stage/Director.h"

namespace {

// Resets the game flow to its cold-start values and empties the trophy room.
// initColdStartVariables clears the name lists and high scores, then sets players, game set-up,
// sound, options, screen and scenery state. It reads three integer tables through the Director,
// fills the button table from kButtonDefs and ends with prepareMovie. clearTrophyValues clears the
// same lists but sets the high scores to -1, zeroes the first four entries of every player record
// in playersData, and saves. ButtonDef pairs a button number with the off, on and touched members
// that initButtonNumOffOnTouchedDisabled receives.
struct ButtonDef {
  int number;
  int off;
  int on;
  int touched;
};

// In the order the records are filled; 39 and 46 stay empty.
constexpr ButtonDef kButtonDefs[] = {
    {0, 11, 11, 12},   {1, 13, 13, 14},   {2, 15, 15, 16},   {3, 17, 17, 18},   {4, 7, 7, 8},
    {5, 84, 84, 84},   {6, 84, 84, 84},   {7, 86, 86, 86},   {8, 86, 86, 86},   {9, 87, 87, 87},
    {10, 36, 37, 37},  {11, 38, 39, 39},  {12, 40, 41, 41},  {13, 48, 49, 49},  {14, 48, 49, 49},
    {15, 48, 49, 49},  {16, 48, 49, 49},  {17, 46, 47, 47},  {18, 46, 47, 47},  {19, 46, 47, 47},
    {20, 46, 47, 47},  {21, 54, 55, 55},  {22, 56, 57, 57},  {23, 58, 59, 59},  {24, 60, 61, 61},
    {25, 66, 67, 67},  {26, 68, 69, 69},  {27, 70, 71, 71},  {28, 72, 73, 73},  {29, 74, 75, 75},
    {30, 76, 77, 77},  {31, 44, 45, 45},  {32, 335, 336, 336}, {33, 97, 98, 98}, {34, 3, 3, 4},
    {35, 5, 5, 6},     {42, 3, 3, 4},     {43, 5, 5, 6},     {36, 80, 80, 81},  {37, 82, 82, 83},
    {38, 82, 82, 83},  {40, 3, 3, 4},     {41, 5, 5, 6},     {44, 31, 31, 32},  {45, 33, 33, 34},
};

}  // namespace

void SpriteBaseAppDelegate::initColdStartVariables() {
  // Trophy room and high scores.
  for (auto& s : Names300) s.clear();
  for (auto& s : Names710) s.clear();
  for (auto& s : NamesTrophy) s.clear();
  highGameScore = highAverageScore = highSeriesScore = 0;

  // Players and game set-up.
  for (int i = 0; i < 4; ++i) {
    screenName[i].clear();
    nameEntered[i] = 0;
    ballColor[i] = -1;
    ballWeight[i] = -1;
  }
  laneType = LANE_TAV;
  gameMode = GAME_MODE_NONE;
  strikeCount = 0;
  missesRemaining = -1;
  turkeyBonus = sixpackBonus = strikesTotalScore = 0;
  showStrikesExplanation = 0;

  // Sound and music.
  _soundVolume = _musicVolume = 1.0f;
  musicTrack = 0;
  loadedMusicTrack = -1;
  _sliderSoundNobX = _sliderMusicNobX = 287;
  snippetPlaying = _playSnippetTime = 0;

  // Options.
  optionShowScore = 1;
  optionShowTV = 1;
  useAccelerometer = 1;

  // Screens, frame loop and input.
  _state = SCREEN_TITLE;
  _frameTimer = 0;
  frameRateReducer = 0;
  gameLogicRunning = gamePaused = quitting = cameFromGame = run3D = leaderboardWasInterrupted = 0;
  _editing = _waittimer = 0;
  scrollH = 80;
  helpScrollDelay = 0;
  movie.mouseDown = false;
  hardTouchPoint = CGPoint{-1.0f, -1.0f};

  // Scenery.
  sideAnimsToBeLoaded = 0;
  movieQueueNext = movieQueueLast = 0;
  // The counts are not kept; the reader never writes past each destination.
  DirectorSystem->integerArrayFromFileArray("Neon_sequence", neonAnimList, 8);
  DirectorSystem->integerArrayFromFileArray("Ball_Return_Data", ballReturnList, 431);
  DirectorSystem->integerArrayFromFileArray("TextKern", textkern, 25);

  // Each row passes its button number, its off, on and touched members, and -1 as the last
  // argument. Rows may share members: buttons 13 to 16 all use members 48 and 49.
  for (const ButtonDef& b : kButtonDefs) buttons->initButtonNumOffOnTouchedDisabled(buttonTable, b.number, b.off, b.on, b.touched, -1);

  prepareMovie();
}

void SpriteBaseAppDelegate::clearTrophyValues() {
  for (auto& s : Names300) s.clear();
  for (auto& s : Names710) s.clear();
  for (auto& s : NamesTrophy) s.clear();
  // Unlike the cold start, which sets these to 0, the reset leaves the high scores at -1.
  highGameScore = highAverageScore = highSeriesScore = -1;

  if (playersData.isDictionary()) {
    platform::Dictionary& records = playersData.mutableDictionary();
    for (const std::string& name : records.keys()) {
      platform::Value* record = records.find(name);
      platform::Array cleared;
      if (record && record->isArray()) cleared = record->array();
      // A record shorter than four entries is padded, and a record that is not a list becomes a
      // four-entry list. Entries past the fourth are kept, so a six-entry record still has entries
      // 4 and 5 after the first four are zeroed.
      if (cleared.size() < 4) cleared.resize(4);
      for (int i = 0; i < 4; ++i) cleared[i] = platform::Value(0);
      records.set(name, platform::Value(std::move(cleared)));
    }
  }

  // 0 is the value gameInProgressFlag returns when no game is in progress, so the reset is saved
  // as if no game were running.
  saveGame(0);
}
