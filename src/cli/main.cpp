#include "commands.h"
#include "terminal.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return lora::cli::run_cli(lora::cli::program_arguments(argc, argv));
}
