#include "app_platform.h"

namespace lora::gui {

void prepare_platform(int, char**) {}

}  // namespace lora::gui
