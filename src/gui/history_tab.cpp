/*
 * Shows stored runs in a filterable table and lets the user open, compare, report on, annotate or
 * delete the selected ones. Work on the store is posted through host_.use_history(), and the
 * answer returns through on_ui(), so widgets are read and changed on the UI thread alone. Jobs
 * therefore capture ids, filter and texts by value before they leave. pending_ goes up when a job
 * is posted and down when its answer arrives, and busy() reports on it. Rows shift when the list
 * is renewed, so selections are carried as run ids and turned back into rows by the model.
 */
#include "history_tab.h"

#include "compare_dialog.h"
#include "field_help.h"
#include "history_table_model.h"
#include "run_dialog.h"
#include "tab_host.h"
#include "ui_services.h"

#include "serial_lib/history/history_writer.h"
#include "serial_lib/history/run_comparison.h"
#include "serial_lib/history/run_report.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace lora::gui {

namespace {

// `f(tab)` on the UI thread, unless the tab is gone by then
template <class F>
void on_ui(QPointer<HistoryTab> tab, F f)
{
    // Queued on qApp rather than on the tab, because the tab may already be destroyed when the
    // worker gets here. The lambda is mutable so that `f` can move its captured results onward.
    QMetaObject::invokeMethod(
        qApp, [tab, f = std::move(f)]() mutable {
            // Tested on the UI thread, where widgets are destroyed, so the tab cannot vanish
            // between this test and the call.
            if (tab)
                f(*tab);
        },
        Qt::QueuedConnection);
}

// the runs `ids` from the history, in that order (on the history's thread); none where one could
// not be read, with why (empty: there is no such run now)
std::vector<history::RunRecord> load_all(const history::HistoryAccess& a, const std::vector<long long>& ids,
                                         std::string& why)
{
    std::vector<history::RunRecord> runs;
    // Starts as the reason the store could not be opened. If the store is open but an id is
    // missing, it stays empty, and callers read that as "the run is gone".
    why = a.open_error;
    try {
        for (long long id : ids) {
            if (!a.store)
                break;
            auto run = a.store->load(id);
            if (!run)
                break;
            runs.push_back(std::move(*run));
        }
    } catch (const LinkLibraryError& e) {
        why = e.system_text();
    }
    // All or nothing: asked for ids 4, 7 and 9 with 7 missing, the loop stops holding one run, 1
    // != 3, and the result is emptied. A read that throws halfway ends here too, so a caller never
    // gets a partial set.
    if (runs.size() != ids.size())
        runs.clear();
    return runs;
}

}  // namespace

