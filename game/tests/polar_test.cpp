// Lane-plane points and their polar form, quadrant by quadrant.

#include <gtest/gtest.h>

#include <cmath>

#include "game/SpriteBaseAppDelegate.h"

namespace {

struct Case {
  float x, y;        // lane plane (y foreshortened by 0.22)
  float r, angle;    // expected polar form
};

TEST(Polar, EachQuadrantAxisAndTheOriginHasItsAngle) {
  const Case cases[] = {
      {10, 0, 10, 0},          {0, 2.2f, 10, 90},        {-10, 0, 10, 180},         {0, -2.2f, 10, 270},
      {10, 2.2f, 14.1421f, 45}, {-10, 2.2f, 14.1421f, 135}, {-10, -2.2f, 14.1421f, 225}, {10, -2.2f, 14.1421f, 315},
      {3, 0.22f * 4, 5, 53.1301f}, {-3, -0.22f * 4, 5, 233.1301f},
      {0.00005f, 1, 4.5455f, 90},  // nearly on the axis: taken as on it
      {0, 0, 0, 90},               // the origin reads as straight ahead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    const auto p = SpriteBaseAppDelegate::rect2polar(CGPoint{c.x, c.y});
    EXPECT_NEAR(p.r, c.r, 1e-3);
    EXPECT_NEAR(p.angle, c.angle, 2e-3);
    EXPECT_GE(p.angle, 0);
    EXPECT_LT(p.angle, 360);
    const CGPoint back = SpriteBaseAppDelegate::polar2rect(p);
    EXPECT_NEAR(back.x, c.x, 1e-3);
    EXPECT_NEAR(back.y, c.y, 1e-3);
  }
}

}  // namespace
