#pragma once
// The request signing key: the run setting "engagement-signing-key" (base64) when
// given, else the built-in key kept in two halves.

#include "platform/foundation/value.h"

class KDKeyMaster {
 public:
  static int secretKeyLength();
  // A fresh copy of the key; the caller keeps it for the session.
  static platform::Data createFullKey();
};
