#include "serial_lib/sweep/probe.h"
#include "serial_lib/sweep/rate_sweep.h"
#include "serial_lib/sweep/sweep_plan.h"
#include "serial_lib/sweep/sweep_report.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace lora;

namespace {

// probes on the module model, each with its own draws of loss and bit errors
struct ModelProbes {
    LoraSimConfig config;
    std::uint64_t seed = 0;
    int probes = 0;
    ProbeOutcome operator()(const ProbePlan& p)
    {
        ++probes;
        LoraSimConfig c = config;
        c.seed = ++seed;
        return probe_on_model(c, p);
    }
};

LoraSimConfig line(int sf, double bw_khz)
{
    LoraSimConfig c;
    c.radio.sf = sf;
    c.radio.bw_khz = bw_khz;
    return c;
}

double airtime_ms(const LoraSimConfig& c, long long size)
{
    return lora_airtime(c.radio, static_cast<std::size_t>(size)) * 1000.0;
}

}  // namespace

// The answers against the model's true threshold, T(n) per packet, on the radios and lines the
// finder must hold on: fast and slow radios, random loss, bit errors, a buffer smaller than
// entered. Each answer must carry a long run without a growing backlog and be tight: 0.9 × it
// falls behind.
TEST(RateSweep, AnswersJustAboveTheAirTimeOnEveryRadioAndLine)
{
    struct Case {
        const char* name;
        LoraSimConfig config;
        bool random_loss;
    };
    std::vector<Case> cases = {{"SF7/125", line(7, 125), false},
                               {"SF9/125", line(9, 125), false},
                               {"SF7/250", line(7, 250), false},
                               {"SF7/500", line(7, 500), false}};
    cases.push_back({"BER 0.001", line(7, 125), true});
    cases.back().config.ber = 0.001;
    cases.push_back({"loss 2 %", line(7, 125), true});
    cases.back().config.loss = 0.02;
    cases.push_back({"buffer 64 bytes, 512 entered", line(7, 125), false});
    cases.back().config.buffer = 64;

    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ModelProbes probes{k.config};
        SweepSettings settings;
        settings.data_slice = 32;
        settings.radio = k.config.radio;
        RateSweep sweep(settings, std::ref(probes));
        std::vector<std::string> lines;
        sweep.on_line = [&](const std::string& l) { lines.push_back(l); };
        const auto answers = sweep.run();
        ASSERT_EQ(answers.size(), 5u);
        for (const SizeAnswer& a : answers) {
            SCOPED_TRACE(a.size);
            ASSERT_TRUE(a.answered) << a.note;
            const double t = airtime_ms(k.config, a.size);
            EXPECT_GE(a.safe_interval_ms, t) << "an answer below the threshold loses packets";
            EXPECT_LE(a.safe_interval_ms, 1.07 * t);
            ASSERT_TRUE(a.cost_ms);
            EXPECT_NEAR(*a.cost_ms, t, 0.01 * t);
            ASSERT_TRUE(a.predicted_airtime_ms);
            EXPECT_NEAR(*a.predicted_airtime_ms, t, 1e-9);
            EXPECT_NEAR(a.throughput_bps, a.payload / (a.safe_interval_ms / 1000.0), 1e-6);
            if (k.random_loss) {
                // measured and named, not taken for a rate limit
                if (a.random_loss) {
                    EXPECT_NE(answer_notes(a).find("與間隔無關"), std::string::npos);
                }
            } else {
                EXPECT_EQ(a.lost, 0);
                EXPECT_FALSE(a.random_loss);
            }

            ProbeOutcome at = probes({a.size, 1000, a.safe_interval_ms / 1000.0, ProbeKind::confirm});
            EXPECT_EQ(at.timing.verdict, LinkVerdict::keeps_up);
            if (!k.random_loss) {
                EXPECT_EQ(at.bad(), 0);
            }
            ProbeOutcome below = probes({a.size, 300, 0.9 * a.safe_interval_ms / 1000.0, ProbeKind::confirm});
            EXPECT_TRUE(below.timing.saturated()) << "0.9 × the answer still kept up";
        }
        EXPECT_EQ(answers.back().payload, 32);
        EXPECT_TRUE(answers.back().data_frame);
        EXPECT_GE(lines.size(), 10u) << "a line per probe";
        if (k.random_loss) {
            bool named = false;
            for (const SizeAnswer& a : answers)
                named = named || a.random_loss.has_value();
            EXPECT_TRUE(named) << "the line's own loss was never measured";
        }
    }

    // the four test sizes at SF7/125 kHz in at most 15 s of link time
    ModelProbes probes{line(7, 125)};
    RateSweep quick(SweepSettings{}, std::ref(probes));
    quick.run();
    EXPECT_LE(quick.link_seconds(), 15.0);
}

