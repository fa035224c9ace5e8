// The window's one set of radio settings at work: the air time and duty cycle under the
// intervals, the warning when an interval is too short, taking the suggested value, and the
// question before a run at an interval that is too short.

#include "gui/air_line.h"
#include "gui/file_transfer_tab.h"
#include "gui/packet_test_tab.h"
#include "gui/radio_settings.h"
#include "gui/rate_sweep_tab.h"
#include "gui/settings_store.h"
#include "gui_test_util.h"
#include "pseudo_tty.h"
#include "serial_lib/base/format.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace lora;
using namespace lora::gui;
using lora::test::PtyLink;
using lora::test::WindowTest;

namespace {

RadioChoice simulators_radio(RegionRule region = RegionRule::none_rule())
{
    RadioChoice c = default_radio_choice();  // SF7 / 250 kHz / CR 4/5 / preamble 8
    c.region = region;
    return c;
}

}  // namespace

TEST_F(WindowTest, TheIntervalsShowAirTimeAndDutyCycleAndATooShortOneCanBeMended)
{
    PacketTestTab* tab = window->packet_test_tab;
    AirLine* air = tab->air_line();
    // nothing known: nothing predicted, nothing warned
    tab->size_combo()->setCurrentText("8");
    tab->interval_edit()->setText("5");
    EXPECT_TRUE(air->figures_label()->text().contains("無線參數未設定")) << air->figures_label()->text().toStdString();
    EXPECT_TRUE(air->warning_label()->isHidden());

    // the simulator's radio: an 8-byte packet is 18.048 ms on the air, 0.694 ms on the UART
    window->set_radio_choice(simulators_radio());
    EXPECT_TRUE(window->rate_sweep_tab->radio_label()->text().contains("SF7 / 250 kHz"));
    EXPECT_TRUE(air->figures_label()->text().contains("預估 airtime 18.0 ms, 工作週期 100.0 %"))
        << air->figures_label()->text().toStdString();
    EXPECT_FALSE(air->warning_label()->isHidden());
    EXPECT_TRUE(air->warning_label()->text().contains("間隔 5 ms 小於建議的 18.1 ms (依 airtime 18.0 ms): 封包會在模組裡積壓"))
        << air->warning_label()->text().toStdString();
    EXPECT_EQ(air->take_button()->text(), "改用 18.1 ms");
    lora::test::click(air->take_button());
    EXPECT_EQ(tab->interval_edit()->text(), "18.1");
    EXPECT_TRUE(air->warning_label()->isHidden());
    EXPECT_TRUE(air->figures_label()->text().contains("工作週期 99.7 %")) << air->figures_label()->text().toStdString();

    // a 10 % duty cycle: the rule sets the shortest interval, 180.48 ms from one start to the next
    window->set_radio_choice(simulators_radio(RegionRule::duty_cycle(10)));
    EXPECT_TRUE(air->figures_label()->text().contains("工作週期 10 %: 間隔至少 180.5 ms"))
        << air->figures_label()->text().toStdString();
    // a regulatory limit, said as one: nothing piles up in the module at this pace
    EXPECT_TRUE(air->warning_label()->text().contains("建議的 180.5 ms (依地區限制: 工作週期 10 %): 發射時間會超過這個地區法規允許的工作週期"))
        << air->warning_label()->text().toStdString();
    EXPECT_FALSE(air->warning_label()->text().contains("積壓")) << air->warning_label()->text().toStdString();
    lora::test::click(air->take_button());
    EXPECT_EQ(tab->interval_edit()->text(), "180.5");

    // the file transfer's DATA frame: slice + 8 bytes, 40 bytes at 32
    FileTransferTab* transfer = window->file_transfer_tab;
    window->set_radio_choice(simulators_radio());
    transfer->slice_combo()->setCurrentText("32");
    transfer->interval_edit()->setText("10");
    const AirFigures frame = air_figures(simulators_radio().radio.value(), 40, 10.0, 115200, RegionRule::none_rule());
    EXPECT_FALSE(transfer->air_line()->warning_label()->isHidden());
    EXPECT_TRUE(transfer->air_line()->take_button()->text().contains(
        QString::fromStdString(format_number(frame.suggested_interval_ms))))
        << transfer->air_line()->take_button()->text().toStdString();
}

TEST_F(WindowTest, ARunAtATooShortIntervalStartsOnlyWhenTheUserSaysSo)
{
    PtyLink link;
    open_panel(window->panel_a, link.a(), "TX");
    open_panel(window->panel_b, link.b(), "RX");
    window->set_radio_choice(simulators_radio());
    PacketTestTab* tab = window->packet_test_tab;
    tab->size_combo()->setCurrentText("8");
    tab->count_edit()->setText("5");
    tab->interval_edit()->setText("5");

    ui->question_answers = {false};
    tab->start_test();
    EXPECT_FALSE(tab->running());
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].kind, "question");
    EXPECT_TRUE(ui->messages[0].text.contains("仍要以 5 ms 開始嗎")) << ui->messages[0].text.toStdString();

    ui->question_answers = {true};
    tab->start_test();
    EXPECT_TRUE(tab->running());
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 20000));
    EXPECT_EQ(tab->report().sent, 5);

    // a long enough interval asks nothing
    ui->messages.clear();
    tab->interval_edit()->setText("20");
    tab->start_test();
    EXPECT_TRUE(tab->running());
    EXPECT_TRUE(ui->messages.empty());
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 20000));
}

