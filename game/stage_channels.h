#pragma once
// The sprite channels and button slots the game names, beside the cast table
// whose members they show. The channels belong to the score's frames (the
// bundle's frame layouts place the same members in them); a channel number
// means something only on its screen, so the names carry the screen. Channels
// the stage preparation hands out (pins, lights, the sheet) are the layout
// fields set in prepareMovie.

namespace game {

namespace channel {
// Every screen.
inline constexpr int kBackdrop = 0;
// The question overlay of the title, options and trophy room (19-23); channel
// 19 showing means a sub-page (help, credits, a question) is open.
inline constexpr int kQuestionMask = 19;
inline constexpr int kQuestionLast = 23;
inline constexpr int kQuestionLeft = 22;
inline constexpr int kQuestionRight = 23;
// The game-over card; the loading card reuses its placard.
inline constexpr int kGameOverPlacard = 296;
inline constexpr int kGameOverText = 297;
// The pause overlay (298-302) and the menu button.
inline constexpr int kPauseMask = 298;
inline constexpr int kPausePlacard = 299;
inline constexpr int kPauseText = 300;
inline constexpr int kPauseYes = 301;
inline constexpr int kPauseNo = 302;
inline constexpr int kMenuButton = 303;
// Overlay channels puppeted and hidden when the title comes up.
inline constexpr int kOverlayLast = 319;

// Title.
inline constexpr int kTitleSign = 2;
inline constexpr int kTitleGlint = 3;
inline constexpr int kTitleLetterFirst = 4;
inline constexpr int kTitleFlickerA = 7;   // letters that flicker
inline constexpr int kTitleFlickerB = 10;
inline constexpr int kTitleLetterLast = 10;
inline constexpr int kTitleGoBowling = 11;
inline constexpr int kTitlePlayStrikes = 12;
inline constexpr int kTitleTrophyRoom = 13;
inline constexpr int kTitleHighScores = 14;

// Choose lane.
inline constexpr int kLaneStarButton = 1;
inline constexpr int kLaneTavButton = 2;
inline constexpr int kLanePlayersButton = 3;

// Player set-up: one of each per player, from these.
inline constexpr int kPlayerOnOff = 1;
inline constexpr int kPlayerNameBox = 5;
inline constexpr int kBallColour = 13;
inline constexpr int kGoBowlArrow = 17;
inline constexpr int kBallWeight = 18;
inline constexpr int kPlayerBall = 24;  // the chosen ball beside each name

// Options, help and credits.
inline constexpr int kHelpText = 1;
inline constexpr int kOptionsDone = 3;
inline constexpr int kOptionsMenu = 4;
inline constexpr int kHelpArrow = 5;
inline constexpr int kMusicFill = 7;
inline constexpr int kMusicKnob = 8;
inline constexpr int kSoundFill = 10;
inline constexpr int kSoundKnob = 11;
inline constexpr int kShowScoreToggle = 14;
inline constexpr int kShowTVToggle = 17;

// Trophy room.
inline constexpr int kTrophyReturn = 1;
inline constexpr int kTrophyReset = 18;

// Lane screens.
inline constexpr int kLaneMask = 15;
inline constexpr int kGutterMask = 16;
// The side channels drawn over the scoreboard.
inline constexpr int kLeftSideFront = 4;
inline constexpr int kRightSideFront = 10;
}  // namespace channel

// Button slots of the button table; one table serves every screen.
namespace button {
inline constexpr int kGoBowling = 0;
inline constexpr int kPlayStrikes = 1;
inline constexpr int kTrophyRoom = 2;
inline constexpr int kHighScores = 3;
inline constexpr int kMenu = 4;  // the menu (pause) button of the title and the game
inline constexpr int kSoundSlider = 5;
inline constexpr int kMusicSlider = 6;
inline constexpr int kShowScoreToggle = 7;
inline constexpr int kShowTVToggle = 8;
inline constexpr int kHelpScroll = 9;
inline constexpr int kLaneStar = 10;
inline constexpr int kLaneTav = 11;
inline constexpr int kLaneNext = 12;
inline constexpr int kNameBox = 13;      // 13-16, one per player
inline constexpr int kPlayerOnOff = 17;  // 17-20
inline constexpr int kBallColour = 21;   // 21-24
inline constexpr int kBallWeight = 25;   // 25-30
inline constexpr int kGoBowl = 31;
inline constexpr int kTrophyReset = 32;
inline constexpr int kTrophyReturn = 33;
inline constexpr int kTrophyYes = 34;
inline constexpr int kTrophyNo = 35;
inline constexpr int kOptionsDone = 36;
inline constexpr int kOptionsMenu = 37;
inline constexpr int kLoading = 38;  // shown while a game is loading
inline constexpr int kPauseYes = 40;
inline constexpr int kPauseNo = 41;
inline constexpr int kOptionsYes = 42;
inline constexpr int kOptionsNo = 43;
inline constexpr int kClassicScores = 44;  // the high-scores question: classic
inline constexpr int kStrikesScores = 45;  // or strikes in a row
}  // namespace button

}  // namespace game

namespace channel = game::channel;
namespace button = game::button;
