#pragma once

// Under a tab's interval field: the packet's predicted air time and the duty cycle at the chosen
// interval (with the regional rule's shortest interval), and, when the interval is shorter than
// the packet needs (its air time, the last sweep's measured interval, the rule), a warning that
// names the value to use with a button that takes it. Before a run starts it asks whether to go
// on with an interval that is too short.

#include "radio_settings.h"

#include <QCoreApplication>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace lora::gui {

class TabHost;

// "無線參數...": opens the window's one radio settings dialog
QPushButton* make_radio_button(QWidget* parent, TabHost& host);

class AirLine : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(AirLine)

public:
    // `packet_bytes`: the packet's size on the air now; `interval_ms`: the interval typed (absent:
    // not a number); `take`: puts a suggested interval into the field
    AirLine(QWidget* parent, TabHost& host, std::function<std::optional<long long>()> packet_bytes,
            std::function<std::optional<double>()> interval_ms, std::function<void(double)> take);

    void refresh();
    // the interval to use at the least, for the packet now, and why; absent when nothing is known
    std::optional<double> suggested_ms() const;
    // true when the run may start: the interval is long enough, or the user says to go on
    bool confirm_start();

    QLabel* figures_label() const { return figures_; }
    QLabel* warning_label() const { return warning_; }
    QPushButton* take_button() const { return take_button_; }
    QPushButton* radio_button() const { return radio_button_; }

private:
    struct Need {
        double interval_ms;
        QString why;
        QString if_shorter;  // what a shorter interval does: breaks the regional rule, or overruns the module
    };
    std::optional<Need> need() const;

    TabHost& host_;
    std::function<std::optional<long long>()> packet_bytes_;
    std::function<std::optional<double>()> interval_ms_;
    std::function<void(double)> take_;
    QLabel* figures_;
    QPushButton* radio_button_;
    QLabel* warning_;
    QPushButton* take_button_;
};

}  // namespace lora::gui
