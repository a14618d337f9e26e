#pragma once
// Puts the lane scene and the game flow object behind the application object.

// Registers the factories TavApp::InitApplication builds its two halves with.
void installGameComponents();
