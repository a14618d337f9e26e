#pragma once
// The public handle of an activity the session shows; what the application's
// delegate is given.

#include <cstdint>
#include <memory>
#include <string>

class KDActivityPrivate;

class KDActivity {
 public:
  explicit KDActivity(std::shared_ptr<KDActivityPrivate> activity) : activity_(std::move(activity)) {}
  KDActivityPrivate* activity() const { return activity_.get(); }
  int32_t activityType() const;
  // "<<KDActivity: address>, type:N>"
  std::string description() const;

 private:
  std::shared_ptr<KDActivityPrivate> activity_;
};