// A module that joins packets sent within 20 ms of each other: bursts closer than that arrive
// merged and measure nothing. The answer is the closest pacing at which packets go one by one,
// and the merging is named.
TEST(RateSweep, AMergingModuleIsRecognisedAndStillAnswered)
{
    LoraSimConfig config = line(7, 125);
    config.idle_gap = 0.020;
    ModelProbes probes{config};
    SweepSettings settings;
    settings.sizes = {4, 16};
    RateSweep sweep(settings, std::ref(probes));
    const auto answers = sweep.run();
    ASSERT_EQ(answers.size(), 2u);
    for (const SizeAnswer& a : answers) {
        SCOPED_TRACE(a.size);
        ASSERT_TRUE(a.answered) << a.note;
        ASSERT_TRUE(a.merges_at_ms);
        EXPECT_GE(*a.merges_at_ms, 10.0);
        EXPECT_LT(*a.merges_at_ms, 20.5);
        EXPECT_GT(a.safe_interval_ms, 0.0);
        EXPECT_LE(a.safe_interval_ms, 1.07 * std::max(20.0, airtime_ms(config, a.size)));
        EXPECT_NE(answer_notes(a).find("合併"), std::string::npos);
        const ProbeOutcome at = probes({a.size, 300, a.safe_interval_ms / 1000.0, ProbeKind::confirm});
        EXPECT_EQ(at.bad(), 0);
        EXPECT_FALSE(at.timing.saturated());
    }
}

// At 9,600 baud a 32-byte packet takes 33 ms on the UART and 20 ms on air at SF7/500: the UART
// is the limit, and the answer sits just above it.
TEST(RateSweep, ALinkFasterThanTheUartIsLimitedByTheUart)
{
    LoraSimConfig config = line(7, 500);
    config.baud = 9600;
    ModelProbes probes{config};
    SweepSettings settings;
    settings.sizes = {32};
    settings.baud = 9600;
    RateSweep sweep(settings, std::ref(probes));
    const auto answers = sweep.run();
    ASSERT_EQ(answers.size(), 1u);
    const SizeAnswer& a = answers[0];
    ASSERT_TRUE(a.answered) << a.note;
    const double uart = RateSweep::uart_ms(32, 9600);
    ASSERT_GT(uart, airtime_ms(config, 32));
    EXPECT_GE(a.safe_interval_ms, uart);
    EXPECT_LE(a.safe_interval_ms, 1.07 * uart);
    EXPECT_EQ(probes({32, 300, a.safe_interval_ms / 1000.0, ProbeKind::confirm}).bad(), 0);
}

TEST(RateSweep, ConfirmationRules)
{
    auto outcome = [](long long sent, long long ok, LinkVerdict verdict) {
        ProbeOutcome o;
        o.sent = sent;
        o.ok = ok;
        o.timing.verdict = verdict;
        return o;
    };
    const std::optional<LinkLoss> unknown;
    const LinkLoss two_per_cent{2, 100, 0};
    ProbeOutcome busy = outcome(60, 60, LinkVerdict::keeps_up);
    busy.settled = false;
    struct Case {
        const char* name;
        ProbeOutcome o;
        std::optional<LinkLoss> own;
        Confirmation expected;
    } cases[] = {
        {"steady", outcome(60, 60, LinkVerdict::keeps_up), unknown, Confirmation::passed},
        {"too short to tell, nothing lost", outcome(30, 30, LinkVerdict::too_few), unknown, Confirmation::passed},
        {"growing backlog", outcome(60, 60, LinkVerdict::backlog_grows), unknown, Confirmation::backlog_grows},
        {"full buffer", outcome(60, 40, LinkVerdict::drops_at_module), two_per_cent, Confirmation::drops_at_module},
        {"a loss, own loss unknown", outcome(60, 59, LinkVerdict::keeps_up), unknown, Confirmation::needs_baseline},
        {"as much as the link's own", outcome(300, 293, LinkVerdict::keeps_up), two_per_cent, Confirmation::passed},
        {"far more than the link's own", outcome(300, 250, LinkVerdict::keeps_up), two_per_cent,
         Confirmation::loses_more},
        {"losses on a lossless link", outcome(300, 270, LinkVerdict::keeps_up), LinkLoss{0, 100, 0},
         Confirmation::loses_more},
        {"a busy line", busy, unknown, Confirmation::unsettled},
        {"nothing arrived", outcome(30, 0, LinkVerdict::too_few), unknown, Confirmation::nothing_received},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RateSweep::judge(c.o, c.own), c.expected);
    }
    // a burst never holds more than three quarters of the buffer
    EXPECT_EQ(RateSweep::burst_count(32, 512), 12);
    EXPECT_EQ(RateSweep::burst_count(200, 512), 3);
    EXPECT_EQ(RateSweep::burst_count(4, 512), 20);
}

