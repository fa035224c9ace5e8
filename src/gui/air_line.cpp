/*
 * Shows the air figures for the current packet and warns when the typed interval is shorter than
 * the packet needs. need() is the one place that works out the least interval and its reason; the
 * warning, the take button, suggested_ms() and confirm_start() all ask it afresh, so no result is
 * cached that could go stale. Packet size and interval are read through the callbacks given to the
 * constructor. The widget hears of changes in the shared choices by itself, but its owner has to
 * call refresh() when the packet or the interval changes.
 */
#include "air_line.h"

#include "layouts.h"
#include "shared_choices.h"
#include "tab_host.h"
#include "ui_services.h"

#include "serial_lib/base/format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lora::gui {

namespace {

QString ms_text(double ms)
{
    return QString::fromStdString(format_number(ms));
}

}  // namespace

QPushButton* make_radio_button(QWidget* parent, TabHost& host)
{
    auto* button = tipped_button(AirLine::tr("無線參數..."),
                                 AirLine::tr("模組的 SF、頻寬、編碼率等與地區限制: 整個視窗共用,用來預估 airtime 與工作週期"), parent);
    // The button is the connection's context, so the connection ends with it; host is held by
    // reference and has to outlive the button.
    QObject::connect(button, &QPushButton::clicked, button, [&host] { host.edit_radio(); });
    return button;
}

AirLine::AirLine(QWidget* parent, TabHost& host, std::function<std::optional<long long>()> packet_bytes,
                 std::function<std::optional<double>()> interval_ms, std::function<void(double)> take)
    : QWidget(parent),
      host_(host),
      packet_bytes_(std::move(packet_bytes)),
      interval_ms_(std::move(interval_ms)),
      take_(std::move(take))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* figures_row = spaced_row(6);
    figures_ = new QLabel(this);
    figures_->setStyleSheet("color: #555;");
    figures_->setWordWrap(true);
    radio_button_ = make_radio_button(this, host_);
    figures_row->addWidget(figures_, 1);
    figures_row->addWidget(radio_button_, 0, Qt::AlignTop);
    layout->addLayout(figures_row);
    auto* warning_row = spaced_row(6);
    warning_ = new QLabel(this);
    warning_->setStyleSheet("color: #c5221f;");
    warning_->setWordWrap(true);
    take_button_ = new QPushButton(this);
    take_button_->setToolTip(tr("把間隔改成建議的值"));
    warning_row->addWidget(warning_, 1);
    warning_row->addWidget(take_button_, 0, Qt::AlignTop);
    layout->addLayout(warning_row);
    // Both stay hidden until refresh() finds an interval that is too short.
    warning_->hide();
    take_button_->hide();

    // The need is worked out again at the click, so the value taken fits the packet of that moment
    // even if the button's caption is older.
    connect(take_button_, &QPushButton::clicked, this, [this] {
        if (const auto n = need())
            take_(n->interval_ms);
    });
    host_.choices().on_air_changed(this, [this] { refresh(); });
}

std::optional<AirLine::Need> AirLine::need() const
{
    const auto bytes = packet_bytes_();
    // This check also keeps a negative size from turning into a huge one in the cast to size_t
    // below.
    if (!bytes || *bytes <= 0)
        return std::nullopt;
    const RadioChoice& choice = host_.choices().radio();
    // Without radio settings this stays empty, and the measured interval is all that interval_need
    // gets to work with. The typed interval plays no part: 0.0 is passed in its place.
    std::optional<AirFigures> air;
    if (choice.radio)
        air = air_figures(*choice.radio, static_cast<std::size_t>(*bytes), 0.0, host_.tx_baud(), choice.region);
    const auto need = interval_need(air, host_.choices().measured_interval(*bytes));
    if (!need)
        return std::nullopt;
    switch (need->basis) {
    case IntervalNeed::Basis::region_rule:
        return Need{need->interval_ms, tr("依地區限制: %1").arg(QString::fromStdString(format_region(choice.region))),
                    tr("發射時間會超過這個地區法規允許的工作週期")};
    case IntervalNeed::Basis::airtime:
        // Reading air here relies on interval_need naming the airtime basis only when it was given
        // figures.
        return Need{need->interval_ms, tr("依 airtime %1 ms").arg(QString::fromStdString(format_fixed(air->airtime_ms, 1))),
                    tr("封包會在模組裡積壓或被丟掉")};
    // Leaves the switch for the return below, which words the reason as the sweep's measurement.
    case IntervalNeed::Basis::measured:
        break;
    }
    return Need{need->interval_ms, tr("速率掃描量到的安全間隔"), tr("封包會在模組裡積壓或被丟掉")};
}

std::optional<double> AirLine::suggested_ms() const
{
    const auto n = need();
    return n ? std::optional<double>(n->interval_ms) : std::nullopt;
}

void AirLine::refresh()
{
    const auto bytes = packet_bytes_();
    const auto interval = interval_ms_();
    const RadioChoice& choice = host_.choices().radio();
    QString text;
    // With radio settings but no usable packet size neither branch applies, and the text starts
    // out empty.
    if (choice.radio && bytes && *bytes > 0) {
        const AirFigures air = air_figures(*choice.radio, static_cast<std::size_t>(*bytes), interval.value_or(0.0),
                                           host_.tx_baud(), choice.region);
        text = QString::fromStdString(format_air_figures(air, choice.region));
    } else if (!choice.radio) {
        text = tr("無線參數未設定: 填入後可預估 airtime 與工作週期");
    }
    if (bytes) {
        // The sweep's line needs no radio settings, so it can stand alone; the line break is added
        // only after earlier text.
        if (const auto measured = host_.choices().measured_interval(*bytes))
            text += (text.isEmpty() ? "" : "\n") + tr("速率掃描: %1 bytes 的安全間隔 %2 ms").arg(*bytes).arg(ms_text(*measured));
    }
    figures_->setText(text);

    const auto n = need();
    // The small margin keeps rounding from raising a warning: with a need of 250 ms, 250 passes
    // and 249 is short. The tests before it guard both dereferences.
    const bool short_interval = n && interval && *interval < n->interval_ms - 1e-9;
    if (short_interval) {
        warning_->setText(tr("間隔 %1 ms 小於建議的 %2 ms (%3): %4")
                              .arg(ms_text(*interval), ms_text(n->interval_ms), n->why, n->if_shorter));
        take_button_->setText(tr("改用 %1 ms").arg(ms_text(n->interval_ms)));
    }
    warning_->setVisible(short_interval);
    take_button_->setVisible(short_interval);
}

bool AirLine::confirm_start()
{
    const auto n = need();
    const auto interval = interval_ms_();
    // Same margin as in refresh(), so the question comes up exactly when the warning would. With
    // no known need or no readable interval there is nothing to compare, and the start is not held
    // up.
    if (!n || !interval || *interval >= n->interval_ms - 1e-9)
        return true;
    // %1 and %2 each appear twice and are replaced in both places. Passing all four texts in one
    // arg() call keeps a percent sign inside one of them from being taken for a placeholder.
    return host_.services().question(
        tr("間隔太短"), tr("間隔 %1 ms 小於建議的 %2 ms (%3): %4。仍要以 %1 ms 開始嗎?\n"
                           "(按「否」回去修改,或按「改用 %2 ms」)")
                           .arg(ms_text(*interval), ms_text(n->interval_ms), n->why, n->if_shorter));
}

}  // namespace lora::gui
