// Rewards after a ball or a game: end-of-game movies, honour lists, the
// crowd's cheer and the score achievements reported once per game.

#include <algorithm>

#include "game/SpriteBaseAppDelegate.h"

namespace {

// Enters a name in a five-place honour list: the first free place, or at the
// end after dropping the oldest name.
void enterHonour(std::string (&list)[5], const std::string& name) {
  for (std::string& entry : list) {
    if (entry.empty()) {
      entry = name;
      return;
    }
  }
  for (int k = 0; k < 4; ++k) list[k] = list[k + 1];
  list[4] = name;
}

}  // namespace

void SpriteBaseAppDelegate::markUp300(int index) {
  if (index < 0 || index > 3) return;
  enterHonour(Names300, screenName[index]);
}

void SpriteBaseAppDelegate::markUp710(int index) {
  if (index < 0 || index > 3) return;
  enterHonour(Names710, screenName[index]);
}

void SpriteBaseAppDelegate::finalMovie() {
  if (gameFrame != 10) return;
  const int p = playernum;
  if (p < 1 || p > 4) return;
  const bool complete = (ballcnt == 2 && marklist[p - 1] == 0) || ballcnt == 3;
  if (!complete) return;
  const DirList* lists[4] = {&score1, &score2, &score3, &score4};
  const int s = computeScore(*lists[p - 1], 10);
  if (s == 300) {
    markUp300(p - 1);
    playMovie(random(2) == 2 ? "perfect" : "300Game");
  } else if (s >= 200) {
    playMovie("200Game");
  } else {
    scoreseq = 18;
  }
}

void SpriteBaseAppDelegate::crowdReaction() {
  if (!crowdWatches) return;
  int down = 0;
  for (char standing : p_standing)
    if (!standing) ++down;
  if (down != 10) return;
  if (ballcnt == 2) {
    stopSound(reactionsnd);
    playSound(reactionsnd, 0.6f);
  } else {
    stopSound(reactionsnd + 1);
    playSound(reactionsnd + 1, 0.6f);
  }
  crowdWatches = 0;
}

void SpriteBaseAppDelegate::calculateAchievements() {
  if (calculatedAchievements) return;
  calculatedAchievements = 1;
  // The ten-frame score, not the sum of the stored ball values: those carry
  // +100 for every split and would turn splits into points.
  const DirList marks = trailsMEM;
  const int cum = cumScore, index = scoreIndex;
  int best = strikesTotalScore;
  for (const DirList* list : {&score1, &score2, &score3, &score4})
    best = std::max(best, computePartialScore(*list, 10));
  trailsMEM = marks;  // the score sheet's marks stay as they were
  cumScore = cum;
  scoreIndex = index;
  if (best >= 30) logEngagementAction("score30");
  if (best >= 70) logEngagementAction("score70");
  if (best >= 150) logEngagementAction("score150");
}
