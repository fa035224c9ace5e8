#include "ui_services.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace lora::gui {

QString export_file_name(const QString& kind, const QStringList& settings, const QString& suffix, const QDateTime& when)
{
    QStringList parts{kind, when.toString("yyyy-MM-dd"), when.toString("HHmm")};
    for (const QString& s : settings)
        if (!s.isEmpty())
            parts << s;
    static const QRegularExpression unsafe(R"([\\/:*?"<>|\s]+)");
    return parts.join('_').replace(unsafe, "-") + "." + suffix;
}

QString shown_path(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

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

QString QtUiServices::save_file(const QString& title, const QString& filter, const QString& default_suffix,
                                const QString& suggested_name)
{
    if (save_folder_.isEmpty())
        save_folder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QFileDialog dialog(parent_, title, QDir(save_folder_).filePath(suggested_name), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(default_suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().constFirst();
    save_folder_ = QFileInfo(path).absolutePath();
    return path;
}

QString QtUiServices::choose_folder(const QString& title)
{
    return QFileDialog::getExistingDirectory(parent_, title);
}

bool QtUiServices::open_url(const QString& url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

}  // namespace lora::gui