TEST(RateSweep, ReportsGiveNoFigureThatWasNotMeasured)
{
    SizeAnswer unanswered;
    unanswered.size = 8;
    unanswered.payload = 5;
    unanswered.note = "確認 6 次都沒有通過";
    SizeAnswer answered;
    answered.size = 4;
    answered.payload = 1;
    answered.answered = true;
    answered.safe_interval_ms = 26.7;
    answered.cost_ms = 25.86;
    answered.throughput_bps = 37.5;
    answered.lost = 3;
    answered.random_loss = 0.02;
    const std::string json = sweep_json({answered, unanswered});
    EXPECT_NE(json.find("\"cost_ms\": 25.860"), std::string::npos) << json;
    EXPECT_NE(json.find("\"random_loss_pct\": 2.000"), std::string::npos) << json;
    EXPECT_NE(json.find("\"cost_ms\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"lost\": null"), std::string::npos) << json;
    EXPECT_NE(format_answer(answered).find("此連線另有 2 % 隨機遺失,與間隔無關"), std::string::npos);
    EXPECT_NE(format_answer(unanswered).find("沒有答案: 確認 6 次都沒有通過"), std::string::npos);
    EXPECT_EQ(format_percent(0.02), "2");
    EXPECT_EQ(format_percent(0.0234), "2.3");
    EXPECT_EQ(format_percent(0.0025), "0.25");
    EXPECT_EQ(format_percent(0.126), "13");
}

TEST(RateSweep, CancelLeavesTheRestUnanswered)
{
    ModelProbes probes{line(7, 125)};
    RateSweep sweep(SweepSettings{}, std::ref(probes));
    const auto answers = sweep.run([&] { return probes.probes >= 1; });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].answered);
    EXPECT_EQ(probes.probes, 1);
}

// The sweep's settings from its fields, as the tab and the command both take them: blank sizes
// passed over, the buffer and the margin in their bounds, and the first wrong field named.
TEST(SweepSettingsFields, TheRulesOfEachField)
{
    const SweepFromFields typed = sweep_settings({"8, 16,", " 1024 ", "2.5"});
    ASSERT_TRUE(typed.settings.has_value());
    EXPECT_EQ(typed.settings->sizes, (std::vector<long long>{8, 16}));
    EXPECT_EQ(typed.settings->buffer, 1024u);
    EXPECT_DOUBLE_EQ(typed.settings->margin, 0.025);
    const SweepFromFields defaults = sweep_settings({});
    ASSERT_TRUE(defaults.settings.has_value());
    EXPECT_EQ(defaults.settings->sizes, SweepSettings{}.sizes);
    // each wrong field comes back as it was typed, with its rule and bounds
    const FieldError wrong[] = {
        {PlanField::sizes, "8,256", FieldRule::size_list, 4, 255},
        {PlanField::sizes, "8x", FieldRule::size_list, 4, 255},
        {PlanField::buffer, "15", FieldRule::whole_number, 16, 1 << 24},
        {PlanField::buffer, "big", FieldRule::whole_number, 16, 1 << 24},
        {PlanField::margin, "-5abc", FieldRule::number, 0, 100},
        {PlanField::margin, "101", FieldRule::number, 0, 100},
        {PlanField::margin, "nan", FieldRule::number, 0, 100},
    };
    for (const FieldError& w : wrong) {
        SCOPED_TRACE(w.given);
        SweepFields fields;
        (w.field == PlanField::sizes ? fields.sizes : w.field == PlanField::buffer ? fields.buffer : fields.margin_pct) = w.given;
        const SweepFromFields from = sweep_settings(fields);
        EXPECT_FALSE(from.settings.has_value());
        ASSERT_TRUE(from.error.has_value());
        const FieldError& e = *from.error;
        EXPECT_EQ(std::tie(e.field, e.given, e.rule, e.min, e.max), std::tie(w.field, w.given, w.rule, w.min, w.max));
    }
}