HistoryTab::HistoryTab(QWidget* parent, TabHost& host) : QWidget(parent), host_(host)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 10, 12, 10);

    // the filters: a search and kind, port, label and date
    auto* filters = new QGridLayout;
    // `column` counts label-and-widget pairs, not grid columns: pair 2 puts its label in grid
    // column 4 and its widget in column 5. That is why the stretches below go to the odd columns
    // 1, 3 and 5.
    const auto field = [this, filters](int row, int column, const QString& label, QChar key, QWidget* widget) {
        filters->addWidget(buddy_label(label, widget, key, this), row, 2 * column);
        filters->addWidget(widget, row, 2 * column + 1);
    };
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(tr("標籤、備註或摘要裡的文字"));
    search_->setClearButtonEnabled(true);
    kind_ = new QComboBox(this);
    // The item's data, not its translated text, is what filter() passes to the store.
    kind_->addItem(tr("全部"), QString());
    for (const char* k : {history::KIND_PACKET_TEST, history::KIND_FILE_TRANSFER, history::KIND_SWEEP, history::KIND_CALIBRATION})
        kind_->addItem(HistoryTableModel::kind_text(k), QString::fromLatin1(k));
    port_ = new QLineEdit(this);
    port_->setPlaceholderText(tr("名稱的一部分"));
    label_filter_ = new QLineEdit(this);
    label_filter_->setPlaceholderText(tr("標籤的一部分"));
    since_ = new QLineEdit(this);
    since_->setPlaceholderText(QStringLiteral("2026-12-01"));
    until_ = new QLineEdit(this);
    until_->setPlaceholderText(QStringLiteral("2026-12-31"));
    field(0, 0, tr("搜尋:"), 'F', search_);
    field(0, 1, tr("種類:"), 'K', kind_);
    field(0, 2, tr("連接埠:"), 'P', port_);
    field(1, 0, tr("標籤含:"), 'H', label_filter_);
    field(1, 1, tr("從 (日期):"), 'M', since_);
    field(1, 2, tr("到 (日期):"), 'T', until_);
    filters->setColumnStretch(1, 2);
    filters->setColumnStretch(3, 1);
    filters->setColumnStretch(5, 1);
    root->addLayout(filters);

    // a filter typed is applied once the typing pauses
    refilter_ = new QTimer(this);
    // Each keystroke restarts the running timer: letters typed at 0, 100 and 200 ms cause one
    // reload at about 500 ms instead of three.
    refilter_->setSingleShot(true);
    refilter_->setInterval(300);
    connect(refilter_, &QTimer::timeout, this, [this] { reload(); });
    for (QLineEdit* e : {search_, port_, label_filter_, since_, until_})
        connect(e, &QLineEdit::textChanged, refilter_, qOverload<>(&QTimer::start));
    // Connected after the items are added, because adding the first item moves the current index
    // from -1 to 0 and would already ask for a list. A choice of kind needs no pause, so it skips
    // the timer.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { reload(); });

    model_ = new HistoryTableModel(this);
    table_ = new QTableView(this);
    // Must come before selectionModel() is used below: setModel() gives the view a new selection
    // model, and a connection to an earlier one would not see the user's selections.
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Widths are counted in digits so they follow the font. A date such as "2026-12-19 14:40:00"
    // has 19 characters and gets 20 digits. FIGURES has no entry because the last section
    // stretches over what is left.
    const int digit = table_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (auto [column, digits] : {std::pair{HistoryTableModel::DATE, 20}, {HistoryTableModel::KIND, 10},
                                  {HistoryTableModel::PORTS, 22}, {HistoryTableModel::RADIO, 16},
                                  {HistoryTableModel::LABEL, 14}, {HistoryTableModel::OUTCOME, 8}})
        table_->setColumnWidth(column, digits * digit);
    table_->setMinimumHeight(160);
    show_focus_frame(table_);
    connect(table_, &QTableView::doubleClicked, this, [this] { open_selected(); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selection_changed(); });
    root->addWidget(table_, 1);

    // what to do with the runs selected
    auto* actions = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    actions->addWidget(status_, 1);
    auto* refresh = new QPushButton(tr("重新整理(&R)"), this);
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    open_ = new QPushButton(tr("開啟(&O)"), this);
    open_->setToolTip(tr("再看一次這筆紀錄的設定、數據、每個封包與圖表"));
    connect(open_, &QPushButton::clicked, this, [this] { open_selected(); });
    compare_ = new QPushButton(tr("比較(&C)"), this);
    compare_->setToolTip(tr("選 2 到 4 筆紀錄 (Ctrl+點選) 並排比較"));
    connect(compare_, &QPushButton::clicked, this, [this] { compare_selected(); });
    delete_ = new QPushButton(tr("刪除(&D)"), this);
    connect(delete_, &QPushButton::clicked, this, [this] { delete_selected(); });
    for (QPushButton* b : {refresh, open_, compare_, delete_})
        actions->addWidget(b);
    // the report of the selected runs: one run, or two to four side by side
    report_buttons_ = new QHBoxLayout;
    report_buttons_->setContentsMargins(0, 0, 0, 0);
    pdf_report_ = new QPushButton(tr("PDF 報告(&B)…"), this);
    html_report_ = new QPushButton(tr("HTML 報告(&W)…"), this);
    // The `pdf = pdf` capture copies the structured binding into the lambda, so each button keeps
    // its own format after the loop ends.
    for (auto [button, pdf] : {std::pair{pdf_report_, true}, std::pair{html_report_, false}}) {
        button->setToolTip(tr("選 1 筆紀錄做它的報告,或選 2 到 4 筆做並排比較的報告"));
        connect(button, &QPushButton::clicked, this, [this, pdf = pdf] { report_selected(pdf); });
        report_buttons_->addWidget(button);
    }
    actions->addLayout(report_buttons_);
    root->addLayout(actions);

    // the selected run's label and notes
    auto* texts = new QGridLayout;
    // made in the order Tab goes through them: the label, its button beside it, the notes below
    label_ = new QLineEdit(this);
    label_->setPlaceholderText(tr("例如 天線 A, 3 m, 室內"));
    save_ = new QPushButton(tr("儲存標籤與備註(&S)"), this);
    connect(save_, &QPushButton::clicked, this, [this] { save_label_and_notes(); });
    notes_ = new QPlainTextEdit(this);
    // Tab moves the focus on instead of typing a tab character into the notes.
    notes_->setTabChangesFocus(true);
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 2 + 14);
    texts->addWidget(buddy_label(tr("標籤:"), label_, 'L', this), 0, 0);
    texts->addWidget(label_, 0, 1);
    texts->addWidget(save_, 0, 2);
    texts->addWidget(buddy_label(tr("備註:"), notes_, 'N', this), 1, 0, Qt::AlignTop);
    texts->addWidget(notes_, 1, 1, 1, 2);
    texts->setColumnStretch(1, 1);
    root->addLayout(texts);
    // Sets the buttons and text fields for an empty selection. It reads the table and model and
    // writes to the buttons, label_ and notes_, so it has to stay after all of them are made.
    selection_changed();
}

