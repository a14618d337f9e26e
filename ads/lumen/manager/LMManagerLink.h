#pragma once
// The controller as the views and the managers reach it: beyond what the
// lower layers may ask, its client manager (and through it the driver) and,
// once it has started up, its ad manager. Set and cleared with the link below.

#include "ads/lumen/store/LMControllerLink.h"

class LMAdManager;
class LMClientManager;

class LMManagerLink : public LMControllerLink {
 public:
  // The controller in use, or null.
  static LMManagerLink* current();

  virtual LMClientManager& clientManager() = 0;
  // Null until start-up.
  virtual LMAdManager* adManager() const = 0;

 protected:
  LMManagerLink() = default;
  ~LMManagerLink() = default;
  // Sets both links.
  static void setCurrent(LMManagerLink* link);
};
