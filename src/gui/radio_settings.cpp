/*
 * Turns one set of radio parameters and a regional rule into a line of text, into a key string and
 * back, and into the fields of a dialog and back. The dialog's constructor fills its widgets from
 * a RadioChoice, connects the signals and then calls update_enabled(), which greys out what does
 * not apply; choice() builds a new RadioChoice from the widgets. Most combo boxes are read by
 * index, so the order in which the constructor adds their items is a contract with its own filling
 * code and with choice().
 */
#include "radio_settings.h"

#include "field_help.h"

#include "serial_lib/base/format.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lora::gui {

namespace {

// the custom duty cycle typed, when it is one: more than 0 and at most 100 %
std::optional<double> custom_duty_pct(const QLineEdit* edit)
{
    // Text that is no number gives nullopt, as do 0, -1 and 100.5, while 100 itself passes.
    // update_enabled() and choice() both use this check, so they agree on what counts as a share.
    const auto pct = parse_number(edit->text().toStdString());
    if (!pct || *pct <= 0.0 || *pct > 100.0)
        return std::nullopt;
    return pct;
}

}  // namespace

QString RadioChoice::summary() const
{
    const QString region_text = QString::fromStdString(format_region(region));
    if (!radio)
        return QCoreApplication::translate("RadioDialog", "無線參數未設定, 地區: %1").arg(region_text);
    const LoraRadio& r = *radio;
    // cr holds only what is added to 4, so cr = 1 reads "CR 4/5". The region's text is put in
    // last, so a "%" followed by a digit in it cannot be taken for a placeholder of a later arg().
    return QCoreApplication::translate("RadioDialog", "SF%1 / %2 kHz / CR 4/%3 / 前導 %4 / 子封包 %5, 地區: %6")
        .arg(r.sf)
        .arg(r.bw_khz, 0, 'f', 0)
        .arg(r.cr + 4)
        .arg(r.preamble)
        .arg(r.sub_packet)
        .arg(region_text);
}

// Only the radio parameters go into the key: two choices that differ in region or rssi_byte alone
// give the same one.
QString RadioChoice::radio_key() const
{
    if (!radio)
        return "unknown";
    const LoraRadio& r = *radio;
    // low_data_rate has three states: absent is written as "auto", true as "on" and false as
    // "off".
    QString key = QString("sf=%1;bw=%2;cr=%3;pre=%4;hdr=%5;crc=%6;ldro=%7")
        .arg(r.sf)
        .arg(r.bw_khz, 0, 'f', 0)
        .arg(r.cr)
        .arg(r.preamble)
        .arg(r.explicit_header ? 1 : 0)
        .arg(r.crc ? 1 : 0)
        .arg(!r.low_data_rate ? "auto" : *r.low_data_rate ? "on" : "off");
    // only another than the tool's default, so keys kept before it was a setting still match
    if (r.sub_packet != tool_default_radio().sub_packet)
        key += QString(";sub=%1").arg(r.sub_packet);
    return key;
}

