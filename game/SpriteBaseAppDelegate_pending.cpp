// Operations whose concerns are still being written: they keep their places in
// the frame order and do nothing yet.

#include "game/SpriteBaseAppDelegate.h"

void SpriteBaseAppDelegate::drawScore() {}
void SpriteBaseAppDelegate::updateFrameDisplay(int) {}
void SpriteBaseAppDelegate::showScore() {}
void SpriteBaseAppDelegate::showNeon() {}
void SpriteBaseAppDelegate::doAmbience() {}
void SpriteBaseAppDelegate::doScroll() {}
void SpriteBaseAppDelegate::showFade() {}
void SpriteBaseAppDelegate::showFrameNumber() {}
void SpriteBaseAppDelegate::randomPA() {}
void SpriteBaseAppDelegate::doLeftAnimation() {}
void SpriteBaseAppDelegate::doRightAnimation() {}
void SpriteBaseAppDelegate::showBallReturn() {}
void SpriteBaseAppDelegate::movePins() {}
void SpriteBaseAppDelegate::churn() {}
void SpriteBaseAppDelegate::showSetter(bool) {}
void SpriteBaseAppDelegate::showSweeper() {}
void SpriteBaseAppDelegate::dosweep(int) {}
void SpriteBaseAppDelegate::startBallReturn(int, int) {}
void SpriteBaseAppDelegate::loadSideAnimation(int) {}
