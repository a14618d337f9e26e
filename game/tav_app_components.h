#pragma once
// What the program hands the application object: the lane scene and the game
// flow object behind the shell's two small interfaces.

#include "engine/shell/TavApp.h"

namespace game {

// The lane scene (Bowling3D) and the game flow (SpriteBaseAppDelegate), ready
// for TavApp::setComponents.
TavApp::Components tavAppComponents();

}  // namespace game