// Reads the parts in whatever order they come. A name that is missing leaves the field as
// LoraRadio initialises it, and an unknown name is passed over, but one number that cannot be read
// rejects the whole key.
std::optional<LoraRadio> RadioChoice::parse_radio_key(const QString& key)
{
    if (key.isEmpty() || key == "unknown")
        return std::nullopt;
    LoraRadio r;
    // A stray ";" yields an empty part, which matches no name and so changes nothing.
    for (const QString& part : key.split(';')) {
        const QString name = part.section('=', 0, 0);
        const QString value = part.section('=', 1);
        bool ok = true;
        if (name == "sf")
            r.sf = value.toInt(&ok);
        else if (name == "bw") {
            const auto bw = parse_number(value.toStdString());
            ok = bw.has_value();
            // The 0.0 is never returned: ok is false in that case and the function leaves below.
            r.bw_khz = bw.value_or(0.0);
        }
        else if (name == "cr")
            r.cr = value.toInt(&ok);
        else if (name == "pre")
            r.preamble = value.toInt(&ok);
        else if (name == "hdr")
            r.explicit_header = value == "1";
        else if (name == "crc")
            r.crc = value == "1";
        else if (name == "ldro")
            r.low_data_rate = value == "auto" ? std::nullopt : std::optional<bool>(value == "on");
        else if (name == "sub")  // absent: the tool's default
            r.sub_packet = value.toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // toInt() shows only that the text is an integer. Whether the values together make a usable
    // radio is left to radio_problem(), and a complaint from it counts like an unreadable key.
    if (radio_problem(r))
        return std::nullopt;
    return r;
}

// The radio is set here without a condition, which lets the dialog's constructor call value() on
// it. Region and RSSI byte keep their initial values.
RadioChoice default_radio_choice()
{
    RadioChoice c;
    c.radio = tool_default_radio();
    return c;
}

namespace {

QComboBox* combo(QWidget* parent, const QStringList& items)
{
    auto* c = new QComboBox(parent);
    c->addItems(items);
    return c;
}

}  // namespace

RadioDialog::RadioDialog(QWidget* parent, const RadioChoice& choice) : QDialog(parent)
{
    setWindowTitle(tr("無線參數"));
    auto* layout = new QVBoxLayout(this);
    unknown_ = new QCheckBox(tr("不知道模組的無線參數 (不預估 airtime)"), this);
    layout->addWidget(unknown_);
    auto* form = new QFormLayout;
    QStringList sfs, bws, crs;
    for (int sf = RADIO_SF_MIN; sf <= RADIO_SF_MAX; ++sf)
        sfs << QString::number(sf);
    for (const double bw : RADIO_BANDWIDTHS_KHZ)
        bws << QString::number(bw, 'f', 0);
    // Index 0 stands for RADIO_CR_MIN. The filling code uses cr - 1 and choice() uses index + 1,
    // so both rely on that minimum being 1.
    for (int cr = RADIO_CR_MIN; cr <= RADIO_CR_MAX; ++cr)
        crs << QString("4/%1").arg(cr + 4);
    sf_ = combo(this, sfs);
    bw_ = combo(this, bws);
    cr_ = combo(this, crs);
    preamble_ = new QSpinBox(this);
    preamble_->setRange(RADIO_PREAMBLE_MIN, RADIO_PREAMBLE_MAX);
    header_ = combo(this, {tr("explicit (有標頭)"), tr("implicit (無標頭)")});
    crc_ = combo(this, {tr("開"), tr("關")});
    ldro_ = combo(this, {tr("自動 (symbol ≥ 16 ms 時開)"), tr("開"), tr("關")});
    sub_packet_ = new QSpinBox(this);
    sub_packet_->setRange(RADIO_SUB_PACKET_MIN, RADIO_SUB_PACKET_MAX);
    sub_packet_->setSuffix(" bytes");
    sub_packet_->setToolTip(tr("模組一次送上空中的最多 bytes (常見 32、64、128、200、240): 較長的資料分成幾包,每包有自己的前導與標頭"));
    sf_->setToolTip(tr("展頻因子 SF 7–12"));
    bw_->setToolTip(tr("頻寬,kHz"));
    preamble_->setToolTip(tr("前導符號數,6 到 65535"));
    form->addRow(tr("SF:"), sf_);
    form->addRow(tr("頻寬 (kHz):"), bw_);
    form->addRow(tr("編碼率:"), cr_);
    form->addRow(tr("前導:"), preamble_);
    form->addRow(tr("標頭:"), header_);
    form->addRow(tr("CRC:"), crc_);
    form->addRow(tr("低速率最佳化:"), ldro_);
    form->addRow(tr("子封包:"), sub_packet_);
    // The positions matter: 1 and 2 are the fixed duty cycles, 3 the dwell limit and 4 the custom
    // share. Moving an entry means changing the switches in the constructor and in choice(), and
    // the test in update_enabled().
    region_ = combo(this, {tr("無限制"), tr("工作週期 1 % (歐洲 863–870 MHz 部分子頻段)"),
                           tr("工作週期 10 % (歐洲 869.4–869.65 MHz)"), tr("每次發射最多 400 ms (美國 902–928 MHz)"),
                           tr("自訂工作週期 %")});
    region_->setToolTip(tr("所在地區對發射的限制: 各分頁會算出符合限制的最小間隔"));
    custom_duty_ = new QLineEdit(this);
    custom_duty_->setPlaceholderText("2.5");
    custom_duty_->setToolTip(tr("自訂的工作週期上限,%,大於 0、最多 100"));
    form->addRow(tr("地區限制:"), region_);
    form->addRow(tr("自訂工作週期 (%):"), custom_duty_);
    rssi_ = combo(this, {tr("不附加"), tr("附加, −(256 − x) dBm (較新的模組)"), tr("附加, −x/2 dBm (較舊的模組)"),
                         tr("附加, 原始值")});
    rssi_->setToolTip(tr("RX 模組在每包後附加的 1 byte RSSI 與它的換算: 解析前拿掉,記為那一包的 RSSI"));
    form->addRow(tr("RX 模組附加 RSSI byte:"), rssi_);
    layout->addLayout(form);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // With an unknown radio the fields still show the default values, so unticking the box starts
    // from a complete setting.
    const LoraRadio r = choice.radio.value_or(default_radio_choice().radio.value());
    unknown_->setChecked(!choice.radio);
    sf_->setCurrentText(QString::number(r.sf));
    // This combo box is not editable, so a bandwidth that is not in its list leaves the first
    // entry selected.
    bw_->setCurrentText(QString::number(r.bw_khz, 'f', 0));
    // Keeps the index within the four entries: cr = 0 selects the first and cr = 7 the last.
    cr_->setCurrentIndex(std::clamp(r.cr - 1, 0, 3));
    preamble_->setValue(r.preamble);
    header_->setCurrentIndex(r.explicit_header ? 0 : 1);
    crc_->setCurrentIndex(r.crc ? 0 : 1);
    ldro_->setCurrentIndex(!r.low_data_rate ? 0 : *r.low_data_rate ? 1 : 2);
    sub_packet_->setValue(r.sub_packet);
    switch (choice.region.kind) {
    case RegionRule::Kind::none: region_->setCurrentIndex(0); break;
    case RegionRule::Kind::dwell: region_->setCurrentIndex(3); break;
    case RegionRule::Kind::duty:
        // The comparison is exact: 1.0 and 10.0 select their own entries, while 2.5 goes to the
        // custom entry with its number as text. A custom 1 therefore comes back as the fixed 1 %
        // entry the next time.
        if (choice.region.duty_pct == 1.0)
            region_->setCurrentIndex(1);
        else if (choice.region.duty_pct == 10.0)
            region_->setCurrentIndex(2);
        else {
            region_->setCurrentIndex(4);
            custom_duty_->setText(QString::fromStdString(format_number(choice.region.duty_pct)));
        }
        break;
    }
    rssi_->setCurrentIndex(static_cast<int>(choice.rssi_byte));
    // Connected after the fields are filled, so filling them does not trigger updates; the direct
    // call below sets the first state.
    connect(unknown_, &QCheckBox::toggled, this, [this] { update_enabled(); });
    connect(region_, &QComboBox::currentIndexChanged, this, [this] { update_enabled(); });
    connect(custom_duty_, &QLineEdit::textChanged, this, [this] { update_enabled(); });
    update_enabled();
}

void RadioDialog::update_enabled()
{
    // Disabled fields keep their values, so ticking the box and unticking it again loses nothing.
    for (QWidget* w : std::initializer_list<QWidget*>{sf_, bw_, cr_, preamble_, header_, crc_, ldro_, sub_packet_})
        w->setEnabled(!unknown_->isChecked());
    // Text left in the custom field counts only while that entry is selected: under a fixed entry
    // even "abc" does not hold back OK.
    const bool custom = region_->currentIndex() == 4;
    custom_duty_->setEnabled(custom);
    // OK only with a custom share that is one
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!custom || custom_duty_pct(custom_duty_));
}

