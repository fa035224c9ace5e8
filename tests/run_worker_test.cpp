// A tab's run on its worker: reports reach the UI thread in order and the result last, once
// the thread has ended; a run abandoned ends at once and is joined; a worker that goes drops
// the result of the run it abandoned.

#include "gui/run_worker.h"
#include "gui_test_util.h"
#include "serial_lib/base/interrupter.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using lora::Interrupter;
using lora::gui::RunWorker;

TEST(RunWorker, ReportsArriveInOrderOnTheUiThreadAndTheResultLast)
{
    RunWorker worker;
    std::vector<int> seen;
    bool all_on_ui_thread = true;
    bool running_at_result = true;
    std::atomic<bool> body_ended{false};
    const auto on_ui = [&] { return QThread::currentThread() == QCoreApplication::instance()->thread(); };
    worker.start(
        [&] {
            for (int i = 1; i <= 50; ++i)
                worker.post([&, i] {
                    all_on_ui_thread = all_on_ui_thread && on_ui();
                    seen.push_back(i);
                });
            body_ended = true;
            return 99;
        },
        [&](int result) {
            all_on_ui_thread = all_on_ui_thread && on_ui();
            running_at_result = worker.running();
            seen.push_back(result);
        },
        [] {});
    EXPECT_TRUE(worker.running());
    ASSERT_TRUE(lora::test::wait_for([&] { return !worker.running(); }, 10000));
    EXPECT_TRUE(body_ended);
    ASSERT_EQ(seen.size(), 51u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(seen.back(), 99);
    EXPECT_TRUE(all_on_ui_thread);
    EXPECT_FALSE(running_at_result) << "the result comes after the run has ended";
}

TEST(RunWorker, AnAbandonedRunEndsAtOnceIsJoinedAndStillHandsOverItsResult)
{
    RunWorker worker;
    Interrupter stop;
    std::atomic<bool> body_ended{false};
    std::optional<bool> cancelled;
    worker.start(
        [&] {
            // a run that would go on for a minute unless told to end
            const bool ran_out = stop.wait_for(std::chrono::seconds(60));
            body_ended = true;
            return !ran_out;
        },
        [&](bool was_cancelled) { cancelled = was_cancelled; }, [&] { stop.interrupt(); });
    worker.abandon();
    EXPECT_TRUE(body_ended) << "abandon returns once the thread has ended";
    ASSERT_TRUE(lora::test::wait_for([&] { return cancelled.has_value(); }, 10000));
    EXPECT_TRUE(*cancelled);
    EXPECT_FALSE(worker.running());

    // the worker takes the next run
    worker.start([] { return 7; }, [&](int) { cancelled.reset(); }, [] {});
    ASSERT_TRUE(lora::test::wait_for([&] { return !worker.running(); }, 10000));
    EXPECT_FALSE(cancelled.has_value());
}

TEST(RunWorker, AWorkerThatGoesEndsItsRunAndDropsTheResult)
{
    auto worker = std::make_unique<RunWorker>();
    Interrupter stop;
    std::atomic<bool> body_ended{false};
    bool result_seen = false;
    worker->start(
        [&] {
            const bool ran_out = stop.wait_for(std::chrono::seconds(60));
            body_ended = true;
            return ran_out;
        },
        [&](bool) { result_seen = true; }, [&] { stop.interrupt(); });
    worker.reset();  // the tab goes during its run
    EXPECT_TRUE(body_ended) << "the run was ended and its thread joined";
    lora::test::wait(100);
    EXPECT_FALSE(result_seen);
}
