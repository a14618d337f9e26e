#pragma once
// Compressed bodies the fake servers send: gzip (window bits 16 + 15) or raw
// deflate for zip entries (negative window bits).

#include <string>

namespace peers {

std::string deflated(const std::string& in, int windowBits, int level = -1);

}  // namespace peers
