#pragma once
// Puts the lane scene and the game flow object behind the application object.

class SpriteBaseAppDelegate;

// Registers the factories TavApp::InitApplication builds its two halves with.
void installGameComponents();
// The game flow object of the application object built last, while it lives
// (tests look into it); nullptr otherwise.
SpriteBaseAppDelegate* installedGameFlow();
