#pragma once
// The server's side of NTLM (MS-NLMP) for the HTTP client's fake server: a
// challenge for a negotiate message, and the check of the answer: NTLMv1 (the
// challenge under DES keyed from the password's hash) or NTLMv2 (HMAC-MD5
// over the challenge and the client's blob).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace peers::ntlm {

using Challenge = std::array<uint8_t, 8>;

// The message type (1, 2 or 3) of a base64 NTLM message; nothing when it is not one.
std::optional<int> messageType(const std::string& base64);
// The challenge message (base64) for a negotiate message, with target
// information so the client answers with NTLMv2.
std::string challengeMessage(const Challenge& challenge, const std::string& domain);
// Whether an authenticate message names this domain and user and proves the
// password against the challenge. `why` says what failed.
bool verifyAuthenticate(const std::string& base64, const Challenge& challenge, const std::string& domain,
                        const std::string& user, const std::string& password, std::string* why);

}  // namespace peers::ntlm
