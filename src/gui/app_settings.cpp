#include "app_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace lora::gui {

namespace {

QString project_url()
{
    return QString::fromUtf8(LORA_PROJECT_URL);
}

QString installed_guide()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        dir + "/user-guide.html",                                   // a portable folder or zip
        dir + "/../share/doc/lora-uart-tester/user-guide.html",     // installed (the package)
        QString::fromUtf8(LORA_SOURCE_DIR) + "/docs/user-guide.html",  // a build tree
    };
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return QDir::cleanPath(QFileInfo(c).absoluteFilePath());
    return {};
}

}  // namespace

QString footer_url()
{
    if (!project_url().isEmpty())
        return project_url();
    const QString guide = installed_guide();
    return guide.isEmpty() ? QString() : QUrl::fromLocalFile(guide).toString();
}

QString footer_text()
{
    return project_url().isEmpty() ? QCoreApplication::translate("AppSettings", "使用說明") : project_url();
}

}  // namespace lora::gui
