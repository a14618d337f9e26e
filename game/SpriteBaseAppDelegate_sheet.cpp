// The score sheet that scrolls down over the lane, its digits and marks, and
// the small frame panel at the right edge; in the strikes-in-a-row game the
// counters panel takes the sheet's place.

#include <algorithm>
#include <string>

#include "game/SpriteBaseAppDelegate.h"
#include "platform/foundation/strings.h"
#include "platform/text/text.h"
#include "stage/Director.h"
#include "stage/Texture2D.h"

namespace {

// At 16 points a step, showScore opens the sheet in 18 steps: 17 steps reach 272, and the 18th, at
// 288, is clamped back to 280.
constexpr int kSheetOpen = 280;  // how far the sheet scrolls down
constexpr int kRowHeight = 39;
constexpr int kFrameWidth = 22;
constexpr int kPanelIn = 64;
constexpr int kStrikesPanelIn = 110;

// Mark and digit codes run from -1 (empty box) to 23.
int kernIndex(int code) {
  // % keeps the sign in C++, so -1 stays -1 and maps to index 0, and 23 maps to 24; the clamp
  // holds any other code in 0-24.
  const int i = code % 100 + 1;
  return std::clamp(i, 0, 24);
}

}  // namespace

// addvar stops each fade at its limit, so the score rises toward 100 by step while the movie falls
// toward 0 by the same step; fadeInMovie is the mirror of this.
void SpriteBaseAppDelegate::fadeInScore(int step) {
  scoreFade = addvar(scoreFade, step, 100);
  movieFade = addvar(movieFade, -step, 0);
}

void SpriteBaseAppDelegate::fadeInMovie(int step) {
  scoreFade = addvar(scoreFade, -step, 0);
  movieFade = addvar(movieFade, step, 100);
}

// Advances the sheet's sequence one step per call, as picked by scoreseq: 18 scrolls down, 62
// holds it open, 8 scrolls up and returns to 2, and 59 then 61 pass over to the movie. When the
// movie in 61 finishes, 18 runs with scrollV already at 280, clamps at once and moves to 62, where
// the score fades in by 10 a call.
void SpriteBaseAppDelegate::showScore() {
  switch (scoreseq) {
    case 2:
      doTVMovie();
      break;
    case 18:
      drawScore();
      // Only from fully closed does the score jump to full strength in one step.
      if (scrollV == 0) fadeInScore(100);
      scrollV += 16;
      if (scrollV >= kSheetOpen) {
        scrollV = kSheetOpen;
        scoreseq = 62;
      }
      break;
    case 62:
      fadeInScore(10);
      doTVMovie();
      if (testMouse() && bwl_state != BWL_GAME_OVER) scoreseq = 8;
      break;
    case 8:
      doTVMovie();
      scrollV -= 16;
      drawScore();
      // From 280 in steps of 16 the sheet reaches 8 after 17 steps, and 8 snaps to 0.
      if (scrollV < 16) {
        scrollV = 0;
        scoreseq = 2;
        setBallcnt(ballcnt);
      }
      break;
    case 59:
      scrollV = std::min(scrollV + 16, kSheetOpen);
      fadeInMovie(10);
      if (scrollV == kSheetOpen && movieFade == 100 && scoreFade == 0) scoreseq = 61;
      break;
    case 61:
      if (doTVMovie())
        scoreseq = 18;
      else if (testMouse() && bwl_state != BWL_GAME_OVER)
        scoreseq = 8;
      break;
    default:
      break;
  }
}

