#pragma once

// The 終端機 tab: a terminal on device A or B as its panel opened it, for talking to the modules
// themselves (configure them, read their settings back) between tests. It never opens a port of
// its own; while another activity holds the devices it only shows, and says why.

#include "activity.h"

#include "serial_lib/base/bytes.h"
#include "serial_lib/device/port_backend.h"
#include "serial_lib/terminal/terminal_session.h"
#include "serial_lib/terminal/terminal_view.h"

#include <QCoreApplication>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

namespace lora {
class SerialDevice;
}

namespace lora::gui {

class TabHost;

// what the terminal remembers between runs of the program
struct TerminalSettings {
    QString commands;  // the saved commands, as save_commands writes them
};

class TerminalTab : public QWidget, public Activity {
    Q_DECLARE_TR_FUNCTIONS(TerminalTab)

public:
    TerminalTab(QWidget* parent, TabHost& host);
    ~TerminalTab() override;

    // Activity: F5 sends the send line, Esc stops a paced send
    QString activity_name() const override { return tr("終端機"); }
    void start_activity() override { send_line(); }
    void stop_activity() override;
    bool running() const override;
    void set_start_blocked(const QString& why) override;

    // from a device's reading thread: a chunk that panel `index` (0: A, 1: B) read while no other
    // activity holds the devices
    void received(int index, const Bytes& chunk);

    TerminalSettings settings() const;
    void apply(const TerminalSettings& s);

    // sends what the send line holds (text or hex, with the line ending), paced at the baud rate
    void send_line();
    // the saved command selected, or every saved command in turn with its wait after it
    void send_saved();
    void run_sequence();
    // keeps the send line as a saved command under the name typed
    void save_command();
    void remove_command();
    // saves the view as a text file the user names
    void save_view();
    void clear_view();
    // looks at the chosen panel's device (opened, closed, another opening) and its modem lines
    void refresh_device();

    QComboBox* device_combo() const { return device_combo_; }
    QLabel* state_label() const { return state_label_; }
    QCheckBox* rts_box() const { return rts_box_; }
    QCheckBox* dtr_box() const { return dtr_box_; }
    QLabel* lines_label() const { return lines_label_; }
    QComboBox* show_combo() const { return show_combo_; }
    QComboBox* split_combo() const { return split_combo_; }
    QPlainTextEdit* view_edit() const { return view_edit_; }
    QPlainTextEdit* send_edit() const { return send_edit_; }
    QComboBox* input_combo() const { return input_combo_; }
    QComboBox* ending_combo() const { return ending_combo_; }
    QSpinBox* limit_spin() const { return limit_spin_; }
    QPushButton* send_button() const { return send_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QProgressBar* progress_bar() const { return progress_; }
    QLabel* message_label() const { return message_label_; }
    QLineEdit* name_edit() const { return name_edit_; }
    QDoubleSpinBox* wait_spin() const { return wait_spin_; }
    QListWidget* command_list() const { return command_list_; }
    QPushButton* sequence_button() const { return sequence_button_; }
    // the lines the view holds, as the library rendered them
    const TerminalView& view() const { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TerminalInputFormat input_format() const;
    // a new session on the chosen panel's device (none when it is not open)
    void attach(std::shared_ptr<SerialDevice> device);
    // on the UI thread: what arrived or was sent since the last time, into the view
    void flush();
    void show_lines(const TerminalViewChange& change);
    void send_done(const TerminalSendResult& result);
    void show_progress(const TerminalSendProgress& progress);
    // the controls as the state allows: a device open, nothing else holding it, a send under way
    void update_controls();
    void set_control_line(ControlLine line, bool on);
    void show_commands();
    void recall(int step);
    QString fault_text(const TerminalInputFault& fault) const;

    TabHost& host_;
    QString blocked_;  // why another activity holds the devices; empty when none does
    std::vector<SavedCommand> commands_;
    QStringList history_;
    int history_at_ = 0;  // where ↑/↓ are in history_ (== size: the line being typed)

    // the session and the device it runs on; replaced only on the UI thread, under session_mutex_
    std::mutex session_mutex_;
    std::shared_ptr<SerialDevice> device_;
    std::unique_ptr<TerminalSession> session_;
    std::atomic<int> listening_{0};  // the panel whose chunks the session takes

    // chunks on their way from the reading and sending threads to the view
    std::mutex pending_mutex_;
    std::vector<TerminalChunk> pending_;
    TerminalView view_;
    std::size_t shown_ = 0;
    std::size_t send_total_ = 0;  // the bytes of the send under way  // the view's lines the text field shows, one block each
    QTimer* flush_timer_;
    QTimer* device_timer_;

    QComboBox* device_combo_;
    QLabel* state_label_;
    QCheckBox* rts_box_;
    QCheckBox* dtr_box_;
    QLabel* lines_label_;
    QComboBox* show_combo_;
    QComboBox* split_combo_;
    QPushButton* clear_button_;
    QPushButton* save_button_;
    QPlainTextEdit* view_edit_;
    QPlainTextEdit* send_edit_;
    QComboBox* input_combo_;
    QComboBox* ending_combo_;
    QSpinBox* limit_spin_;
    QPushButton* send_button_;
    QPushButton* stop_button_;
    QProgressBar* progress_;
    QLabel* message_label_;
    QLineEdit* name_edit_;
    QDoubleSpinBox* wait_spin_;
    QListWidget* command_list_;
    QPushButton* keep_button_;
    QPushButton* send_saved_button_;
    QPushButton* remove_button_;
    QPushButton* sequence_button_;
};

}  // namespace lora::gui
