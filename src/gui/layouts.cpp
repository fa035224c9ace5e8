/*
 * Makes preset Qt layouts and buttons so that callers share the same margins, spacing and
 * tooltips.
 */
#include "layouts.h"

namespace lora::gui {

// Constructing with `owner` installs the layout, so `owner` must not have one yet.
QVBoxLayout* padded_column(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(spacing);
    return column;
}

QHBoxLayout* spaced_row(int spacing)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    return row;
}

QPushButton* tipped_button(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tip);
    return button;
}

}  // namespace lora::gui
