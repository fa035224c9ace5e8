#include "shared_choices.h"

#include <algorithm>

namespace lora::gui {

namespace {

bool calibrates(const PairCalibration& c, const QString& tx, const QString& rx, int baud)
{
    return c.tx == tx && c.rx == rx && c.baud == baud;
}

}  // namespace

void SharedChoices::set_radio(const RadioChoice& choice)
{
    radio_ = choice;
    air_changed();
}

void SharedChoices::set_slice(std::optional<long long> slice)
{
    slice_ = slice;
}

void SharedChoices::set_answers(const std::vector<SizeAnswer>& answers)
{
    answers_ = answers;
    air_changed();
}

std::optional<double> SharedChoices::measured_interval(long long bytes) const
{
    for (const SizeAnswer& a : answers_)
        if (a.answered && a.size == bytes)
            return a.safe_interval_ms;
    return std::nullopt;
}

void SharedChoices::on_air_changed(QObject* owner, std::function<void()> call)
{
    air_changed_.push_back({owner, std::move(call)});
}

void SharedChoices::on_file_interval_offered(QObject* owner, std::function<void(double)> call)
{
    file_interval_.push_back({owner, std::move(call)});
}

void SharedChoices::offer_file_interval(double ms)
{
    for (const auto& o : file_interval_)
        if (o.owner)
            o.call(ms);
}

std::optional<AdapterDelay> SharedChoices::calibration(const QString& tx, const QString& rx, int baud) const
{
    for (const PairCalibration& c : calibrations_)
        if (calibrates(c, tx, rx, baud))
            return c.delay;
    return std::nullopt;
}

void SharedChoices::set_calibration(const QString& tx, const QString& rx, int baud,
                                    const std::optional<AdapterDelay>& delay)
{
    std::erase_if(calibrations_, [&](const PairCalibration& c) { return calibrates(c, tx, rx, baud); });
    if (delay)
        calibrations_.push_back({tx, rx, baud, *delay});
}

void SharedChoices::air_changed() const
{
    for (const auto& o : air_changed_)
        if (o.owner)
            o.call();
}

}  // namespace lora::gui
