#pragma once

// the window's settings as plain values, and where they are kept between runs of the program

#include "file_transfer_tab.h"
#include "packet_test_tab.h"
#include "port_panel.h"
#include "radio_settings.h"
#include "rate_sweep_tab.h"
#include "shared_choices.h"
#include "terminal_tab.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

class QSettings;

namespace lora::gui {

struct WindowSettings {
    DeviceSettings device_a;
    DeviceSettings device_b{{}, "115200", Role::rx};
    PacketTestSettings packet_test;
    FileTransferSettings file_transfer;
    RateSweepSettings rate_sweep;
    TerminalSettings terminal;
    RadioChoice radio;  // unknown parameters, no regional rule until the user says
    std::vector<PairCalibration> calibrations;
    std::vector<PairAnswers> sweep_answers;  // the oldest first
    QByteArray geometry;  // the window's size and place; empty: as it opens
    // the keys whose stored values made no sense (a damaged or hand-edited file): they took
    // their initial values instead
    QStringList refused;
};

// the most calibrations the settings hold: one per pair of adapters, far more than anyone has
inline constexpr int MAX_CALIBRATIONS = 64;

// what `store` holds; the initial values where it holds nothing, and where a value breaks its
// field's rule (named in `refused`); at most MAX_CALIBRATIONS calibrations and MAX_ANSWER_SETS
// pairs' sweep answers, each checked
WindowSettings read_settings(QSettings& store);
// the one-line note of what was refused, empty when nothing was
QString refused_note(const QStringList& refused);
void write_settings(QSettings& store, const WindowSettings& s);

}  // namespace lora::gui
