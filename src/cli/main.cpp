#include "commands.h"
#include "terminal.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = lora::cli::run_cli(lora::cli::program_arguments(argc, argv));
    lora::cli::hold_own_console();
    return status;
}
