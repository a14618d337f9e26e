/*
 * Keeps the current controller in a function-local static pointer with no locking, which is why
 * only the main thread may use it.
 */
#include "ads/lumen/store/LMControllerLink.h"

namespace {

LMControllerLink*& currentControllerLink() {
  static LMControllerLink* link = nullptr;
  return link;
}

}  // namespace

LMControllerLink* LMControllerLink::current() { return currentControllerLink(); }

void LMControllerLink::setCurrent(LMControllerLink* link) { currentControllerLink() = link; }
