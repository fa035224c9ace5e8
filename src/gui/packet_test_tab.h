#pragma once

#include <QCoreApplication>
#include "serial_lib/base/bytes.h"
#include "serial_lib/packet_test/packet_test_counter.h"
#include "serial_lib/base/stamp.h"
#include "serial_lib/packet_test/test_sender.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lora {
class CallQueue;
}

namespace lora::gui {

class MainWindow;
class PortPanel;

// the "封包測試" page: numbered test packets from the TX device, counted at the RX device
class PacketTestTab : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(PacketTestTab)

public:
    PacketTestTab(QWidget* parent, MainWindow* app);
    ~PacketTestTab() override;

    void start_test();
    // `arrival`: when the device read the chunk; chunks from before the test's settle or after
    // its final wait are not the test's
    void handle_incoming(PortPanel* panel, const Bytes& data, const Stamp& arrival = Stamp::now());
    void _reset_counters();
    // a size chosen for the user (remembered settings): the parser follows it, the texts stay
    // as they are, since no test has run
    void size_restored();

    const PacketTestCounter& counter() const { return counter_; }
    // what the running test has sent, and the span of arrivals it counts (for benchmarks that
    // feed the receive path without a sender)
    SentPackets& sent_packets() { return sent_packets_; }
    void _set_listen_span(double from, double until)
    {
        listen_from_ = from;
        listen_until_ = until;
    }

    QComboBox* size_combo() const { return size_combo_; }
    QLineEdit* count_edit() const { return count_edit_; }
    QLineEdit* interval_edit() const { return interval_edit_; }
    QPushButton* start_button() const { return start_button_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* detail_label() const { return detail_; }
    QLabel* timing_label() const { return timing_; }

    std::atomic<long long> sent_count{0};
    std::atomic<bool> _testing{false};
    std::atomic<bool> _listening{false};

private:
    void _refresh_stat_label();
    void run_worker(PortPanel* tx, PortPanel* rx, TestSendPlan plan);
    void stop_worker();
    void finish_test(TestOutcome outcome);

    MainWindow* app_;
    CallQueue* ui_calls_;  // the workers' way onto the UI thread
    PacketTestCounter counter_;
    SentPackets sent_packets_;
    // the span of arrival times (monotonic seconds) that belong to the running test
    std::atomic<double> listen_from_{0.0};
    std::atomic<double> listen_until_{0.0};
    double timing_refreshed_ = 0.0;  // when the timing line was last computed (monotonic s)
    std::thread worker_;
    std::unique_ptr<Interrupter> interrupter_;

    QComboBox* size_combo_;
    QLineEdit* count_edit_;
    QLineEdit* interval_edit_;
    QPushButton* start_button_;
    QLabel* summary_;
    QLabel* detail_;
    QLabel* timing_;
};

}  // namespace lora::gui
