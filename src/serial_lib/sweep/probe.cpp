#include "serial_lib/sweep/probe.h"

#include "serial_lib/base/texts.h"
#include "serial_lib/model/model_link.h"

#include <algorithm>

namespace lora {

PacketTestPlan probe_test_plan(const ProbePlan& plan)
{
    PacketTestPlan p;
    p.size = plan.size;
    p.count = plan.count;
    p.interval = plan.interval;
    p.settle_limit = PROBE_SETTLE_LIMIT;
    return p;
}

ProbeOutcome probe_outcome(const PacketTestReport& report)
{
    ProbeOutcome o;
    o.timing = report.timing;
    o.sent = report.sent;
    o.ok = report.ok;
    o.damaged = report.crc_fail;
    o.link_seconds = report.elapsed;
    o.settled = report.settled;
    switch (report.outcome.end) {
    case RunEnd::stopped:
        o.error = ltr("link", PROBE_CANCELLED);
        break;
    case RunEnd::send_failed:
    case RunEnd::rx_failed:
        o.error = report.outcome.fault;
        break;
    default:
        break;
    }
    return o;
}

ProbeOutcome probe_on_model(const LoraSimConfig& config, const ProbePlan& plan)
{
    ModelLink link(config);
    PacketTestRun run(link, probe_test_plan(plan), nullptr);
    return probe_outcome(run.run());
}

TrialAndError trial_and_error_on_model(const LoraSimConfig& config, long long size)
{
    const double airtime = lora_airtime(config.radio, static_cast<std::size_t>(size));
    TrialAndError r;
    double last_good = 2.0 * airtime;
    for (int step = 0; step < 40; ++step) {
        const double interval = 2.0 * airtime * (1.0 - 0.05 * step);
        if (interval <= 0)
            break;
        const ProbeOutcome o = probe_on_model(config, {size, 50, interval, ProbeKind::confirm});
        r.link_seconds += o.link_seconds;
        if (o.ok < o.sent)
            break;
        last_good = interval;
    }
    r.answer_ms = last_good * 1000.0;
    return r;
}

SweepRun::SweepRun(Link& link, SweepSettings settings)
    : link_(link), sweep_(std::move(settings), [this](const ProbePlan& p) { return probe(p); })
{
}

std::vector<SizeAnswer> SweepRun::run()
{
    sweep_.on_line = on_line;
    sweep_.on_progress = on_progress;
    return sweep_.run([this] { return cancelled_.load(); });
}

void SweepRun::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (current_) {
        // nothing more is sent, nor waited for
        current_->cancel();
        current_->cancel();
    }
}

ProbeOutcome SweepRun::probe(const ProbePlan& plan)
{
    PacketTestPlan test = probe_test_plan(plan);
    test.rssi_byte = rssi_byte;
    PacketTestRun run(link_, test, nullptr);
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            ProbeOutcome o;
            o.error = ltr("link", PROBE_CANCELLED);
            return o;
        }
        current_ = &run;
    }
    const PacketTestReport report = run.run();
    {
        std::lock_guard lock(mutex_);
        current_ = nullptr;
        if (report.outcome.device_failed() && !failure_.device_failed())
            failure_ = report.outcome;
    }
    return probe_outcome(report);
}

RunOutcome SweepRun::outcome() const
{
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return {RunEnd::stopped, {}};
    if (failure_.device_failed())
        return failure_;
    return {RunEnd::finished, {}};
}

}  // namespace lora
