#include "serial_lib/base/texts.h"

#include <atomic>

namespace lora {

namespace {
std::atomic<TextTranslator> translator{nullptr};
}

void set_text_translator(TextTranslator translate)
{
    translator.store(translate);
}

std::string ltr(const char* context, const char* source)
{
    const TextTranslator translate = translator.load();
    return translate ? translate(context, source) : std::string(source);
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (n < args.size()) {
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace lora