void SpriteBaseAppDelegate::drawSheet() {
  spriteShow(sheetspr);
  for (int k = 0; k < 4; ++k) {
    DirMember& name = member[scoreNamesmem + k];
    name.text = screenName[k];
    name.foreColor = laneType != LANE_TAV ? 255 : -1;
  }
  for (int k = 0; k < 4; ++k) {
    spriteShow(gridspr + k);
    spriteShow(firstNamespr + k);
    // A row counts as playing when its index is within players, its playerState is not 36 and it
    // has a name; other rows draw at 30% of scoreFade.
    const bool plays = k + 1 <= players && playerState[k] != 36 && !screenName[k].empty();
    const float blend = plays ? static_cast<float>(scoreFade) : static_cast<float>(scoreFade) * 0.3f;
    sprite[gridspr + k].blend = blend;
    sprite[firstNamespr + k].blend = blend;
  }

  const int f = gameFrame;
  const int p = std::clamp(playernum, 1, 4);
  const int row = gridspr + p - 1;
  baseV = spriteVlist[row];
  // Past frame 10 both highlight sprites get the same 4000-point offset that spriteHide uses.
  const int offset = f >= 11 ? 4000 : 0;
  DirSprite& highlight = sprite[highlightspr];
  DirSprite& box = sprite[highlightspr + 1];
  highlight.locH = sprite[row].locH + offset;
  // Frame 3 on a row at locH 50 puts the box at 50 + 22 × 2 = 94.
  box.locH = sprite[row].locH + offset + kFrameWidth * (f - 1);
  box.member = highlight.member + (f == 10 ? 2 : 1);
  spriteVlist[highlightspr] = baseV;
  spriteVlist[highlightspr + 1] = baseV + 12;
}

// Appends one glyph's position to trailsX and trailsY and returns the advance to the next glyph,
// which is half the sum of both kerns, rounded: kerns 7 and 8 give (7 + 8 + 1) × 0.5 = 8. Indices
// must be visited in order from 1, so that coordinate g matches trailsMEM entry g and the next
// entry is still an unrebased code when its kern is read.
int SpriteBaseAppDelegate::setXY(int base, int index, int x, int y) {
  if (index < 1 || index > trailsMEM.count) return 0;
  const int code = static_cast<int>(trailsMEM.val[index]);
  if (code >= 0) {
    numdigs += 1;
    trailsMEM.val[index] = static_cast<float>(base + code);
  }
  Director::add(&trailsX, static_cast<float>(x));
  Director::add(&trailsY, static_cast<float>(y));
  const int w = textkern[kernIndex(code)];
  const int next = index + 1 <= trailsMEM.count ? textkern[kernIndex(static_cast<int>(trailsMEM.val[index + 1]))] : 0;
  return static_cast<int>((w + next + 1) * 0.5);
}

// In the strikes-in-a-row game this only fills the counters panel's seven members. Otherwise it
// draws the sheet. Then, for each named bowler and each frame up to the current one (at most 10),
// it lays out trailsMEM after computeScore into consecutive sprites of the number pool, with
// entries 1-3 as ball boxes and 4-6 as the total's digits.
void SpriteBaseAppDelegate::drawScore() {
  if (gameMode == PLAY_STRIKES_IN_A_ROW) {
    // 12 strikes, 3 turkeys and 1 six-pack give 120 + 150 + 500 = 770.
    strikesTotalScore = 10 * strikeCount + 50 * turkeyBonus + 500 * sixpackBonus;
    const int values[7] = {strikeCount,       turkeyBonus,        sixpackBonus, 10 * strikeCount,
                           50 * turkeyBonus, 500 * sixpackBonus, strikesTotalScore};
    for (int i = 0; i < 7; ++i) member[343 + i].text = std::to_string(values[i]);
    return;
  }

  numberBase = laneType == LANE_STAR ? starNums : tavNums;
  drawSheet();

  const DirList* lists[4] = {&score1, &score2, &score3, &score4};
  int c = scoreNumberPool;
  const int lastFrame = std::min(gameFrame, 10);
  for (int k = 0; k < 4; ++k) {
    if (screenName[k].empty()) continue;
    const int y = kRowHeight * k;
    for (int i = 1; i <= lastFrame; ++i) {
      const int x = kFrameWidth * (i - 1);
      trailsX = Director::blankList();
      trailsY = Director::blankList();
      computeScore(*lists[k], i);

      setXY(numberBase, 1, x - 11, y);
      setXY(numberBase, 2, x, y);
      setXY(numberBase, 3, x + 9, y);

      // Reset here so that numdigs counts only the total's digits; the digits are laid out from 0
      // and then centred by half their summed width.
      numdigs = 0;
      const int w4 = setXY(numberBase, 4, 0, y + 12);
      const int w5 = setXY(numberBase, 5, w4, y + 12);
      const int w6 = setXY(numberBase, 6, w4 + w5, y + 12);
      if (numdigs > 0) {
        const int h = static_cast<int>((w4 + w5 + w6) * 0.5);
        const int shift = i == 10 ? 5 : 0;
        for (int g = 4; g <= 6 && g <= trailsX.count; ++g) {
          if (static_cast<int>(trailsMEM.val[g]) == -1) continue;
          const int rel = static_cast<int>(trailsX.val[g]);
          int gx;
          // In frame 2 (x = 22) with two digits, each lands at 18 + its relative x − h; a single
          // digit ignores its relative x and sits at 20 − h.
          if (numdigs >= 3)
            gx = x - 5 + rel - h;
          else if (numdigs == 2)
            gx = x - 4 + rel - h;
          else
            gx = x - 2 - h;
          trailsX.val[g] = static_cast<float>(gx + shift);
        }
      }

      // Walking backward keeps deletions from shifting entries still to be visited, and each blank
      // is removed from all three lists so they stay aligned.
      for (int g = trailsMEM.count; g >= 1; --g) {
        if (trailsMEM.val[g] >= 0) continue;
        Director::deleteAt(&trailsMEM, g);
        if (g <= trailsX.count) Director::deleteAt(&trailsX, g);
        if (g <= trailsY.count) Director::deleteAt(&trailsY, g);
      }

      const int glyphs = std::min({trailsMEM.count, trailsX.count, trailsY.count});
      for (int g = 1; g <= glyphs; ++g) {
        // The pool is finite: glyphs beyond it are not drawn rather than
        // taking over the channels that follow it.
        if (c > scoreNumberLast || c >= kDirSpriteCount) break;
        DirSprite& s = sprite[c];
        s.puppet = true;
        s.locH = static_cast<int>(trailsX.val[g]) + 143;
        spriteVlist[c] = static_cast<int>(trailsY.val[g]) - 205;
        s.member = static_cast<int>(trailsMEM.val[g]);
        s.ink = 0;
        s.blend = static_cast<float>(scoreFade);
        ++c;
      }
    }
  }
  // Hides pool sprites left over from an earlier draw that used more of them.
  for (; c <= scoreNumberLast && c < kDirSpriteCount; ++c) spriteHide(c);
}

