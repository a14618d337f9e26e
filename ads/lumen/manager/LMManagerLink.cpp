/*
 * Holds the current manager link in a static and points the lower-layer controller link at the
 * same object.
 */
#include "ads/lumen/manager/LMManagerLink.h"

namespace {

LMManagerLink*& currentManagerLink() {
  static LMManagerLink* link = nullptr;
  return link;
}

}  // namespace

LMManagerLink* LMManagerLink::current() { return currentManagerLink(); }

void LMManagerLink::setCurrent(LMManagerLink* link) {
  currentManagerLink() = link;
  LMControllerLink::setCurrent(link);
}