// Null once the window has been closed and deleted, since the QPointer follows the dialog's
// lifetime.
RunDialog* HistoryTab::run_dialog() const
{
    return run_dialog_;
}

CompareDialog* HistoryTab::compare_dialog() const
{
    return compare_dialog_;
}

void HistoryTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing asks for a list, as reload() sets listed_. Later showings keep the
    // rows, which run_stored() and change() renew in the meantime.
    if (!listed_)
        reload();
}

// Reads widgets, so call it on the UI thread. The two dates go on as typed, without a check here;
// one that the store rejects comes back to reload() as std::invalid_argument and is shown in the
// status line.
history::RunFilter HistoryTab::filter() const
{
    history::RunFilter f;
    f.text = search_->text().trimmed().toStdString();
    f.kind = kind_->currentData().toString().toStdString();
    f.port = port_->text().trimmed().toStdString();
    f.label = label_filter_->text().trimmed().toStdString();
    f.since = since_->text().trimmed().toStdString();
    f.until = until_->text().trimmed().toStdString();
    return f;
}

void HistoryTab::reload()
{
    // A reload asked for directly, by the button or the kind box, already takes in what was just
    // typed, so the waiting timer would only list the same thing again.
    refilter_->stop();
    listed_ = true;
    // Numbers this request. If requests 4 and 5 are both out, generation_ is 5 and show_list()
    // ignores the rows of answer 4.
    const long long generation = ++generation_;
    ++pending_;
    QPointer<HistoryTab> tab(this);
    // filter() is evaluated here, in the capture, because the job runs on the history's thread and
    // must not touch the fields.
    host_.use_history([tab, generation, f = filter()](const history::HistoryAccess& a) {
        std::vector<history::RunListing> runs;
        std::string why = a.open_error;
        try {
            if (a.store)
                runs = a.store->list(f);
        } catch (const LinkLibraryError& e) {
            why = e.system_text();
        } catch (const std::invalid_argument& e) {
            why = e.what();  // a date that is none
        }
        on_ui(tab, [generation, runs = std::move(runs), why](HistoryTab& t) mutable {
            t.show_list(generation, std::move(runs), why);
        });
    });
}

