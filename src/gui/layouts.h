#pragma once

// The layouts the window's tabs and panels are built of, set up one way everywhere.

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lora::gui {

// a column laid on `owner` with the tabs' 10-pixel margins and `spacing` between its items
QVBoxLayout* padded_column(QWidget* owner, int spacing);
// a row with `spacing` between its items, to be added to a layout
QHBoxLayout* spaced_row(int spacing);

}  // namespace lora::gui
