#pragma once

#include "serial_lib/bytes.h"

#include <QWidget>

namespace lora::gui {

class MainWindow;
class PortPanel;

class PacketTestTab : public QWidget {
public:
    PacketTestTab(QWidget* parent, MainWindow* app);

    void handle_incoming(PortPanel* panel, const Bytes& data);

private:
    MainWindow* app_;
};

}  // namespace lora::gui
