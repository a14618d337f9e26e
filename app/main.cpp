// The bowling program: the shell's process entry over the built bundle.

#include "app/game_components.h"
#include "bundle/bundle_paths.h"
#include "engine/shell/TavAppDelegate.h"
#include "platform/foundation/bundle.h"

int main(int argc, char** argv) {
  platform::Bundle::setMainResourceDir(bundle::kBuiltResourceDir);
  installGameComponents();
  return TavAppMain(argc, argv);
}
