#pragma once
// The exception a call raises, as "name: reason", or "none".

#include <string>

#include "platform/foundation/error.h"

namespace lumen_testing {

template <class F>
std::string raised(F&& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return e.name() + ": " + e.reason();
  }
  return "none";
}

}  // namespace lumen_testing
