// The fake server's NTLM reader takes whatever a client sends: the bytes as a
// message (base64 of them, and as text), checked against a fixed challenge.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/strings.h"
#include "tests/peers/ntlm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const peers::ntlm::Challenge challenge = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& message : {platform::base64Encode(data, size), text}) {
    if (auto type = peers::ntlm::messageType(message); type && (*type < 1 || *type > 3)) __builtin_trap();
    std::string why;
    (void)peers::ntlm::verifyAuthenticate(message, challenge, "PEERDOM", "ann", "pw", &why);
  }
  (void)peers::ntlm::challengeMessage(challenge, text.substr(0, 64));
  return 0;
}
