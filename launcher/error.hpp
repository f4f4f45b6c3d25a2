// Errors as values: a failure travels as the text the user is shown.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tovu {

// For what yields nothing: no text means success.
using Error = std::optional<std::string>;

// The error side of a Result, so that a text can also be a value.
struct Failure {
    std::string text;
};

// For what yields a value: the value, or the text that says why there is none.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure.text)) {}

    explicit operator bool() const { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const std::string& error() const { return std::get<1>(v_); }

private:
    std::variant<T, std::string> v_;
};

}  // namespace tovu
