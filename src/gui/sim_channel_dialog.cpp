/*
 * Sets the channel the built-in simulated ports will use: the default one, a stored run replayed,
 * or a channel model file. The constructor and accept() pass their history reads to
 * host_.use_history() as jobs that hold no plain pointer to the dialog, and each job hands its
 * result back through on_ui(). pending_ counts the jobs still out, and accept() does nothing while
 * it is above zero. The channel is set only once the choice has proved usable; otherwise the
 * dialog stays open and shows the reason.
 */
#include "gui/sim_channel_dialog.h"

#include "gui/tab_host.h"
#include "gui/ui_services.h"

#include "serial_lib/history/channel_model.h"
#include "serial_lib/history/history_writer.h"
#include "serial_lib/history/run_trace.h"
#include "serial_lib/sim/builtin_ports.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>
#include <optional>

namespace lora::gui {

namespace {

// the runs a replay can take: those that kept their packets (a packet test, a file transfer)
constexpr long long RUNS_LISTED = 500;

// `f` on the UI thread, if the dialog is still there
void on_ui(QPointer<SimChannelDialog> dialog, std::function<void(SimChannelDialog&)> f)
{
    // The pointer is tested when the queued call runs on the UI thread, where the dialog is also
    // destroyed, and not when the call is queued. qApp is the context because the history's thread
    // must not touch the dialog itself.
    QMetaObject::invokeMethod(qApp, [dialog, f = std::move(f)] { dialog ? f(*dialog) : void(); }, Qt::QueuedConnection);
}

}  // namespace

// A replay is tested before a model file, the same order in which the constructor picks the radio
// button to check. A model shows its file name without the folders: "/data/walk.json" gives
// "walk.json".
QString builtin_channel_words()
{
    const BuiltinChannelName name = builtin_channel_name();
    if (!name.replay.empty())
        return SimChannelDialog::tr("重播%1").arg(QString::fromStdString(name.replay));
    if (!name.model_file.empty())
        return SimChannelDialog::tr("通道模型 %1").arg(QFileInfo(QString::fromStdString(name.model_file)).fileName());
    return {};
}

SimChannelDialog::SimChannelDialog(QWidget* parent, TabHost& host) : QDialog(parent), host_(host)
{
    setWindowTitle(tr("內建模擬器的通道"));
    auto* layout = new QVBoxLayout(this);
    normal_ = new QRadioButton(tr("一般: 模擬器自己的通道 (兩個模組相距 10 m,不遺失)"), this);
    replay_ = new QRadioButton(tr("重播一筆存下的測試 (同一時間送出的封包遺失就遺失、延遲就延遲):"), this);
    runs_ = new QListWidget(this);
    runs_->setMinimumHeight(160);
    model_ = new QRadioButton(tr("通道模型檔 (lora-uart-cli history model … --out 檔案.json):"), this);
    model_path_ = new QLineEdit(this);
    browse_ = new QPushButton(tr("選擇…"), this);
    auto* model_row = new QHBoxLayout;
    model_row->addWidget(model_path_, 1);
    model_row->addWidget(browse_);
    auto* note = new QLabel(tr("下次開啟內建模擬器時生效;重播時模擬器用那次測試的無線設定。"), this);
    note->setWordWrap(true);
    note->setStyleSheet("color: #555;");
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(normal_);
    layout->addWidget(replay_);
    layout->addWidget(runs_, 1);
    layout->addWidget(model_);
    layout->addLayout(model_row);
    layout->addWidget(note);
    layout->addWidget(status_);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &SimChannelDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The three buttons share one parent, so Qt unchecks the others when one is checked; a change
    // runs update_enabled() for the button going off as well as for the one going on.
    for (QRadioButton* b : {normal_, replay_, model_})
        connect(b, &QRadioButton::toggled, this, [this] { update_enabled(); });
    connect(runs_, &QListWidget::itemSelectionChanged, this, [this] { update_enabled(); });
    // A double click gets here without the OK button, so accept() tests pending_ and the selection
    // itself.
    connect(runs_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(model_path_, &QLineEdit::textChanged, this, [this] { update_enabled(); });
    connect(browse_, &QPushButton::clicked, this, [this] {
        const QString path = host_.services().open_file(tr("選擇通道模型檔"));
        if (!path.isEmpty()) {
            model_path_->setText(path);
            model_->setChecked(true);
        }
    });

    // as the pair is now
    const BuiltinChannelName now = builtin_channel_name();
    if (!now.replay.empty())
        replay_->setChecked(true);
    else if (!now.model_file.empty())
        model_->setChecked(true);
    else
        normal_->setChecked(true);
    model_path_->setText(QString::fromStdString(now.model_file));
    update_enabled();

    // Lowered again in show_runs(), which is also called, with the reason, when the store is
    // absent or throws a LinkLibraryError.
    ++pending_;
    status_->setText(tr("正在讀取歷史紀錄…"));
    QPointer<SimChannelDialog> dialog(this);
    host_.use_history([dialog](const history::HistoryAccess& a) {
        std::vector<history::RunListing> runs;
        // Starts as the open error, so an absent store is explained without a case of its own.
        std::string why = a.open_error;
        try {
            if (a.store) {
                history::RunFilter f;
                // The limit applies before show_runs() drops the runs without packets, so the list
                // can hold fewer than 500.
                f.limit = RUNS_LISTED;
                runs = a.store->list(f);
            }
        } catch (const LinkLibraryError& e) {
            why = e.system_text();
        }
        on_ui(dialog, [runs = std::move(runs), why](SimChannelDialog& d) { d.show_runs(runs, why); });
    });
}

void SimChannelDialog::show_runs(std::vector<history::RunListing> runs, const std::string& why)
{
    --pending_;
    const std::string replayed = builtin_channel_name().replay;
    for (const history::RunListing& r : runs) {
        if (r.packet_count <= 0)
            continue;  // nothing to replay
        // history::run_name() takes a whole record, so one is filled with what the listing has.
        history::RunRecord named;
        named.id = r.id;
        named.kind = r.kind;
        named.started_at = r.started_at;
        named.label = r.label;
        const QString name = QString::fromStdString(history::run_name(named));
        auto* item = new QListWidgetItem(name, runs_);
        item->setData(Qt::UserRole, r.id);
        item->setToolTip(QString::fromStdString(r.summary));
        // The pair gives its replay by name and not by id, so the run in use is found by comparing
        // names.
        if (name.toStdString() == replayed)
            runs_->setCurrentItem(item);
    }
    if (!why.empty())
        status_->setText(tr("無法列出紀錄: %1").arg(QString::fromStdString(why)));
    else if (runs_->count() == 0)
        status_->setText(tr("歷史紀錄裡沒有可以重播的測試"));
    else
        status_->clear();
    update_enabled();
}

void SimChannelDialog::update_enabled()
{
    // The list stays locked while a chosen run is being read, so the selection cannot move away
    // from the run that is about to be set.
    runs_->setEnabled(replay_->isChecked() && pending_ == 0);
    model_path_->setEnabled(model_->isChecked());
    // A choice is ready when it is complete, not when it is known to work: a path only has to be
    // more than blanks here, and accept() finds out whether the file can be used.
    const bool ready = normal_->isChecked() || (replay_->isChecked() && !runs_->selectedItems().isEmpty()) ||
                       (model_->isChecked() && !model_path_->text().trimmed().isEmpty());
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(ready && pending_ == 0);
}

void SimChannelDialog::refuse(const QString& why)
{
    status_->setStyleSheet("color: #b03020;");
    status_->setText(why);
}

void SimChannelDialog::accept()
{
    if (pending_ > 0)
        return;
    if (normal_->isChecked()) {
        reset_builtin_channel();
        QDialog::accept();
        return;
    }
    if (model_->isChecked()) {
        // A model file is tried on a local config first, and set_builtin_channel() is reached only
        // if that worked. Both ways to fail, a result without a value and an exception, end up in
        // `unusable`.
        const std::string path = model_path_->text().trimmed().toStdString();
        LoraSimConfig config;
        config.radio = tool_default_radio();
        std::optional<std::string> unusable;
        try {
            if (const auto model = history::run_on_channel_model(config, path); !model)
                unusable = model.why();
        } catch (const LinkLibraryError& e) {
            unusable = e.system_text();
        }
        if (unusable) {
            refuse(tr("通道模型 %1 不能用: %2").arg(model_path_->text().trimmed(), QString::fromStdString(*unusable)));
            return;
        }
        set_builtin_channel(config, path);
        QDialog::accept();
        return;
    }
    const auto selected = runs_->selectedItems();
    if (selected.isEmpty())
        return;
    // The job takes the id and not the list item, which belongs to the UI thread.
    const long long id = selected.front()->data(Qt::UserRole).toLongLong();
    // From here a second OK or double click returns at the top of accept() until the job has
    // answered.
    ++pending_;
    update_enabled();
    status_->setStyleSheet(QString());
    status_->setText(tr("正在讀取紀錄…"));
    QPointer<SimChannelDialog> dialog(this);
    host_.use_history([dialog, id](const history::HistoryAccess& a) {
        // Stays empty when the store opened but has no run with this id; the answer below then
        // uses its own text for that case.
        std::string why = a.open_error;
        std::optional<history::RunRecord> run;
        try {
            if (a.store)
                run = a.store->load(id);
        } catch (const LinkLibraryError& e) {
            why = e.system_text();
        }
        LoraSimConfig config;
        config.radio = tool_default_radio();
        bool ready = false;
        if (run) {
            if (auto replay = history::replay_run(config, *run)) {
                config = std::move(*replay);
                ready = true;
            } else {
                why = replay.why();
            }
        }
        // Back on the UI thread, and skipped altogether if the dialog is gone, in which case the
        // pair's channel stays as it was.
        on_ui(dialog, [ready, config, why](SimChannelDialog& d) {
            --d.pending_;
            d.update_enabled();
            if (!ready) {
                // no reason: the run is not there (any more)
                d.refuse(why.empty() ? tr("紀錄已不在歷史紀錄裡") : QString::fromStdString(why));
                return;
            }
            set_builtin_channel(config);
            // The base class's accept() is named because the override would start reading the run
            // all over again.
            d.QDialog::accept();
        });
    });
}

}  // namespace lora::gui
