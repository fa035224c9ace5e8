#pragma once

// What a parser of outside data returns: the value it read, or why the data was refused. Bad
// data is no error of the program's surroundings, so it is never thrown: the caller looks.

#include <optional>
#include <string>
#include <utility>

namespace lora {

// why data was refused, as the parser that refused it says it
struct Refusal {
    std::string why;
};

template <class T>
class Parsed {
public:
    Parsed(T value) : value_(std::move(value)) {}
    Parsed(Refusal refusal) : why_(std::move(refusal.why)) {}

    explicit operator bool() const { return value_.has_value(); }
    bool has_value() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // why the data was refused; empty when it was taken
    const std::string& why() const { return why_; }

private:
    std::optional<T> value_;
    std::string why_;
};

}  // namespace lora
