#include "language/ui_language.h"

#include "serial_lib/base/texts.h"

#include <QCoreApplication>
#include <QTranslator>

namespace lora {

std::optional<UiLanguage> parse_ui_language(std::string_view name)
{
    std::string lower;
    for (const char c : name)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto is = [&lower](std::string_view base) {
        return lower == base || (lower.size() > base.size() && lower.compare(0, base.size(), base) == 0 &&
                                 (lower[base.size()] == '_' || lower[base.size()] == '-' || lower[base.size()] == '.'));
    };
    if (is("zh"))  // the only Chinese there is
        return UiLanguage::traditional_chinese;
    if (is("en"))
        return UiLanguage::english;
    return std::nullopt;
}

LanguageChoice choose_ui_language(const std::optional<std::string>& option,
                                  const std::optional<std::string>& environment)
{
    LanguageChoice choice;
    if (option) {
        if (const auto lang = parse_ui_language(*option))
            choice.language = *lang;
        return choice;
    }
    if (environment && !environment->empty()) {
        if (const auto lang = parse_ui_language(*environment))
            choice.language = *lang;
        else
            choice.warning = "LORA_UI_LANG='" + *environment + "' is not a language of this program "
                             "(en, zh_TW); showing Traditional Chinese";
    }
    return choice;
}

namespace {

QTranslator* installed = nullptr;  // the English translations, while they are installed

std::string translate_link_text(const char* context, const char* source)
{
    // QCoreApplication::translate locks its translator list: safe from the link's threads
    return QCoreApplication::translate(context, source).toStdString();
}

}  // namespace

void remove_translator(QTranslator*& translator)
{
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
}

void install_ui_language(QCoreApplication& app, UiLanguage language)
{
    remove_translator(installed);
    set_text_translator(nullptr);  // the sources are Traditional Chinese
    if (language == UiLanguage::traditional_chinese)
        return;
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/i18n/lora_uart_en.qm"))) {
        delete translator;
        throw LinkLibraryError(LinkFault::not_readable, FaultPlace::file, ":/i18n/lora_uart_en.qm",
                               "the English translations are missing from this build");
    }
    app.installTranslator(translator);
    installed = translator;
    set_text_translator(&translate_link_text);
}

}  // namespace lora
