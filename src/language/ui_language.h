#pragma once

// the language of the window and of the command line: Traditional Chinese, or English from the
// translations built into the program. `--lang` wins over LORA_UI_LANG; with neither the texts
// are Traditional Chinese, whatever the system's locale: the same machine shows the same texts.

#include "serial_lib/base/link_error.h"

#include <optional>
#include <string>
#include <string_view>

class QCoreApplication;
class QTranslator;

namespace lora {

enum class UiLanguage { traditional_chinese, english };

// "zh_TW" (also "zh", "zh-Hant", …) or "en" (also "en_US", "en-GB.UTF-8", …); absent for anything else
std::optional<UiLanguage> parse_ui_language(std::string_view name);

struct LanguageChoice {
    UiLanguage language = UiLanguage::traditional_chinese;
    std::string warning;  // not empty: LORA_UI_LANG held something unknown and was ignored
};

// the language from the --lang value (already checked) and LORA_UI_LANG's value, either absent
LanguageChoice choose_ui_language(const std::optional<std::string>& option,
                                  const std::optional<std::string>& environment);

// installs the language's translations on the application and for the link library's texts,
// in place of the ones installed before (UI thread, no other thread running); throws
// LinkLibraryError when the English translations could not be loaded (the language is then the
// sources' Traditional Chinese)
void install_ui_language(QCoreApplication& app, UiLanguage language);

// takes `translator` off the application and deletes it, leaving it null (nothing when null)
void remove_translator(QTranslator*& translator);

}  // namespace lora
