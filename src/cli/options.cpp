#include "options.h"

#include "serial_lib/base/texts.h"

#include "serial_lib/base/format.h"
#include "serial_lib/base/plan_fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace lora::cli {

Options::Options(const std::vector<std::string>& args, const std::set<std::string>& valued,
                 const std::set<std::string>& flags)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0 || a == "--") {
            positional_.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::optional<std::string> inline_value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (valued.count(name)) {
            if (inline_value)
                values_[name] = *inline_value;
            else if (i + 1 < args.size())
                values_[name] = args[++i];
            else
                throw UsageError(fill(ltr("cli", "--%1 需要一個值"), {name}));
        } else if (flags.count(name) && !inline_value) {
            flags_.insert(name);
        } else {
            throw UsageError(fill(ltr("cli", "沒有 --%1 這個選項"), {name}));
        }
    }
}

std::optional<std::string> Options::value(const std::string& name) const
{
    const auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::string Options::text(const std::string& name, const std::string& fallback) const
{
    return value(name).value_or(fallback);
}

std::string whole_number_error(const std::string& name, long long min, long long max, const std::string& given)
{
    return fill(ltr("cli", "--%1 必須是 %2 到 %3 之間的整數 (收到 '%4')"),
                {name, std::to_string(min), std::to_string(max), given});
}

std::string number_error(const std::string& name, double min, double max, const std::string& given)
{
    return fill(ltr("cli", "--%1 必須是 %2 到 %3 之間的數字 (收到 '%4')"),
                {name, format_fixed(min, 3), format_fixed(max, 3), given});
}

std::string duration_error(const std::string& name, const std::string& given)
{
    return fill(ltr("cli", "--%1 必須是至少 0.1 秒的時間,例如 90s、30m、8h 或 1h30m (收到 '%2')"), {name, given});
}

std::string field_error(const FieldError& e)
{
    static const char* const OPTION[] = {"size", "count", "interval", "duration", "sizes", "buffer", "margin"};
    const std::string name = OPTION[static_cast<int>(e.field)];
    switch (e.rule) {
    case FieldRule::whole_number:
        return whole_number_error(name, static_cast<long long>(e.min), static_cast<long long>(e.max), e.given);
    case FieldRule::number:
        return number_error(name, e.min, e.max, e.given);
    case FieldRule::size_list:
        return fill(ltr("cli", "--sizes 是 4 到 255 之間的大小,以逗號分隔 (收到 '%1')"), {e.given});
    default:
        return duration_error(name, e.given);
    }
}

long long Options::integer(const std::string& name, long long fallback, long long min, long long max) const
{
    const auto v = value(name);
    if (!v)
        return fallback;
    const auto n = parse_decimal(*v);
    if (!n || *n < min || *n > max)
        throw UsageError(whole_number_error(name, min, max, *v));
    return *n;
}

double Options::real(const std::string& name, double fallback, double min, double max) const
{
    const auto v = value(name);
    if (!v)
        return fallback;
    const auto d = parse_number(*v);
    if (!d || *d < min || *d > max)
        throw UsageError(number_error(name, min, max, *v));
    return *d;
}

}  // namespace lora::cli