void SpriteBaseAppDelegate::updateFrameDisplay(int kind) {
  if (gameMode == PLAY_STRIKES_IN_A_ROW) return;
  const int p = std::clamp(playernum, 1, 4);
  const int f = std::clamp(gameFrame, 1, 10);
  sprite[frameDisplaySpr + 2].member = frameDisplaymem + f - 1;

  const std::string& bowler = screenName[p - 1];
  std::string score;
  if (kind == 11) {
    const DirList* lists[4] = {&score1, &score2, &score3, &score4};
    const int s = computePartialScore(*lists[p - 1], f);
    if (s > 0) score = " (" + std::to_string(s) + ")";
  }
  DirMember& name = member[frameDisplayNamemem];
  name.loaded = false;
  name.regPoint = stage::Point{0, 9};
  // A long name and score are set smaller rather than widen the panel over
  // the pin-deck lights left of it (their right edge is 130 points from the
  // screen's right edge; the panel is the text plus 24). Not below a size
  // still read at a glance: a name that needs less is cut, with an ellipsis,
  // and its score kept whole.
  constexpr int kNameWidth = 100;
  constexpr int kNameMinPoints = 8;
  const std::string fontName = name.font.empty() ? "Verdana-Bold" : name.font;
  name.text = bowler + score;
  name.fontSize = fitTextIntoWidth(name.text, fontName, 14, kNameWidth, 17);
  if (name.fontSize >= kNameMinPoints) return;
  name.fontSize = kNameMinPoints;
  const platform::text::Font font{fontName, static_cast<float>(kNameMinPoints)};
  // The first try drops one UTF-16 unit; the loop stops at the first text that fits, or ends with
  // only the ellipsis and the score, which is kept even if too wide.
  for (size_t units = platform::utf16Length(bowler); units > 0; --units) {
    name.text = platform::utf16Prefix(bowler, units - 1) + "\u2026" + score;
    if (platform::text::lineWidth(name.text, font) <= kNameWidth) break;
  }
}

