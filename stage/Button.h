#pragma once
// On-screen buttons: sprite channels with off, on, touched and disabled looks
// and a touch area. Button keeps no state; it works on the caller's table.

#include "stage/DirRecords.h"
#include "stage/stage_geometry.h"

class Button {
 public:
  Button* init() { return this; }

  static void initButtonNumOffOnTouchedDisabled(ButtonRec* buttons, int num, int off, int on, int touched,
                                                int disabled);
  static void releaseTouchNum(ButtonRec* buttons, int num);
  static void enableButtonNum(ButtonRec* buttons, int num);
  static void disableButtonNum(ButtonRec* buttons, int num);
  static void defaultRectNum(ButtonRec* buttons, int num);
  static void turnOffButtonNum(ButtonRec* buttons, int num);
  static void turnOnButtonNum(ButtonRec* buttons, int num);
  // Shows the button's current look on its channel.
  static void showButtonNumSpriteArray(ButtonRec* buttons, int num, DirSprite* sprites);
  // Hit test of a touch in stage coordinates: left and top edges are inside,
  // right and bottom edges outside. Returns whether it touched.
  static bool readButtonNumSpriteArrayTouchpoint(ButtonRec* buttons, int num, DirSprite* sprites,
                                                 stage::Point touch);
};
