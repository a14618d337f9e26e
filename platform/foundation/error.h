#pragma once
// Error objects (a domain and a code) and the exceptions the SDKs raise.

#include <stdexcept>
#include <string>

#include "platform/foundation/value.h"

namespace platform {

struct Error {
  std::string domain;
  long code = 0;
  Value userInfo;

  // The user-info's "NSLocalizedDescription" when present.
  std::string localizedDescription() const {
    return userInfo["NSLocalizedDescription"].asString("The operation couldn't be completed. (" + domain +
                                                        " error " + std::to_string(code) + ".)");
  }
};

class Exception : public std::runtime_error {
 public:
  Exception(std::string name, std::string reason, Value userInfo = {})
      : std::runtime_error(name + ": " + reason),
        name_(std::move(name)),
        reason_(std::move(reason)),
        userInfo_(std::move(userInfo)) {}
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const Value& userInfo() const { return userInfo_; }

 private:
  std::string name_;
  std::string reason_;
  Value userInfo_;
};

}  // namespace platform
