// TV movies: the special movies of the lane screen, played frame by frame from
// their integer lists on the TV's thirteen channels.

#include <algorithm>

#include "game/SpriteBaseAppDelegate.h"
#include "platform/foundation/log.h"
#include "stage/Director.h"

namespace {

constexpr int kTVChannels = 13;
constexpr int kTVSpriteFields = 6;
constexpr int kStopped = 999999;

// Sound table entry of each TV cue (cue 0 is silent).
constexpr int kTVCueSounds[29] = {0,  56, 38, 39, 53, 37, 41, 46, 40, 48, 57, 55, 25, 43, 44,
                                  45, 51, 50, 37, 19, 56, 54, 49, 47, 52, 42, 43, 44, 45};

}  // namespace

void SpriteBaseAppDelegate::playMovie(const std::string& name) {
  if (!optionShowTV || name.empty()) return;
  startTVMovie(name);
  scoreseq = 59;
}

void SpriteBaseAppDelegate::queueMovie(const std::string& name) {
  if (!optionShowTV) return;
  movieQueue[movieQueueLast] = name;
  movieQueueLast = (movieQueueLast + 1) % 10;
}

void SpriteBaseAppDelegate::startTVMovie(const std::string& name) {
  const std::string file = (laneType == LANE_STAR ? "E2_" : "E1_") + name;
  TVMovieListLength = Director::integerArrayFromFileArray(file, TVMovieList, 5100);
  TVMovieCnt = 0;
}

// A frame must lie wholly inside the list, fit the TV's channels and name a
// known cue and cast members.
bool SpriteBaseAppDelegate::tvFrameValid(int p) const {
  const int end = std::min(TVMovieListLength, 5100);
  if (p < 0 || p + 2 > end) return false;
  const int cue = TVMovieList[p];
  const int n = TVMovieList[p + 1];
  if (cue < 0 || cue > 28) return false;
  if (n < 0 || n > kTVChannels || n * kTVSpriteFields > end - (p + 2)) return false;
  if (TVMovieSpr + n > kDirSpriteCount) return false;
  const int base = laneType == LANE_STAR ? 353 : 402;
  for (int i = 0; i < n; ++i) {
    const int m = TVMovieList[p + 2 + i * kTVSpriteFields];
    if (m < 0 || (m != 0 && m + base >= kDirMemberCount)) return false;
  }
  return true;
}

bool SpriteBaseAppDelegate::doTVMovie() {
  if (TVMovieSpr < 100) return true;
  if (scrollV == 0) TVMovieCnt = kStopped;

  if (TVMovieCnt < TVMovieListLength) {
    // Holds the game-over sequence while the movie plays; never moves it on,
    // or the records kept at its first steps would be skipped.
    if (bwl_state == BWL_GAME_OVER && bwl_stateTimer > 10) bwl_stateTimer = 10;
    if (!tvFrameValid(TVMovieCnt)) {
      platform::logDiag("game", "TV movie: bad frame at %d of %d; movie stopped", TVMovieCnt, TVMovieListLength);
      TVMovieCnt = kStopped;
    } else {
      int p = TVMovieCnt;
      const int cue = TVMovieList[p++];
      const int n = TVMovieList[p++];
      const int base = laneType == LANE_STAR ? 353 : 402;
      for (int i = 0; i < n; ++i) {
        const int c = TVMovieSpr + i;
        const int m = TVMovieList[p], h = TVMovieList[p + 1], y = TVMovieList[p + 2];
        const int w = TVMovieList[p + 3], hgt = TVMovieList[p + 4], blend = TVMovieList[p + 5];
        p += kTVSpriteFields;
        if (m == 0) {
          spriteHide(c);
          continue;
        }
        DirSprite& s = sprite[c];
        spriteShow(c);
        s.member = m + base;
        DirectorSystem->prepareForDisplay(movie, sprite.get(), c, member.get());
        s.locH = h;
        s.locV = scrollV + (y - 280);
        spriteVlist[c] = y - 280;
        s.width = static_cast<uint32_t>(std::max(w, 0));
        s.height = static_cast<uint32_t>(std::max(hgt, 0));
        s.blend = static_cast<float>(blend);
        s.locZ = c;
      }
      TVMovieCnt += kTVSpriteFields * n + 2;
      for (int c = TVMovieSpr + n; c <= TVMovieSpr + kTVChannels - 1; ++c) spriteHide(c);
      if (cue > 0) playSound(kTVCueSounds[cue], 1.0f);
      return false;
    }
  }

  for (int c = TVMovieSpr; c < TVMovieSpr + kTVChannels; ++c) spriteHide(c);
  if (movieQueueNext == movieQueueLast) return true;
  const std::string next = movieQueue[movieQueueNext];
  movieQueueNext = (movieQueueNext + 1) % 10;
  playMovie(next);
  return false;
}

void SpriteBaseAppDelegate::stopTVMovie() {
  TVMovieCnt = kStopped;
  doTVMovie();
}
