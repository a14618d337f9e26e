// The game's side of the lane scene: racking the standing pins for a ball and
// letting them settle before the throw.

#include "engine/lane/Bowling3D.h"
#include "game/SpriteBaseAppDelegate.h"

void SpriteBaseAppDelegate::scene3DRack(int colour, int weight) {
  if (!pinView3D) return;
  pinView3D->ResetWorld();
  bool standing[10];
  for (int i = 0; i < 10; ++i) standing[i] = p_standing[i] != 0;
  pinView3D->RebuildScene(standing, colour, weight);
}

void SpriteBaseAppDelegate::scene3DSteps(int steps) {
  if (!pinView3D) return;
  // Settling steps keep fallen pins in the world.
  for (int i = 0; i < steps; ++i) pinView3D->StepPhysics(0.005f, true);
}
