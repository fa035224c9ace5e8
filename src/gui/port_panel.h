#pragma once

#include <QCoreApplication>
#include "serial_lib/base/role.h"
#include "serial_lib/device/port_list.h"
#include "serial_lib/device/serial_device.h"

#include <QGroupBox>
#include <QLabel>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace lora {
class CallQueue;
}

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace lora::gui {

class UiServices;

// A one-line label that never pushes its layout wider: text too long for it ends in "…", and the
// whole text is its tooltip.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // whether the text is cut where it is shown now
    bool elided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// a device panel's fields, as remembered between runs of the program
struct DeviceSettings {
    QString port;  // the port's identity (port_identity), the same in every language; empty: the first one listed
    QString baud = "115200";
    Role role = Role::tx;
};

// the controls of one device: port, baud rate, role, open/close, state and byte counters
class PortPanel : public QGroupBox {
    Q_DECLARE_TR_FUNCTIONS(PortPanel)

public:
    using DataCallback = std::function<void(PortPanel*, const Bytes&)>;
    using StatusCallback = std::function<void(PortPanel*)>;

    PortPanel(QWidget* parent, const QString& title, std::function<UiServices&()> services,
              DataCallback on_data = {}, StatusCallback on_status_change = {});
    ~PortPanel() override;

    // the open/close button: closes an open device, gives up an open under way, or opens
    void toggle_open();
    // Starts opening the port and returns at once: the panel says 開啟中... until the driver
    // answers or the time limit ends it with the reason in an error box; the window never waits.
    void open();
    // closes the device; an open under way is given up
    void close();
    // an open is under way
    bool opening() const { return static_cast<bool>(opening_); }
    // how long an open waits for the driver, seconds
    void set_open_time_limit(double seconds) { open_time_limit_ = seconds; }
    // the byte counters, and the bytes still waiting to be evaluated when there are any
    void update_stat_display(std::size_t backlog = 0);

    Role role() const;
    bool is_open() const;

    // the device of the current or last successful opening; safe to call from any thread
    std::shared_ptr<SerialDevice> device() const;

    DeviceSettings settings() const;
    // a remembered port that is not listed now leaves the choice as it is
    void apply(const DeviceSettings& s);
    // a port and role given on the command line: used as given, listed or not
    void preset(const QString& port, Role role);
    // what a first start offers: the index-th port listed (the first when fewer are), and a role
    void set_default_choice(int index, Role role);

    QComboBox* port_combo() const { return port_combo_; }
    QComboBox* baud_combo() const { return baud_combo_; }
    QComboBox* role_combo() const { return role_combo_; }
    QPushButton* open_button() const { return open_button_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    ElidedLabel* status_label() const { return status_label_; }
    QLabel* counter_label() const { return counter_label_; }
    ElidedLabel* description_label() const { return description_label_; }
    // the button beside the built-in pair's status that chooses its channel: shown while the
    // pair is chosen here and closed, once given what it does
    QPushButton* channel_button() const { return channel_button_; }
    void set_channel_action(std::function<void()> action);
    // the chosen port's description anew (the built-in pair's channel changed)
    void show_port_description() { show_description(); }

    // lists the platform's ports (and running simulators') anew, now; 刷新 does it for both panels
    void refresh_ports();
    // the list as given (the window's port watcher looks once a second, off this thread): rebuilt
    // only when an adapter appeared or went, the user's choice kept; left alone while open
    void show_ports(const std::vector<PortInfo>& ports);

private:
    // the role combo at `role`
    void show_role(Role role);
    void _handle_data(const Bytes& data);
    // on the UI thread, once the opening thread is done: shows the device open, or why not
    void _on_opened(const std::shared_ptr<SerialDevice>& sp, const std::string& error);
    void set_device(std::shared_ptr<SerialDevice> device);
    // the controls as for a closed device (the status line is set apart)
    void show_closed();
    void show_description();
    // the state's colour on the status line: closed, open, lost
    void show_status(const QString& text, const char* colour);

    std::function<UiServices&()> services_;
    DataCallback on_data_;
    StatusCallback on_status_change_;

    bool shown_open_ = false;  // the panel shows its device as open
    CallQueue* ui_calls_;      // the opening thread's way back onto the UI thread
    std::thread opener_;       // the thread that waits for the driver to open the port
    std::shared_ptr<SerialDevice> opening_;  // the device being opened, while it is
    bool open_given_up_ = false;              // the user gave up that open
    double open_time_limit_ = SerialDevice::DEFAULT_OPEN_TIME_LIMIT;
    mutable std::mutex device_mutex_;
    std::shared_ptr<SerialDevice> device_;

    QComboBox* port_combo_;
    QComboBox* baud_combo_;
    QComboBox* role_combo_;
    QPushButton* refresh_button_;
    QPushButton* open_button_;
    ElidedLabel* status_label_;
    QLabel* counter_label_;
    ElidedLabel* description_label_;
    QPushButton* channel_button_;
    QGridLayout* grid_ = nullptr;
    bool channel_action_ = false;
    QStringList listed_;  // the port names as last listed
    int default_index_ = 0;  // the port offered when none is chosen
    // what the line under the panel says of each listed port, and the latency advice if any
    struct PortLine {
        QString text, advice;
    };
    std::map<QString, PortLine> descriptions_;
};

// width of `chars` average characters of the widget's font, for fields sized in characters
int char_width(const QWidget* widget, int chars);


}  // namespace lora::gui