void HistoryTab::run_stored()
{
    if (listed_)
        reload();
}

void HistoryTab::show_list(long long generation, std::vector<history::RunListing> runs, const std::string& why)
{
    // Counted down before the generation check, because reload() counted up for outdated requests
    // as well; otherwise busy() would stay true after a dropped answer.
    --pending_;
    if (generation != generation_)
        return;  // a newer list is on its way
    // Taken before set_runs(), whose model reset clears the selection. Restoring by id keeps the
    // same runs selected when a new one pushes their rows down; ids no longer listed drop out.
    const std::vector<long long> selected = selected_ids();
    model_->set_runs(std::move(runs));
    select_ids(selected);
    if (!why.empty()) {
        status_->setStyleSheet(QStringLiteral("color: #b03020;"));
        status_->setText(tr("無法列出紀錄: %1").arg(QString::fromStdString(why)));
    } else {
        status_->setStyleSheet(QString());
        status_->setText(tr("紀錄: %1 筆").arg(model_->rowCount()));
    }
    // Called directly because a model reset clears the selection without sending selectionChanged.
    // If nothing could be selected again, the buttons would otherwise stay as they were. It also
    // fills the label and notes from the new listing.
    selection_changed();
}

std::vector<long long> HistoryTab::selected_ids() const
{
    std::vector<long long> ids;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows())
        ids.push_back(model_->runs()[static_cast<std::size_t>(i.row())].id);
    // Ascending ids, whatever the order of clicking or of the rows: 9, 4, 7 becomes 4, 7, 9.
    // Comparisons and reports take the runs in this order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Selects from the first column to the last, since selectedRows() in selected_ids() counts only