TEST(RadioDialogTest, ACustomDutyCycleIsTakenOnlyWhenItIsAShareOfTime)
{
    const struct {
        const char* text;
        std::optional<double> pct;  // absent: OK stays disabled
    } cases[] = {
        {"2.5", 2.5}, {" 100 ", 100.0}, {"0.1", 0.1}, {"5x", std::nullopt}, {"nan", std::nullopt},
        {"inf", std::nullopt}, {"0", std::nullopt}, {"101", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RadioDialog dialog(nullptr, default_radio_choice());
        dialog.region_combo()->setCurrentIndex(4);
        dialog.custom_duty_edit()->setText(c.text);
        const auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        EXPECT_EQ(ok->isEnabled(), c.pct.has_value());
        const RegionRule region = dialog.choice().region;
        if (c.pct) {
            EXPECT_EQ(region.kind, RegionRule::Kind::duty);
            EXPECT_DOUBLE_EQ(region.duty_pct, *c.pct);
        } else {
            EXPECT_EQ(region.kind, RegionRule::Kind::none);
        }
    }
}

// the RX module's RSSI byte is a setting of the radio: chosen in the dialog, kept with the radio
TEST(RadioDialogTest, TheRssiByteIsChosenAndKeptWithTheRadio)
{
    const QTemporaryDir dir;
    const QString file = dir.filePath("settings.ini");
    for (RssiByte mode : {RssiByte::off, RssiByte::dbm256, RssiByte::half, RssiByte::raw}) {
        SCOPED_TRACE(rssi_byte_key(mode));
        RadioChoice given = default_radio_choice();
        given.rssi_byte = mode;
        RadioDialog shown(nullptr, given);
        EXPECT_EQ(shown.choice().rssi_byte, mode) << "the dialog opens on the setting";
        RadioDialog dialog(nullptr, default_radio_choice());
        EXPECT_EQ(dialog.choice().rssi_byte, RssiByte::off);
        dialog.rssi_combo()->setCurrentIndex(static_cast<int>(mode));
        WindowSettings s;
        s.radio = dialog.choice();
        {
            QSettings store(file, QSettings::IniFormat);
            write_settings(store, s);
        }
        QSettings store(file, QSettings::IniFormat);
        EXPECT_EQ(read_settings(store).radio.rssi_byte, mode);
    }
}

TEST(RadioDialogTest, TheSubPacketIsChosenAndKeptWithTheRadio)
{
    const QTemporaryDir dir;
    const QString file = dir.filePath("settings.ini");
    for (int sub_packet : {32, 64, 240, 255}) {
        SCOPED_TRACE(sub_packet);
        RadioChoice given = default_radio_choice();
        given.radio->sub_packet = sub_packet;
        RadioDialog shown(nullptr, given);
        EXPECT_EQ(shown.sub_packet_spin()->value(), sub_packet) << "the dialog opens on the setting";
        EXPECT_TRUE(given.summary().contains(QString("子封包 %1,").arg(sub_packet))) << given.summary().toStdString();
        RadioDialog dialog(nullptr, default_radio_choice());
        EXPECT_EQ(dialog.sub_packet_spin()->value(), 240);
        dialog.sub_packet_spin()->setValue(sub_packet);
        WindowSettings s;
        s.radio = dialog.choice();
        ASSERT_TRUE(s.radio.radio);
        EXPECT_EQ(s.radio.radio->sub_packet, sub_packet);
        {
            QSettings store(file, QSettings::IniFormat);
            write_settings(store, s);
        }
        QSettings store(file, QSettings::IniFormat);
        const auto kept = read_settings(store).radio.radio;
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->sub_packet, sub_packet);
    }
    // a radio kept before the sub-packet was a setting is the tool's default, 240; and none
    // outside what one air packet carries is taken
    EXPECT_EQ(RadioChoice::parse_radio_key("sf=7;bw=250;cr=1;pre=8;hdr=1;crc=1;ldro=auto")->sub_packet, 240);
    EXPECT_FALSE(RadioChoice::parse_radio_key("sf=7;bw=250;cr=1;pre=8;hdr=1;crc=1;ldro=auto;sub=256"));
    // the spin box stops at what a packet's length byte can say
    RadioDialog dialog(nullptr, default_radio_choice());
    dialog.sub_packet_spin()->setValue(1000);
    EXPECT_EQ(dialog.choice().radio->sub_packet, 255);
}
