#pragma once

// What the window knows of a tab that runs something: the window keeps its activities in a list
// and drives them all the same way (F5 starts the shown tab's, Esc stops the one under way, one
// run on the devices at a time, the name of what runs in its questions).

#include <QString>

namespace lora::gui {

class Activity {
public:
    virtual ~Activity() = default;

    // what runs, as the window names it while it does ("封包測試", "校正", …)
    virtual QString activity_name() const = 0;
    // F5 on its tab: starts as its start button does (asking and warning as that does)
    virtual void start_activity() = 0;
    // Esc: stops the run under way as its stop button does
    virtual void stop_activity() = 0;
    virtual bool running() const = 0;
    // whether its runs use the two devices: one such run at a time (they share one link)
    virtual bool holds_devices() const { return true; }
    // another activity holds the devices (why, as the start button's tooltip), or none (empty)
    virtual void set_start_blocked(const QString& why) = 0;
};

}  // namespace lora::gui
