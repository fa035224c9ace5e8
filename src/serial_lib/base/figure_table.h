#pragma once

// A table of the figures of one kind of result, each named as every output of it names it: its
// JSON object, its CSV row, the figures a stored run keeps. The outputs read the table in its
// order, each leaving out what it does not name, so that a figure is listed once.

#include "serial_lib/base/format.h"
#include "serial_lib/base/json_writer.h"

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace lora {

template <class T>
struct Figure {
    const char* json;    // its key in the JSON object (nullptr: not there)
    const char* csv;     // its CSV column
    const char* record;  // its name among a stored run's figures
    std::variant<int T::*, long long T::*, double T::*, bool T::*, std::optional<double> T::*> value;
    int decimals = 0;  // of a number that is not whole
};

template <class T>
using FigureTable = std::vector<Figure<T>>;

// the figure in `t` as a number (a yes as 1, a no as 0); absent when nothing was measured
template <class T>
std::optional<double> figure_value(const Figure<T>& figure, const T& t)
{
    return std::visit(
        [&t](auto member) -> std::optional<double> {
            if constexpr (std::is_arithmetic_v<std::remove_cvref_t<decltype(t.*member)>>)
                return static_cast<double>(t.*member);
            else
                return t.*member;
        },
        figure.value);
}

// the figures the JSON object names, in the table's order: whole numbers as such, a yes or no as
// true or false, others to their decimals, an absent one as null
template <class T>
void write_figures(JsonObject& o, const FigureTable<T>& table, const T& t)
{
    for (const Figure<T>& figure : table)
        if (figure.json)
            std::visit(
                [&](auto member) {
                    using V = std::remove_cvref_t<decltype(t.*member)>;
                    if constexpr (std::is_same_v<V, bool>)
                        o.boolean(figure.json, t.*member);
                    else if constexpr (std::is_integral_v<V>)
                        o.integer(figure.json, t.*member);
                    else
                        o.maybe_fixed(figure.json, t.*member, figure.decimals);
                },
                figure.value);
}

// the CSV columns' names, comma-separated
template <class T>
std::string csv_header(const FigureTable<T>& table)
{
    std::string line;
    for (const Figure<T>& figure : table)
        if (figure.csv) {
            if (!line.empty())
                line += ',';
            line += figure.csv;
        }
    return line;
}

// `t` as a CSV row of those columns: whole numbers as such, others to their decimals, an absent
// one empty
template <class T>
std::string csv_row(const FigureTable<T>& table, const T& t)
{
    std::string line;
    bool first = true;
    for (const Figure<T>& figure : table) {
        if (!figure.csv)
            continue;
        if (!first)
            line += ',';
        first = false;
        line += std::visit(
            [&](auto member) -> std::string {
                if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(t.*member)>>) {
                    return std::to_string(t.*member);
                } else {
                    const std::optional<double> v = t.*member;
                    return v ? format_fixed(*v, figure.decimals) : std::string();
                }
            },
            figure.value);
    }
    return line;
}

}  // namespace lora
