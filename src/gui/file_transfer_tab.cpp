#include "file_transfer_tab.h"

namespace lora::gui {

FileTransferTab::FileTransferTab(QWidget* parent, MainWindow* app) : QWidget(parent), app_(app) {}

void FileTransferTab::handle_incoming(PortPanel*, const Bytes&) {}

}  // namespace lora::gui
