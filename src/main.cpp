#include "gui/app.h"

int main(int argc, char** argv)
{
    return lora::gui::run(argc, argv);
}
