#pragma once

// what every field offers the user beside itself: a tooltip, a label whose Alt + letter reaches
// it, and the number parsing the fields share

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QString>

#include "serial_lib/base/plan_fields.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace lora::gui {

// a label for `buddy`: Alt + `key` moves the focus to it. The key is marked on the label's own
// letter where the text has it (English), else added as "(K)" (Chinese).
QLabel* buddy_label(const QString& text, QWidget* buddy, QChar key, QWidget* parent);
// the field's label (as buddy_label) and then the field itself, into `row`
void add_labelled(QBoxLayout* row, const QString& text, QWidget* field, QChar key, QWidget* parent, int stretch = 0);
// fields one after another into `row`, each with its label and `gap` pixels after it
struct LabelledField {
    QString text;
    QWidget* field;
    QChar key;
};
void add_labelled(QBoxLayout* row, std::initializer_list<LabelledField> fields, QWidget* parent, int gap);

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

// A field a user types a plan's value into (a line edit or an editable combo box), and its name
// as its label shows it, without the colon.
struct TypedField {
    PlanField field;
    QWidget* widget;
    QString name;
};

// the field's error alone, or none: the plan's rule applied to this field's text only
using FieldCheck = std::function<std::optional<FieldError>(PlanField field, const std::string& text)>;

// "送出數量「5x」不對: 請輸入 0 到 1000000 的整數": what is wrong with a field, named as its
// label names it
QString field_error_text(const FieldError& error, const QString& name);

// Checks each field on its own and marks the wrong ones where they are (a red frame, and why as
// their tooltip's first line; the right ones as they were). Returns the first wrong field, with
// its error text, or none when every field is right.
struct WrongField {
    QWidget* widget;
    QString text;
};
std::optional<WrongField> mark_fields(const std::vector<TypedField>& fields, const FieldCheck& check);

// marks the fields at every edit, as mark_fields does
void watch_fields(QWidget* owner, std::vector<TypedField> fields, FieldCheck check);

// Tab goes through `widgets` in the order given: the order they are laid out in, where the order
// they were made in differs
void set_tab_order(const std::vector<QWidget*>& widgets);

// a list, table or text box shows that it has the focus, which the style alone does not: a frame
// in the highlight colour while it has it
void show_focus_frame(QWidget* view);

// milliseconds as typed: a number from 0 up, decimals allowed ("37.2"); absent for anything else
std::optional<double> parse_ms(const QString& text);

}  // namespace lora::gui
