#pragma once

// a small command-line reader: "--name value" options, "--flag" switches, and positionals

#include "serial_lib/base/format.h"

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lora {
struct FieldError;
}

namespace lora::cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "--count 必須是 0 到 100000000 之間的整數 (收到 'x')", and the same for a number with decimals
std::string whole_number_error(const std::string& name, long long min, long long max, const std::string& given);
std::string number_error(const std::string& name, double min, double max, const std::string& given);
// "--duration 必須是至少 0.1 秒的時間,例如 90s、30m、8h 或 1h30m (收到 'x')"
std::string duration_error(const std::string& name, const std::string& given);

// a wrong field of a plan, in terms of the option that gave it
std::string field_error(const FieldError& error);

class Options {
public:
    // `valued` take a value, `flags` do not; anything else starting with "--" is an error
    Options(const std::vector<std::string>& args, const std::set<std::string>& valued,
            const std::set<std::string>& flags);

    bool flag(const std::string& name) const { return flags_.count(name) > 0; }
    std::optional<std::string> value(const std::string& name) const;
    std::string text(const std::string& name, const std::string& fallback) const;
    long long integer(const std::string& name, long long fallback, long long min, long long max) const;
    double real(const std::string& name, double fallback, double min, double max) const;
    const std::vector<std::string>& positional() const { return positional_; }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positional_;
};

using lora::json_string;

}  // namespace lora::cli
