#pragma once

#include "gui/ui_services.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace lora::test {

// answers every dialog at once and remembers what was shown
class FakeUiServices : public gui::UiServices {
public:
    struct Message {
        QString kind, title, text;
    };

    std::vector<Message> messages;
    std::deque<QString> file_answers;  // next answers of the file and folder dialogs ("" = cancel)
    std::deque<bool> question_answers;  // next answers to questions (none left: no)
    QStringList dialog_titles;
    QStringList suggested_names;  // what each save dialog offered
    QStringList opened_urls;
    bool urls_open = true;  // whether a browser takes them

    void warning(const QString& title, const QString& text) override { messages.push_back({"warning", title, text}); }
    void error(const QString& title, const QString& text) override { messages.push_back({"error", title, text}); }
    void information(const QString& title, const QString& text) override { messages.push_back({"information", title, text}); }
    bool question(const QString& title, const QString& text) override
    {
        messages.push_back({"question", title, text});
        if (question_answers.empty())
            return false;
        const bool a = question_answers.front();
        question_answers.pop_front();
        return a;
    }
    QString open_file(const QString& title) override { return answer(title); }
    QString save_file(const QString& title, const QString&, const QString&, const QString& suggested) override
    {
        suggested_names << suggested;
        return answer(title);
    }
    QString choose_folder(const QString& title) override { return answer(title); }
    bool open_url(const QString& url) override
    {
        opened_urls << url;
        return urls_open;
    }

private:
    QString answer(const QString& title)
    {
        dialog_titles << title;
        if (file_answers.empty())
            return {};
        QString a = file_answers.front();
        file_answers.pop_front();
        return a;
    }
};

}  // namespace lora::test
