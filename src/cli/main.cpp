#include "commands.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

int main(int argc, char** argv)
{
    const std::vector<std::string> args = lora::cli::program_arguments(argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (lora::cli::draws(args)) {
        // a report's charts and PDF need fonts, not a screen
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const int status = lora::cli::run_cli(args);
    lora::cli::hold_own_console();
    return status;
}