// Refreshes the strikes counters through drawScore, slides the panel in or out by 11 a call,
// scales the score and misses numbers by their zoom counters, and steps those counters down.
void SpriteBaseAppDelegate::showStrikesPanel() {
  const int ch = frameDisplaySpr;
  drawScore();
  const bool shown = missesRemaining >= 0 && bwl_state != BWL_GAME_OVER && scoreseq != 8 && scoreseq != 18 &&
                     scoreseq != 62;
  DirMember& score = member[352];
  DirMember& outs = member[353];
  if (shown) {
    score.text = std::to_string(strikesTotalScore);
    outs.text = std::to_string(missesZoom > 30 ? missesRemaining + 1 : missesRemaining);
    frameDisplayH = std::min(frameDisplayH + 11, kStrikesPanelIn);
    const float scoreScale = 1.0f + static_cast<float>(scoreZoom) / 10.0f;
    // Above 30 the shown count is the one before the latest miss, and the scale grows: missesZoom
    // 58 gives m = 2, and 31 gives 29. At 30, m is 30 (scale 4), the sound plays and the shown
    // count drops; after that m follows the counter down to 0.
    const int m = missesZoom > 30 ? 60 - missesZoom : missesZoom;
    const float outsScale = 1.0f + static_cast<float>(m) / 10.0f;
    sizespr(ch + 1, static_cast<int>(static_cast<float>(score.width) * scoreScale),
            static_cast<int>(static_cast<float>(score.height) * scoreScale));
    sizespr(ch + 2, static_cast<int>(static_cast<float>(outs.width) * outsScale),
            static_cast<int>(static_cast<float>(outs.height) * outsScale));
  } else {
    if (missesRemaining < 1) outs.text = "0";
    sizespr(ch + 1, static_cast<int>(score.width), static_cast<int>(score.height));
    sizespr(ch + 2, static_cast<int>(outs.width), static_cast<int>(outs.height));
    frameDisplayH = std::max(frameDisplayH - 11, 0);
  }
  sprite[ch].locH = 366 - frameDisplayH + scrollH;
  sprite[ch + 1].locH = 400 - frameDisplayH + scrollH;
  sprite[ch + 2].locH = 400 - frameDisplayH + scrollH;

  if (scoreZoom > 0) scoreZoom -= 1;
  if (missesZoom == 30) playSound(59, 1.0f);
  if (missesZoom == 1 && missesRemaining < 1) nextPlayer();
  if (missesZoom >= 34)
    missesZoom -= 3;
  else if (missesZoom > 0)
    missesZoom -= 1;
}

void SpriteBaseAppDelegate::showFrameNumber() {
  if (gameMode == PLAY_STRIKES_IN_A_ROW) {
    showStrikesPanel();
    return;
  }
  switch (frameDisplayState) {
    case 24:
      if (frameDisplayH > 0) frameDisplayH -= 5;
      break;
    case 35:
    case 43:
      if (frameDisplayH < kPanelIn) frameDisplayH += 5;
      break;
    // Slides the panel out, refreshes its text with the partial score while it is hidden, then
    // switches to 35 to slide it back in.
    case 51:
      frameDisplayH -= 5;
      if (frameDisplayH < 1) {
        updateFrameDisplay(11);
        frameDisplayState = 35;
      }
      break;
    default:
      break;
  }
  // Steps of 5 overshoot both ends: 60 + 5 = 65 becomes 64, and 4 − 5 = −1 becomes 0.
  frameDisplayH = std::clamp(frameDisplayH, 0, kPanelIn);

  // The panel is as wide as the bowler's name and score, and never narrower than 70.
  const DirMember& name = member[frameDisplayNamemem];
  int textWidth = 0;
  if (name.image)
    textWidth = static_cast<int>(name.image->actualSize().width);
  else
    textWidth = static_cast<int>(platform::text::lineWidth(
        name.text, platform::text::Font{name.font, static_cast<float>(name.fontSize > 0 ? name.fontSize : 12)}));
  const int W = std::max(textWidth + 24, 70);
  // The panel would cover the sheet's last frames: it moves out of the way as
  // the sheet comes down and back as it goes up, keeping its own slide state.
  const int shown = std::max(0, frameDisplayH - scrollV);
  const int x = scrollH + 320 - static_cast<int>(static_cast<float>(shown) * W / 64.0f);
  const int ch = frameDisplaySpr;
  if (!sprite[ch].puppet) sprite[ch].puppet = true;
  sprite[ch].locH = x;
  sprite[ch + 1].locH = x + 16;
  sprite[ch + 2].locH = scrollH + 384 - shown;
}
