#pragma once

// The one set of radio settings of the window: the modules' LoRa parameters (or unknown) and the
// regional rule, shared by every tab, remembered, and edited in one dialog.

#include "serial_lib/protocol/rssi.h"
#include "serial_lib/radio/interval_advice.h"
#include "serial_lib/radio/lora_radio.h"

#include <QCoreApplication>
#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

namespace lora::gui {

struct RadioChoice {
    std::optional<LoraRadio> radio;  // absent: the parameters are not known
    RegionRule region;
    // the RX module appends an RSSI byte behind every packet, and how it states it
    RssiByte rssi_byte = RssiByte::off;

    // "SF7 / 250 kHz / CR 4/5 / 前導 8 / 子封包 240, 地區: 無限制", or that nothing is known
    QString summary() const;
    // as the settings keep it: "sf=7;bw=250;cr=1;pre=8;hdr=1;crc=1;ldro=auto" (";sub=64" after
    // it for another sub-packet than 240) or "unknown"
    QString radio_key() const;
    static std::optional<LoraRadio> parse_radio_key(const QString& key);
};

// the tool's default radio (tool_default_radio: SF7, 250 kHz, CR 4/5, preamble 8), as a first start
// offers it
RadioChoice default_radio_choice();

class RadioDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(RadioDialog)

public:
    RadioDialog(QWidget* parent, const RadioChoice& choice);
    RadioChoice choice() const;

    QCheckBox* unknown_check() const { return unknown_; }
    QComboBox* sf_combo() const { return sf_; }
    QComboBox* bw_combo() const { return bw_; }
    QComboBox* region_combo() const { return region_; }
    QLineEdit* custom_duty_edit() const { return custom_duty_; }
    QComboBox* rssi_combo() const { return rssi_; }
    QSpinBox* sub_packet_spin() const { return sub_packet_; }

private:
    void update_enabled();

    QCheckBox* unknown_;
    QComboBox* sf_;
    QComboBox* bw_;
    QComboBox* cr_;
    QSpinBox* preamble_;
    QComboBox* header_;
    QComboBox* crc_;
    QComboBox* ldro_;
    QSpinBox* sub_packet_;
    QComboBox* region_;
    QLineEdit* custom_duty_;
    QComboBox* rssi_;  // in the order of RssiByte
    QDialogButtonBox* buttons_;
};

}  // namespace lora::gui
