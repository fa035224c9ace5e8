#include "packet_test_tab.h"

namespace lora::gui {

PacketTestTab::PacketTestTab(QWidget* parent, MainWindow* app) : QWidget(parent), app_(app) {}

void PacketTestTab::handle_incoming(PortPanel*, const Bytes&) {}

}  // namespace lora::gui
