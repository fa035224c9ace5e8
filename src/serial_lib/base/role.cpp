#include "serial_lib/base/role.h"

namespace lora {

std::string role_text(Role role)
{
    return role == Role::tx ? "TX" : "RX";
}

std::string direction_text(Direction direction)
{
    return direction == Direction::tx ? "TX" : "RX";
}

std::optional<Role> parse_role(std::string_view text)
{
    for (const Role role : {Role::tx, Role::rx})
        if (text == role_text(role))
            return role;
    return std::nullopt;
}

}  // namespace lora
