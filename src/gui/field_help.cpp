#include "field_help.h"

#include "serial_lib/base/format.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>

#include <cmath>

namespace lora::gui {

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

std::optional<double> parse_ms(const QString& text)
{
    const auto v = parse_number(text.toStdString());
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
    return at_ms_ >= 0 && QDateTime::currentMSecsSinceEpoch() - at_ms_ < QApplication::doubleClickInterval();
}

}  // namespace lora::gui
