#pragma once

namespace lora {

// true when this Windows program runs under Wine (on Linux); false elsewhere. Wine differs
// from Windows where the program must know: it never reports received bytes, and its font
// fallback fails on Chinese text.
bool running_under_wine();

}  // namespace lora
