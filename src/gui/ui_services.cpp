#include "ui_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace lora::gui {

void QtUiServices::warning(const QString& title, const QString& text)
{
    QMessageBox::warning(parent_, title, text);
}

void QtUiServices::error(const QString& title, const QString& text)
{
    QMessageBox::critical(parent_, title, text);
}

void QtUiServices::information(const QString& title, const QString& text)
{
    QMessageBox::information(parent_, title, text);
}

bool QtUiServices::question(const QString& title, const QString& text)
{
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

QString QtUiServices::open_file(const QString& title)
{
    return QFileDialog::getOpenFileName(parent_, title);
}

QString QtUiServices::save_file(const QString& title, const QString& filter,
                                const QString& default_suffix)
{
    QFileDialog dialog(parent_, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(default_suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtUiServices::choose_folder(const QString& title)
{
    return QFileDialog::getExistingDirectory(parent_, title);
}

void QtUiServices::open_url(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

}  // namespace lora::gui
