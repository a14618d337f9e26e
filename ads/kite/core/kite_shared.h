#pragma once
// One process-wide instance of a class: made on first use under a lock, kept
// until release() (which the tests' instance reset calls).

#include <memory>
#include <mutex>

namespace kite {

template <class T>
class SharedInstance {
 public:
  template <class Make>
  static T& get(Make make) {
    std::lock_guard<std::mutex> lock(mutex());
    auto& s = slot();
    if (!s) s = make();
    return *s;
  }
  static T& get() {
    return get([] { return std::make_unique<T>(); });
  }
  // Destroys the instance outside the lock (its destructor may reach others).
  static void release() {
    std::unique_ptr<T> gone;
    {
      std::lock_guard<std::mutex> lock(mutex());
      gone.swap(slot());
    }
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::unique_ptr<T>& slot() {
    static std::unique_ptr<T> s;
    return s;
  }
};

}  // namespace kite
