#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QWidget;

namespace lora::gui {

// the name an export dialog offers: what was run, when, and its settings, as in
// "packet-test_2026-12-19_1530_32B_100ms.csv" (characters no file system takes become '-')
QString export_file_name(const QString& kind, const QStringList& settings, const QString& suffix,
                         const QDateTime& when = QDateTime::currentDateTime());

// a path as the user's platform writes it (backslashes on Windows), wherever one is shown
QString shown_path(const QString& path);

// every modal question the window asks the user, and the browser; the window owns one, and
// tests put in one that answers at once
class UiServices {
public:
    virtual ~UiServices() = default;

    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    virtual void information(const QString& title, const QString& text) = 0;
    // a yes/no question; true for yes
    virtual bool question(const QString& title, const QString& text) = 0;

    // each returns an empty string when the user cancels; a save dialog offers `suggested_name`
    // in the folder last saved to (the documents folder at first)
    virtual QString open_file(const QString& title) = 0;
    virtual QString save_file(const QString& title, const QString& filter, const QString& default_suffix,
                              const QString& suggested_name) = 0;
    virtual QString choose_folder(const QString& title) = 0;

    // false when nothing on this system opens it (no browser registered)
    virtual bool open_url(const QString& url) = 0;
};

// the real dialogs, parented to one window
class QtUiServices : public UiServices {
public:
    explicit QtUiServices(QWidget* parent) : parent_(parent) {}

    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    void information(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    QString open_file(const QString& title) override;
    QString save_file(const QString& title, const QString& filter, const QString& default_suffix,
                      const QString& suggested_name) override;
    QString choose_folder(const QString& title) override;
    bool open_url(const QString& url) override;

private:
    QWidget* parent_;
    QString save_folder_;  // where the last file was saved
};

}  // namespace lora::gui
