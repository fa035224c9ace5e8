#pragma once

#include "serial_lib/bytes.h"

#include <QWidget>

namespace lora::gui {

class MainWindow;
class PortPanel;

class FileTransferTab : public QWidget {
public:
    FileTransferTab(QWidget* parent, MainWindow* app);

    void handle_incoming(PortPanel* panel, const Bytes& data);

private:
    MainWindow* app_;
};

}  // namespace lora::gui
