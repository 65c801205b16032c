#pragma once

#include <mutex>
#include <utility>

namespace scrivlane {

// A value together with the one mutex that guards it. lock() hands out access for as long as the
// guard lives. A holder that ends with an exception releases the lock on unwinding; later holders
// take it again and find the value as it was left.
template <class T>
class Shared {
 public:
  template <class... Args>
  explicit Shared(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  class Guard {
   public:
    Guard(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guard lock() { return Guard(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace scrivlane
