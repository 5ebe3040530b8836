// Small result type for the texture code: a value, or a reason it could not be made.
#ifndef AMBER_D3DX9_TEX_RESULT_H
#define AMBER_D3DX9_TEX_RESULT_H

#include <optional>
#include <utility>

namespace amber::d3dx {

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  static Result failure(const char* reason) { return Result(reason); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const char* reason() const { return reason_; }

 private:
  explicit Result(const char* reason) : reason_(reason) {}
  std::optional<T> value_;
  const char* reason_ = nullptr;
};

}  // namespace amber::d3dx

#endif  // AMBER_D3DX9_TEX_RESULT_H
