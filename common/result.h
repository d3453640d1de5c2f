// Results of operations that can fail: a value, or an error whose message a
// front end shows as it is. The library never throws across its interface and
// never prints; the caller decides how a failure reaches the musician.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvane {

struct Error {
    std::string message;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const std::string& message() const { return std::get<Error>(state_).message; }

  private:
    std::variant<T, Error> state_;
};

// For operations that produce nothing but may fail.
struct Done {};
using Status = Result<Done>;

inline Status success() { return Done{}; }

}  // namespace corvane
