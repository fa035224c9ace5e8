#pragma once

// The layouts the window's tabs and panels are built of, set up one way everywhere.

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace lora::gui {

// a column laid on `owner` with the tabs' 10-pixel margins and `spacing` between its items
QVBoxLayout* padded_column(QWidget* owner, int spacing);
// a row with `spacing` between its items, to be added to a layout
QHBoxLayout* spaced_row(int spacing);
// a push button on `parent` whose tooltip says what it does
QPushButton* tipped_button(const QString& text, const QString& tip, QWidget* parent);

}  // namespace lora::gui
