#include "app.h"

#include "language/ui_language.h"
#include "app_options.h"
#include "app_platform.h"
#include "main_window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lora::gui {

namespace {

QTranslator* qt_texts = nullptr;  // Qt's own translations, while they are installed

}  // namespace

bool install_qt_texts(QCoreApplication& app, UiLanguage language)
{
    remove_translator(qt_texts);
    if (language == UiLanguage::english)
        return true;
    auto* translator = new QTranslator(&app);
    // the program's own copy first (src/CMakeLists.txt), then the folder of the Qt it runs on
    for (const QString& folder : {QStringLiteral(":/i18n/qt"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (translator->load(QStringLiteral("qtbase_zh_TW"), folder)) {
            app.installTranslator(translator);
            qt_texts = translator;
            return true;
        }
    }
    delete translator;
    return false;
}

int run(int argc, char** argv)
{
    prepare_platform(argc, argv);
    // --help and --version answer without a display
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            show_text(app_help_text(), false);
            return 0;
        }
        if (a == "--version") {
            show_text(app_version_text(), false);
            return 0;
        }
    }
    QApplication app(argc, argv);  // takes Qt's own options (-platform, …) out of argv
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const ParsedOptions parsed = parse_app_options(args);
    if (!parsed.error.empty()) {
        show_text("lora-uart-tester: " + parsed.error + "\n\n" + app_help_text(), true);
        return 2;
    }
    const char* env_lang = std::getenv("LORA_UI_LANG");
    const LanguageChoice language =
        choose_ui_language(parsed.options.lang, env_lang ? std::optional<std::string>(env_lang) : std::nullopt);
    if (!language.warning.empty())
        std::fprintf(stderr, "lora-uart-tester: %s\n", language.warning.c_str());
    try {
        install_ui_language(app, language.language);
    } catch (const LinkLibraryError& e) {
        std::fprintf(stderr, "lora-uart-tester: %s; showing Traditional Chinese\n", e.system_text().c_str());
    }
    if (!install_qt_texts(app, language.language))
        std::fprintf(stderr, "lora-uart-tester: Qt's own Traditional Chinese texts (qtbase_zh_TW.qm) were not found; "
                             "its buttons and file dialogs stay English\n");
    // the title bar's, the taskbar's and the window switcher's icon; the desktop entry, for the
    // desktops that take the icon and the name from it
    app.setWindowIcon(program_icon());
    QGuiApplication::setDesktopFileName(QStringLiteral("lora-uart-tester"));
    MainWindow window;
    window.remember_in(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                   "lora-uart-tester", "lora-uart-tester"));
    window.apply_start_options(parsed.options);  // the command line wins over what was remembered
    window.show();
    return app.exec();
}

}  // namespace lora::gui
