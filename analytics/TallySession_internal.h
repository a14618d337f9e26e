#pragma once
// State the parts of the session class share between their files.

#include <string>

#include "analytics/TallySession.h"

// The API key the current session was created with; the file names come from it.
void setSessionApiKey(const std::string& key);
std::string sessionApiKey();

// The reply parser hooks (not owned).
struct TallyAdParserHooks {
  TallyAdParser* appRing = nullptr;
  TallyAdParser* video = nullptr;
  TallyAdParser* appDeck = nullptr;
  TallyAdParser* reEngage = nullptr;
};
TallyAdParserHooks adParserHooks();
