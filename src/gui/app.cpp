#include "app.h"

#include "language/ui_language.h"
#include "app_options.h"
#include "app_platform.h"
#include "main_window.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lora::gui {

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
    if (std::string why; !install_ui_language(app, language.language, &why))
        std::fprintf(stderr, "lora-uart-tester: %s; showing Traditional Chinese\n", why.c_str());
    MainWindow window;
    window.remember_in(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                   "lora-uart-tester", "lora-uart-tester"));
    window.apply_start_options(parsed.options);  // the command line wins over what was remembered
    window.show();
    return app.exec();
}

}  // namespace lora::gui
