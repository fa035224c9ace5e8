#pragma once

// The choices several tabs share, kept in one place: the radio settings, the file transfer's
// slice size, the last sweep's answers, the adapters' calibrations. A tab reads what it needs
// here and observes what changes; no tab reads or writes another tab's fields. UI thread only.

#include "radio_settings.h"

#include "serial_lib/packet_test/link_timing.h"
#include "serial_lib/sweep/rate_sweep.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lora::gui {

// the adapters' delay measured for one pair of ports at one baud rate
struct PairCalibration {
    QString tx, rx;  // the ports' identities (port_identity), the same in every language
    int baud = 115200;
    AdapterDelay delay;
};

// the open TX and RX devices' ports (their identities, port_identity) and the TX baud rate
struct PortPair {
    QString tx, rx;
    int baud = 115200;
    bool operator==(const PortPair&) const = default;
};

// a sweep's answers as measured on one pair of ports with one radio
struct PairAnswers {
    PortPair pair;
    QString radio;  // RadioChoice::radio_key() of the radio set while it ran
    std::vector<SizeAnswer> answers;  // the sizes it answered
};

// the most pairs and radios whose answers are kept (the oldest goes first)
inline constexpr int MAX_ANSWER_SETS = 64;

class SharedChoices {
public:
    // the window's one set of radio settings
    const RadioChoice& radio() const { return radio_; }
    void set_radio(const RadioChoice& choice);

    // the file transfer's slice size as its field holds it (absent: not a number)
    std::optional<long long> slice() const { return slice_; }
    void set_slice(std::optional<long long> slice);

    // the pair of ports open now (none: a role has no open device): the sweep's answers offered
    // are the ones measured on it
    void set_open_pair(const std::optional<PortPair>& pair);
    // a sweep's answers, kept for the open pair and the radio set now (replacing what the last
    // sweep there answered); the safe interval for a packet of `bytes` on the air that the last
    // sweep on the open pair with the radio set now answered
    void set_answers(const std::vector<SizeAnswer>& answers);
    std::optional<double> measured_interval(long long bytes) const;
    // every pair's and radio's answers, as remembered between runs of the program (the newest last)
    const std::vector<PairAnswers>& answer_sets() const { return answer_sets_; }
    void set_answer_sets(std::vector<PairAnswers> sets);

    // a send interval offered to the file transfer (the sweep's answer for its DATA frame)
    void offer_file_interval(double ms);

    // the adapters' calibrations: one for each pair of ports and TX baud rate
    const std::vector<PairCalibration>& calibrations() const { return calibrations_; }
    void set_calibrations(std::vector<PairCalibration> calibrations) { calibrations_ = std::move(calibrations); }
    std::optional<AdapterDelay> calibration(const QString& tx, const QString& rx, int baud) const;
    // keeps `delay` for the pair (none: forgets the pair's)
    void set_calibration(const QString& tx, const QString& rx, int baud, const std::optional<AdapterDelay>& delay);

    // Observers, each for as long as its `owner` lives: after the radio settings or the sweep's
    // answers changed (what a packet needs on the air), and when an interval is offered to the
    // file transfer
    void on_air_changed(QObject* owner, std::function<void()> call);
    void on_file_interval_offered(QObject* owner, std::function<void(double)> call);

private:
    template <class Call>
    struct Observer {
        QPointer<QObject> owner;
        Call call;
    };
    void air_changed() const;

    RadioChoice radio_;
    std::optional<long long> slice_;
    std::optional<PortPair> open_pair_;
    std::vector<PairAnswers> answer_sets_;
    std::vector<PairCalibration> calibrations_;
    std::vector<Observer<std::function<void()>>> air_changed_;
    std::vector<Observer<std::function<void(double)>>> file_interval_;
};

}  // namespace lora::gui
