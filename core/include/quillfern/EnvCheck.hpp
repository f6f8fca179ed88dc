#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillfern/EnvConfig.hpp"

namespace quillfern {

// The variable rules. An Apply is refused while `issues` lists anything.
namespace EnvCheck {
// A letter or "_", then ASCII letters, digits and "_".
bool isValidName(std::string_view name);
// Every finding of the enabled variables, in list order and rule order.
std::vector<std::string> issues(const std::vector<EnvVariable>& variables);
}  // namespace EnvCheck

}  // namespace quillfern
