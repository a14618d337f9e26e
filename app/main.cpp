// The bowling program: the shell's process entry over the built bundle.

#include "bundle/bundle_paths.h"
#include "engine/shell/TavAppDelegate.h"
#include "platform/foundation/bundle.h"

int main(int argc, char** argv) {
  platform::Bundle::setMainResourceDir(bundle::kBuiltResourceDir);
  // The game and the lane scene join the application object here once the game lands.
  return TavAppMain(argc, argv);
}
