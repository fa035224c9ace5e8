/*
 * Holds the choices that several parts of the window share and calls registered listeners when
 * they change. Sweep answers are filed under the open pair and the radio key, so changing either
 * one changes what measured_interval finds. Changes to the radio, the open pair or the answers end
 * in air_changed; the slice and the calibrations are stored without a call.
 */
#include "shared_choices.h"

#include <algorithm>
#include <iterator>

namespace lora::gui {

namespace {

// Direction counts: a calibration from A to B does not match a lookup from B to A.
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

void SharedChoices::set_open_pair(const std::optional<PortPair>& pair)
{
    // Setting the same pair again stays silent, so listeners run only on a real change.
    if (pair == open_pair_)
        return;
    open_pair_ = pair;
    air_changed();
}

void SharedChoices::set_answers(const std::vector<SizeAnswer>& answers)
{
    if (!open_pair_)
        return;  // a sweep runs on an open pair: nothing to keep them for
    const QString radio = radio_.radio_key();
    // The old set goes even when the new sweep answered nothing, and the new one joins at the end,
    // which keeps the oldest first.
    std::erase_if(answer_sets_, [&](const PairAnswers& a) { return a.pair == *open_pair_ && a.radio == radio; });
    PairAnswers kept{*open_pair_, radio, {}};
    std::copy_if(answers.begin(), answers.end(), std::back_inserter(kept.answers),
                 [](const SizeAnswer& a) { return a.answered; });
    if (!kept.answers.empty())
        answer_sets_.push_back(std::move(kept));
    set_answer_sets(std::move(answer_sets_));
}

void SharedChoices::set_answer_sets(std::vector<PairAnswers> sets)
{
    // Drops from the front, the oldest: two sets over the limit lose the first two.
    if (sets.size() > static_cast<std::size_t>(MAX_ANSWER_SETS))
        sets.erase(sets.begin(), sets.end() - MAX_ANSWER_SETS);
    answer_sets_ = std::move(sets);
    air_changed();
}

std::optional<double> SharedChoices::measured_interval(long long bytes) const
{
    if (!open_pair_)
        return std::nullopt;
    const QString radio = radio_.radio_key();
    // Only an exact size counts, with nothing interpolated: answers for 16 and 32 bytes give no
    // value for 20.
    for (const PairAnswers& set : answer_sets_)
        if (set.pair == *open_pair_ && set.radio == radio)
            for (const SizeAnswer& a : set.answers)
                if (a.size == bytes)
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
    // Removing before adding keeps one entry per key; an empty delay therefore just forgets the
    // calibration.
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
