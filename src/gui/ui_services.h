#pragma once

#include <QString>

class QWidget;

namespace lora::gui {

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

    // each returns an empty string when the user cancels
    virtual QString open_file(const QString& title) = 0;
    virtual QString save_file(const QString& title, const QString& filter,
                              const QString& default_suffix) = 0;
    virtual QString choose_folder(const QString& title) = 0;

    virtual void open_url(const QString& url) = 0;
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
    QString save_file(const QString& title, const QString& filter,
                      const QString& default_suffix) override;
    QString choose_folder(const QString& title) override;
    void open_url(const QString& url) override;

private:
    QWidget* parent_;
};

}  // namespace lora::gui
