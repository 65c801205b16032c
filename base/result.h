#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace scrivlane {

// Wraps an error so that Result can be built from it unambiguously (even when T and E are the same type).
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

// The value of an operation, or the reason it failed. A small stand-in for C++23's std::expected.
template <class T, class E>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Err<F> err) : state_(std::in_place_index<1>, std::move(err.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { assert(!ok()); return std::get<1>(state_); }
  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};

template <class E>
using Status = Result<Unit, E>;

}  // namespace scrivlane
