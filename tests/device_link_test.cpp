#include "pseudo_tty.h"
#include "serial_lib/device/device_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace lora;
using lora::test::Pty;

namespace {

// the RX device of a link over a real tty, handing every chunk it reads to the link
struct Receiving {
    Pty pty;
    std::shared_ptr<DeviceLink> link;
    std::shared_ptr<SerialDevice> rx;

    Receiving()
    {
        link = std::make_shared<DeviceLink>([] { return nullptr; }, [this] { return rx; });
        rx = std::make_shared<SerialDevice>(pty.name(), 115200, [l = link](const Bytes& c) { l->deliver(c); });
        rx->open();
    }
    ~Receiving() { rx->close(); }
};

}  // namespace

TEST(DeviceLink, EveryChunkComesInOrderStampedOnArrival)
{
    Receiving r;
    Bytes sent;
    for (int i = 0; i < 200; ++i) {
        const Bytes piece = "piece " + std::to_string(i) + ";";
        sent += piece;
        r.pty.write(piece);
    }
    Bytes got;
    double last = 0.0;
    const double give_up = monotonic_seconds() + 10.0;
    while (got.size() < sent.size() && monotonic_seconds() < give_up) {
        if (auto chunk = r.link->receive(monotonic_seconds() + 0.1)) {
            EXPECT_GE(chunk->arrival.mono, last);
            EXPECT_LE(chunk->arrival.mono, monotonic_seconds());
            last = chunk->arrival.mono;
            got += chunk->data;
        }
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(r.link->pending_bytes(), 0u);
    EXPECT_DOUBLE_EQ(r.link->last_arrival(), last);
    // a now() after a receive that found nothing has seen every chunk that came before it
    EXPECT_FALSE(r.link->receive(0.0).has_value());
    EXPECT_GE(r.link->now().mono, last);
}

TEST(DeviceLink, AWakeEndsAWaitAndDiscardDropsWhatWaits)
{
    Receiving r;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r.link->wake();
    });
    const double start = monotonic_seconds();
    EXPECT_FALSE(r.link->receive(start + 30.0).has_value());
    EXPECT_LT(monotonic_seconds() - start, 20.0) << "the wait was not cut short";
    waker.join();

    r.pty.write("stale bytes");
    const double give_up = monotonic_seconds() + 5.0;
    while (r.link->pending_bytes() < 11 && monotonic_seconds() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(r.link->pending_bytes(), 11u);
    r.link->discard_input();
    EXPECT_EQ(r.link->pending_bytes(), 0u);
    EXPECT_FALSE(r.link->receive(0.0).has_value());
}

TEST(DeviceLink, SendsGoToTheDeviceTheRoleHasNowAndAFailingSideSaysWhy)
{
    Pty tx_pty;
    std::shared_ptr<SerialDevice> tx;
    std::shared_ptr<SerialDevice> rx;
    DeviceLink link([&] { return tx; }, [&] { return rx; });
    // no TX device at all
    try {
        link.send("x");
        ADD_FAILURE() << "a send without a device went through";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), NO_TX_DEVICE_ERROR);
    }
    EXPECT_EQ(link.rx_failure(), std::optional<std::string>(RX_CLOSED_ERROR));
    // opened later: the next send finds it
    tx = std::make_shared<SerialDevice>(tx_pty.name());
    tx->open();
    const SendStamps s = link.send("hello");
    EXPECT_LE(s.begin, s.end.mono);
    EXPECT_EQ(tx_pty.read(5), "hello");
    tx->close();
    EXPECT_THROW(link.send("x"), SerialDeviceError);
}
