// TV movies: starting and queueing the special movies of the lane screen.

#include "game/SpriteBaseAppDelegate.h"
#include "stage/Director.h"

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
