#pragma once

#include <QString>
#include <utility>
#include <variant>

namespace host {

// An error is a value: a sentence the caller can log or show.
struct Error {
    QString text;
};

// Either a value or an error text; never throws across a module boundary.
template <class T>
class Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const QString& error() const { return std::get<Error>(state_).text; }

  private:
    std::variant<T, Error> state_;
};

struct Done {};
// The result of an operation that yields nothing but may fail.
using Status = Result<Done>;
inline Status ok_status() {
    return Done{};
}

}  // namespace host
