// Operations whose concerns are still being written: they keep their places in
// the frame order and do nothing yet.

#include "game/SpriteBaseAppDelegate.h"

