#pragma once

// Texts a person reads pass through ltr(), so the window can show them in another language.
// With no translator set (the default language, the command line, the tests) a text is its
// source, Traditional Chinese. Sources with numbers carry %1…%9 and are filled after
// translating, so a language can put the numbers where its grammar wants them.

#include <initializer_list>
#include <string>
#include <string_view>

// marks a source text for the translation tools where it is stored, not yet shown
#define LORA_TEXT_NOOP(context, source) source

namespace lora {

// context and source text in, the text to show out (UTF-8); must be safe to call from any
// thread once set
using TextTranslator = std::string (*)(const char* context, const char* source);

// set before any thread is started; nullptr goes back to the source texts
void set_text_translator(TextTranslator translate);

// the shown form of a source text
std::string ltr(const char* context, const char* source);

// the pattern with %1…%9 replaced by the arguments; a % not followed by an argument's number
// stays as it is
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace lora
