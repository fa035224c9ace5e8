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

QString installed_guide(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        dir + "/" + name,                                        // a portable folder or zip
        dir + "/../share/doc/lora-uart-tester/" + name,          // installed (the package)
        QString::fromUtf8(LORA_SOURCE_DIR) + "/docs/" + name,    // a build tree
    };
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return QDir::cleanPath(QFileInfo(c).absoluteFilePath());
    return {};
}

// the guide in the window's language: its file name is translated with the window's texts;
// the Chinese guide where the translated one is missing
QString installed_guide()
{
    const QString guide = installed_guide(QCoreApplication::translate("AppSettings", "user-guide.html"));
    return guide.isEmpty() ? installed_guide("user-guide.html") : guide;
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
