#pragma once

// what every field offers the user beside itself: a tooltip, a label whose Alt + letter reaches
// it, and the number parsing the fields share

#include <QLabel>
#include <QLayout>
#include <QString>

#include <optional>

namespace lora::gui {

// a label for `buddy`: Alt + `key` moves the focus to it. The key is marked on the label's own
// letter where the text has it (English), else added as "(K)" (Chinese).
QLabel* buddy_label(const QString& text, QWidget* buddy, QChar key, QWidget* parent);

// A start button that stops what it started: the second click of a double click neither stops
// what the first started nor starts again what it stopped.
class ToggleGuard {
public:
    // the run was just started or stopped
    void toggled();
    // a click now is the second half of a double click
    bool too_soon() const;

private:
    qint64 at_ms_ = -1;
};

// `label`, wrapped at `width` pixels on a wide window, in a row of its own: the row asks the label
// for its height at the width it really gets, so no wrapped line is cut off
QLayout* wrapped_row(QLabel* label, int width);

// milliseconds as typed: a number from 0 up, decimals allowed ("37.2"); absent for anything else
std::optional<double> parse_ms(const QString& text);

}  // namespace lora::gui