// rows selected in all columns. An id that is not listed is skipped, and an empty list clears the
// selection. Gathering the rows first makes it one change of selection rather than one per run.
void HistoryTab::select_ids(const std::vector<long long>& ids)
{
    QItemSelection selection;
    for (long long id : ids)
        if (const int row = model_->row_of(id); row >= 0)
            selection.select(model_->index(row, 0), model_->index(row, HistoryTableModel::COLUMNS - 1));
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void HistoryTab::selection_changed()
{
    const std::vector<long long> ids = selected_ids();
    open_->setEnabled(ids.size() == 1);
    compare_->setEnabled(ids.size() >= history::COMPARE_MIN_RUNS && ids.size() <= history::COMPARE_MAX_RUNS);
    delete_->setEnabled(!ids.empty());
    // report_problem() gives an empty text for a number of runs that can be reported.
    // report_selected() asks the same function, so the buttons and the action follow one rule.
    const bool reportable = history::report_problem(ids.size()).empty();
    pdf_report_->setEnabled(reportable);
    html_report_->setEnabled(reportable);
    // the label and notes are the selected run's; with no single run selected there is nothing to save
    const bool one = ids.size() == 1;
    save_->setEnabled(one);
    // -1 stands for none or several selected, or a run that is not listed, and leaves both fields
    // blank.
    const int row = one ? model_->row_of(ids[0]) : -1;
    label_->setText(row >= 0 ? QString::fromStdString(model_->runs()[static_cast<std::size_t>(row)].label) : QString());
    notes_->setPlainText(row >= 0 ? QString::fromStdString(model_->runs()[static_cast<std::size_t>(row)].notes) : QString());
}

void HistoryTab::failed(const QString& what, const std::string& why)
{
    // no reason: the run is not there (any more)
    const QString reason = why.empty() ? tr("紀錄已不在歷史紀錄裡") : QString::fromStdString(why);
    host_.services().error(tr("歷史紀錄"), QStringLiteral("%1: %2").arg(what, reason));
}

// `ids` must not be empty: load_all() reports failure by an empty result, so an empty request
// would be shown as an error. `then` runs on the UI thread and only while the tab exists, which is
// why callers can capture a plain `this`.
void HistoryTab::load_runs(const std::vector<long long>& ids, std::function<void(std::vector<history::RunRecord>)> then)
{
    ++pending_;
    QPointer<HistoryTab> tab(this);
    host_.use_history([tab, ids, then = std::move(then)](const history::HistoryAccess& a) {
        std::string why;
        std::vector<history::RunRecord> runs = load_all(a, ids, why);
        on_ui(tab, [runs = std::move(runs), why, then](HistoryTab& t) mutable {
            --t.pending_;
            if (runs.empty()) {
                t.failed(tr("無法讀取紀錄"), why);
                return;
            }
            then(std::move(runs));
        });
    });
}

void HistoryTab::open_selected()
{
    const std::vector<long long> ids = selected_ids();
    // A double click arrives here without passing the Open button, so its enabled state alone is
    // not enough to guarantee a single run.
    if (ids.size() != 1)
        return;
    load_runs(ids, [this](std::vector<history::RunRecord> runs) {
        // One run window at a time. The old one deletes itself on closing, and run_dialog_ moves
        // to the new one, becoming null when that is closed in turn.
        if (run_dialog_)
            run_dialog_->close();
        run_dialog_ = new RunDialog(this, runs.front());
        run_dialog_->setAttribute(Qt::WA_DeleteOnClose);
        run_dialog_->show();
    });
}

void HistoryTab::compare_selected()
{
    const std::vector<long long> ids = selected_ids();
    // The method is public and can be called while the button is disabled, so the limits are
    // checked again, this time with a message.
    if (ids.size() < history::COMPARE_MIN_RUNS || ids.size() > history::COMPARE_MAX_RUNS) {
        host_.services().information(tr("比較"), tr("請選 2 到 4 筆紀錄 (Ctrl+點選) 再按「比較」"));
        return;
    }
    load_runs(ids, [this](std::vector<history::RunRecord> runs) {
        auto c = history::compare_runs(runs);
        if (!c)
            return;
        if (compare_dialog_)
            compare_dialog_->close();
        compare_dialog_ = new CompareDialog(this, std::move(*c));
        compare_dialog_->setAttribute(Qt::WA_DeleteOnClose);
        compare_dialog_->show();
    });
}

void HistoryTab::report_selected(bool pdf)
{
    // Fixed before the file dialog opens, so the report covers the runs that were selected when it
    // was asked for.
    const std::vector<long long> ids = selected_ids();
    if (const std::string problem = history::report_problem(ids.size()); !problem.empty()) {
        host_.services().information(tr("報告"), QString::fromStdString(problem));
        return;
    }
    QStringList names;
    for (long long id : ids)
        names << QString::number(id);
    const QString suffix = pdf ? QStringLiteral("pdf") : QStringLiteral("html");
    // The suggested name is built from the ids: runs 4 and 7 give the stem "comparison" with "4"
    // and "7", a single run gives "run" with its id.
    const QString path = host_.services().save_file(pdf ? tr("儲存 PDF 報告") : tr("儲存 HTML 報告"),
                                                    pdf ? tr("PDF 文件 (*.pdf)") : tr("HTML 網頁 (*.html)"), suffix,
                                                    export_file_name(ids.size() > 1 ? "comparison" : "run", names, suffix));
    // An empty path means the dialog was cancelled. Nothing has been counted in pending_ yet, so
    // returning here leaves busy() as it was.
    if (path.isEmpty())
        return;
    ++pending_;
    status_->setStyleSheet(QString());
    status_->setText(tr("正在製作報告…"));
    // the runs are read on the history's thread; the report is drawn and written on a thread of
    // Qt's pool (the text's layout wants a thread of Qt's own), while the history goes on storing
    QPointer<HistoryTab> tab(this);
    host_.use_history([tab, ids, pdf, path](const history::HistoryAccess& a) {
        std::string why;
        history::ReportRequest request;
        request.program_version = LORA_VERSION;
        request.runs = load_all(a, ids, why);
        // load_all() gives no reason when a run is simply gone; one is filled in here because this
        // path shows `why` directly instead of going through failed().
        if (request.runs.empty() && why.empty())
            why = tr("紀錄已不在歷史紀錄裡").toStdString();
        QThreadPool::globalInstance()->start([tab, request = std::move(request), why, pdf, path]() mutable {
            bool written = false;
            // With no runs loaded the writing is skipped, `written` stays false, and the reason
            // from loading reaches the user through the same message as a failed write.
            if (!request.runs.empty()) {
                try {
                    pdf ? history::write_report_pdf(request, path.toStdString())
                        : history::write_report_html(request, path.toStdString());
                    written = true;
                } catch (const LinkLibraryError& e) {
                    why = e.system_text();
                } catch (const std::invalid_argument& e) {
                    why = e.what();
                }
            }
            on_ui(tab, [written, why, path](HistoryTab& t) {
                --t.pending_;
                // Replaced only if the progress text is still there. A list that arrived meanwhile
                // has put its own count or error in the status line, and that should stay.
                if (t.status_->text() == tr("正在製作報告…"))
                    t.status_->setText(tr("紀錄: %1 筆").arg(t.model_->rowCount()));
                if (written)
                    t.host_.services().information(tr("完成"), tr("報告已寫入:\n%1").arg(shown_path(path)));
                else
                    t.host_.services().error(tr("報告失敗"),
                                             tr("無法寫入 %1: %2").arg(shown_path(path), QString::fromStdString(why)));
            });
        });
    });
}

// `job` runs on the history's thread, so it must carry its data by value and leave widgets alone.
void HistoryTab::change(const QString& what, std::function<bool(history::HistoryStore&)> job)
{
    ++pending_;
    QPointer<HistoryTab> tab(this);
    host_.use_history([tab, what, job = std::move(job)](const history::HistoryAccess& a) {
        std::string why = a.open_error;
        bool done = false;
        try {
            // Without a store the job is not called, `done` stays false and `why` keeps the reason
            // the store could not be opened.
            done = a.store && job(*a.store);
        } catch (const LinkLibraryError& e) {
            why = e.system_text();
        }
        on_ui(tab, [done, why, what](HistoryTab& t) {
            --t.pending_;
            if (!done)
                t.failed(what, why);
            // Lists again after a failure too, because the job may have changed some runs before
            // it stopped, and a run found missing should leave the table.
            t.reload();
        });
    });
}

void HistoryTab::delete_selected()
{
    const std::vector<long long> ids = selected_ids();
    if (ids.empty())
        return;
    QStringList names;
    for (long long id : ids)
        names << QStringLiteral("#%1").arg(id);
    if (!host_.services().question(tr("刪除紀錄"), tr("要刪除 %1 嗎?刪除後無法復原。").arg(names.join(QStringLiteral(", ")))))
        return;
    // The ids are copied, so the runs removed are those named in the question even if the
    // selection changes before the job runs. The loop ends at the first id not found: with 4, 7, 9
    // and 7 gone, 4 has been removed and 9 is not tried.
    change(tr("無法刪除紀錄"), [ids](history::HistoryStore& store) {
        for (long long id : ids)
            if (!store.remove(id))
                return false;
        return true;
    });
}

void HistoryTab::save_label_and_notes()
{
    const std::vector<long long> ids = selected_ids();
    if (ids.size() != 1)
        return;
    const long long id = ids[0];
    // Both texts are read here, on the UI thread. The label loses blanks at its ends; the notes
    // are kept as typed.
    change(tr("無法儲存標籤與備註"), [id, label = label_->text().trimmed().toStdString(),
                                      notes = notes_->toPlainText().toStdString()](history::HistoryStore& store) {
        // The notes are written only if the label was set, and a false from either call is
        // reported as a failure.
        return store.set_label(id, label) && store.set_notes(id, notes);
    });
}

}  // namespace lora::gui
