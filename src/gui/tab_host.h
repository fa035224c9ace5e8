#pragma once

// What a tab may ask of the window it sits in, and nothing more.

#include "serial_lib/base/role.h"

#include <QString>

class QWidget;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lora {
class DebugLogger;
class PacketRecords;
class DeviceLink;
class SerialDevice;
struct AdapterDelay;
}  // namespace lora
namespace lora::history {
struct HistoryAccess;
struct PacketRecord;
struct RunRecord;
}  // namespace lora::history

namespace lora::gui {

class SharedChoices;
class UiServices;

class TabHost {
public:
    virtual ~TabHost() = default;

    virtual UiServices& services() = 0;
    virtual DebugLogger& log() = 0;
    // the Debug Log tab shows the log anew, at once (after a run cleared it)
    virtual void log_cleared() = 0;
    // the newest packet test's per-packet records, shown beside the log as the run fills them;
    // `settings`: the run's settings, the first line of their CSV
    virtual void show_packet_records(std::shared_ptr<const PacketRecords> records, const QString& settings) = 0;
    // or the newest file transfer's slices, a row each, as it keeps them for the history
    virtual void show_slice_records(std::shared_ptr<const std::vector<history::PacketRecord>> slices,
                                    const QString& settings) = 0;

    // whether a device with this role is open
    virtual bool role_open(Role role) const = 0;
    // the device panel A (0) or B (1) has open, null when it has none open
    virtual std::shared_ptr<SerialDevice> open_device(int index) const = 0;
    // the baud rate of the open TX device (115200 when none is open)
    virtual int tx_baud() const = 0;

    // The devices as they are now, as one link for a run: its sends go to whatever device the
    // TX panel holds at each send, and every chunk the RX panel's device reads goes to the link,
    // stamped on arrival, for as long as the link lives. Absent when a role has no open device.
    virtual std::shared_ptr<DeviceLink> open_link() = 0;

    // One activity at a time on the one link: a tab says when its run has started and when it
    // has ended; meanwhile the window disables the other activities' start, saying why.
    virtual void activity_changed() = 0;

    // what the tabs share (the radio settings, the slice, the sweep's answers, the calibrations),
    // each tab observing what it shows
    virtual SharedChoices& choices() = 0;
    // the window's one radio settings dialog
    virtual void edit_radio() = 0;

    // The adapters' own delay as calibrated for the open TX and RX devices' ports at the TX baud
    // rate, if they were; set_adapter_delay keeps one for them (none: forgets it).
    virtual std::optional<AdapterDelay> adapter_delay() const = 0;
    virtual void set_adapter_delay(const std::optional<AdapterDelay>& delay) = 0;
    // "COM3 → COM4 @ 115200": the open pair a calibration is for (empty when a role has none)
    virtual QString port_pair() const = 0;

    // Keeps a run that ended (finished, stopped or failed) in the run history: the window adds
    // the open ports as the platform knows them, the baud rate, the radio settings (unless the run
    // gave its own), this program's version and this machine, and stores it off the UI thread;
    // what went wrong with the history it tells the user. Returns the run in one line
    // (history::run_identity), for the files exported beside it.
    virtual std::string keep_run(history::RunRecord record) = 0;
    // The run as keep_run would store it now (the same additions), without storing it: what a
    // running run's identity (history::run_identity) is made of, for the files exported while it
    // goes.
    virtual history::RunRecord completed_run(history::RunRecord record) const = 0;
    // Runs `job` on the history's thread, the one that stores the runs, in order with them; the
    // job hands what it found back to the UI thread itself. What opening the history found (a
    // damaged file set aside) the window tells the user.
    virtual void use_history(std::function<void(const history::HistoryAccess&)> job) = 0;
};

}  // namespace lora::gui
