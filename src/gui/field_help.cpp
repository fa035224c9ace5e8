/*
 * Helpers for input forms: labels with access keys, and checking of typed fields with the reason
 * shown on the field. watch_fields() calls mark_fields() on every edit; that runs the caller's
 * check on each field's text, words an error with field_error_text() and lets show_wrong() set or
 * remove the red frame and tooltip. What a field looked like is kept in dynamic properties on the
 * widget, so no table of fields is needed.
 */
#include "field_help.h"

#include "serial_lib/base/format.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>

#include <cmath>

namespace lora::gui {

// Marks the access key in the text itself where it occurs, else appends it: "Size:" with Z becomes
// "Si&ze:", while "大小:" with S becomes "大小(&S):".
QLabel* buddy_label(const QString& text, QWidget* buddy, QChar key, QWidget* parent)
{
    QString marked = text;
    const qsizetype at = marked.indexOf(key, 0, Qt::CaseInsensitive);
    if (at >= 0 && marked.at(at).isLetterOrNumber() && marked.at(at).unicode() < 128) {
        marked.insert(at, '&');
    } else {
        // before a trailing colon, if any: "封包大小 (bytes)(&Z):"
        const bool colon = marked.endsWith(':') || marked.endsWith(QChar(0xFF1A));
        const QString mark = QString("(&%1)").arg(key.toUpper());
        marked.insert(colon ? marked.size() - 1 : marked.size(), mark);
    }
    auto* label = new QLabel(marked, parent);
    label->setBuddy(buddy);
    return label;
}

void add_labelled(QBoxLayout* row, const QString& text, QWidget* field, QChar key, QWidget* parent, int stretch)
{
    row->addWidget(buddy_label(text, field, key, parent));
    row->addWidget(field, stretch);
}

// The gap follows every field, the last one included.
void add_labelled(QBoxLayout* row, std::initializer_list<LabelledField> fields, QWidget* parent, int gap)
{
    for (const LabelledField& f : fields) {
        add_labelled(row, f.text, f.field, f.key, parent);
        row->addSpacing(gap);
    }
}

namespace {

// the text a typed field holds
QString field_text(const QWidget* widget)
{
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    return {};
}

// the tooltip a field has while it is right, kept aside while it shows why it is wrong
constexpr const char* PLAIN_TIP = "lora_plain_tooltip";
constexpr const char* WRONG = "lora_wrong";

void show_wrong(QWidget* widget, const QString& why)
{
    // A property never set reads as false, so a field starts out as right. Its tooltip is saved
    // only while it is right; saving it later would store the error text as the plain one.
    const bool was_wrong = widget->property(WRONG).toBool();
    if (!was_wrong)
        widget->setProperty(PLAIN_TIP, widget->toolTip());
    const QString plain = widget->property(PLAIN_TIP).toString();
    if (why.isEmpty()) {
        if (was_wrong) {
            // Clears the whole style sheet, so a field marked here can't keep one of its own.
            widget->setStyleSheet({});
            widget->setToolTip(plain);
        }
        widget->setProperty(WRONG, false);
        return;
    }
    widget->setProperty(WRONG, true);
    widget->setStyleSheet(qobject_cast<QComboBox*>(widget) ? "QComboBox { border: 2px solid #c62828; }"
                                                           : "QLineEdit { border: 2px solid #c62828; }");
    widget->setToolTip(plain.isEmpty() ? why : why + "\n\n" + plain);
}

}  // namespace

// Words the error as field name, typed text and rule; blank input gets the "is empty" wording.
QString field_error_text(const FieldError& e, const QString& name)
{
    const QString min = QString::fromStdString(format_number(e.min));
    const QString max = QString::fromStdString(format_number(e.max));
    QString rule;
    switch (e.rule) {
    case FieldRule::whole_number:
        rule = QApplication::translate("FieldHelp", "請輸入 %1 到 %2 的整數").arg(min, max);
        break;
    case FieldRule::number:
        rule = QApplication::translate("FieldHelp", "請輸入 %1 到 %2 的數字 (可有小數)").arg(min, max);
        break;
    case FieldRule::duration:
        rule = QApplication::translate("FieldHelp", "請輸入像 90s、30m、8h 或 1h30m 的長度,或留空表示不限");
        break;
    case FieldRule::size_list:
        rule = QApplication::translate("FieldHelp", "請輸入 %1 到 %2 之間的大小,以逗號分隔").arg(min, max);
        break;
    }
    const QString given = QString::fromStdString(e.given).trimmed();
    if (given.isEmpty())
        return QApplication::translate("FieldHelp", "%1是空的: %2").arg(name, rule);
    // All three go into a single arg() call, so a "%3" typed by the user stays as typed; chained
    // calls would replace it.
    return QApplication::translate("FieldHelp", "%1「%2」不對: %3").arg(name, given, rule);
}

// Goes through all fields even after an error, so that every mark is set or removed, and returns
// the first wrong one in list order, or nothing.
std::optional<WrongField> mark_fields(const std::vector<TypedField>& fields, const FieldCheck& check)
{
    std::optional<WrongField> first;
    for (const TypedField& f : fields) {
        const auto error = check(f.field, field_text(f.widget).toStdString());
        const QString why = error ? field_error_text(*error, f.name) : QString();
        show_wrong(f.widget, why);
        if (error && !first)
            first = WrongField{f.widget, why};
    }
    return first;
}

void watch_fields(QWidget* owner, std::vector<TypedField> fields, FieldCheck check)
{
    // Holds copies of the list and the check, as it outlives this call. One edit rechecks the
    // whole list; the connections end with owner.
    auto remark = [fields, check] { mark_fields(fields, check); };
    for (const TypedField& f : fields) {
        if (auto* edit = qobject_cast<QLineEdit*>(f.widget))
            QObject::connect(edit, &QLineEdit::textChanged, owner, remark);
        else if (auto* combo = qobject_cast<QComboBox*>(f.widget))
            QObject::connect(combo, &QComboBox::currentTextChanged, owner, remark);
    }
}

void set_tab_order(const std::vector<QWidget*>& widgets)
{
    // Links neighbours pairwise; a list of none or one does nothing.
    for (std::size_t i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

void show_focus_frame(QWidget* view)
{
    // Uses the class name as selector, as in "QTableView:focus", and replaces any style sheet the
    // view had.
    view->setStyleSheet(QString("%1:focus { border: 2px solid palette(highlight); }").arg(view->metaObject()->className()));
}

std::optional<double> parse_ms(const QString& text)
{
    const auto v = parse_number(text.toStdString());
    // Zero is accepted; a negative or unreadable number gives nothing.
    if (!v || *v < 0)
        return std::nullopt;
    return v;
}

QLayout* wrapped_row(QLabel* label, int width)
{
    label->setWordWrap(true);
    label->setMaximumWidth(width);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label, 1);
    row->addStretch(0);
    return row;
}

void ToggleGuard::toggled()
{
    at_ms_ = QDateTime::currentMSecsSinceEpoch();
}

bool ToggleGuard::too_soon() const
{
    // A negative time means no toggle yet. With an interval of 400 ms, 300 ms after a toggle is
    // too soon and 400 ms is not.
    return at_ms_ >= 0 && QDateTime::currentMSecsSinceEpoch() - at_ms_ < QApplication::doubleClickInterval();
}

}  // namespace lora::gui
