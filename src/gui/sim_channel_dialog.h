#pragma once

// The channel of the built-in simulated pair: the link budget's (as the pair starts), a stored
// run replayed, or a channel model file fitted from one; what lora-uart-cli sim does with
// --replay and --channel, through the same library calls. The choice holds from the next time
// the pair is opened.

#include "serial_lib/history/run_record.h"

#include <QCoreApplication>
#include <QDialog>

#include <vector>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace lora::gui {

class TabHost;

class SimChannelDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(SimChannelDialog)

public:
    // lists the history's runs (off the UI thread) once it is shown
    SimChannelDialog(QWidget* parent, TabHost& host);

    // OK: the choice is made the pair's (a stored run read first); the dialog closes once it is,
    // or says why not and stays
    void accept() override;

    QRadioButton* normal_button() const { return normal_; }
    QRadioButton* replay_button() const { return replay_; }
    QRadioButton* model_button() const { return model_; }
    QListWidget* run_list() const { return runs_; }
    QLineEdit* model_edit() const { return model_path_; }
    QPushButton* browse_button() const { return browse_; }
    QLabel* status_label() const { return status_; }
    // the run list is still on its way, or a chosen run is being read
    bool busy() const { return pending_ > 0; }

private:
    void show_runs(std::vector<history::RunListing> runs, const std::string& why);
    void update_enabled();
    void refuse(const QString& why);

    TabHost& host_;
    QRadioButton* normal_;
    QRadioButton* replay_;
    QRadioButton* model_;
    QListWidget* runs_;
    QLineEdit* model_path_;
    QPushButton* browse_;
    QLabel* status_;
    QDialogButtonBox* buttons_;
    int pending_ = 0;
};

// the built-in pair's channel in words ("重播紀錄 3 (…)", "通道模型 walk.json"); empty for the
// link budget's channel
QString builtin_channel_words();

}  // namespace lora::gui
