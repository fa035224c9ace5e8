/*
 * Maps either language's name of the built-in pair to a side number, and from that to a
 * language-neutral key for storing or a translated name for showing; names of other ports pass
 * through unchanged.
 */
#include "serial_lib/device/port_names.h"

namespace lora {

std::optional<int> builtin_port_side(const std::string& name)
{
    for (int side = 0; side < 2; ++side) {
        const char* source = side == 0 ? BUILTIN_PORT_A : BUILTIN_PORT_B;
        const char* english = side == 0 ? BUILTIN_PORT_A_ENGLISH : BUILTIN_PORT_B_ENGLISH;
        if (name == source || name == english || name == ltr("link", source))
            return side;
    }
    return std::nullopt;
}

namespace {

constexpr const char* BUILTIN_IDENTITY[2] = {"builtin:A", "builtin:B"};

}  // namespace

std::string port_identity(const std::string& name)
{
    if (const auto side = builtin_port_side(name))
        return BUILTIN_IDENTITY[*side];
    return name;
}

std::string port_from_identity(const std::string& identity)
{
    std::optional<int> side = builtin_port_side(identity);
    // The stored key is not one of the pair's names, so it is matched here: "builtin:B" sets side
    // to 1 and yields the translated B name.
    for (int s = 0; s < 2; ++s)
        if (identity == BUILTIN_IDENTITY[s])
            side = s;
    if (!side)
        return identity;
    const char* source = *side == 0 ? BUILTIN_PORT_A : BUILTIN_PORT_B;
    return ltr("link", source);
}

}  // namespace lora