RadioChoice RadioDialog::choice() const
{
    RadioChoice c;
    // With the box ticked the radio stays absent, whatever the greyed fields show. Region and RSSI
    // byte are read in either case.
    if (!unknown_->isChecked()) {
        LoraRadio r;
        r.sf = sf_->currentText().toInt();
        r.bw_khz = parse_number(bw_->currentText().toStdString()).value_or(0.0);
        r.cr = cr_->currentIndex() + 1;
        r.preamble = preamble_->value();
        r.explicit_header = header_->currentIndex() == 0;
        r.crc = crc_->currentIndex() == 0;
        // Index 0 leaves the optional empty, which means automatic; 1 gives true and 2 gives
        // false.
        if (ldro_->currentIndex() > 0)
            r.low_data_rate = ldro_->currentIndex() == 1;
        r.sub_packet = sub_packet_->value();
        c.radio = r;
    }
    switch (region_->currentIndex()) {
    case 1: c.region = RegionRule::duty_cycle(1.0); break;
    case 2: c.region = RegionRule::duty_cycle(10.0); break;
    case 3: c.region = RegionRule::dwell(400.0); break;
    case 4: {
        const auto pct = custom_duty_pct(custom_duty_);
        // OK is disabled for anything else
        c.region = pct ? RegionRule::duty_cycle(*pct) : RegionRule::none_rule();
        break;
    }
    default: c.region = RegionRule::none_rule(); break;
    }
    c.rssi_byte = static_cast<RssiByte>(rssi_->currentIndex());
    return c;
}

}  // namespace lora::gui
