// The window keeps every run that ends in the run history, with its settings, ports and packets,
// off its UI thread; a damaged history is set aside and the user told.

#include "gui/compare_dialog.h"
#include "gui/history_tab.h"
#include "gui/history_table_model.h"
#include "gui/live_chart.h"
#include "gui/packet_test_tab.h"
#include "gui/run_dialog.h"
#include "gui/sim_channel_dialog.h"
#include "gui/port_panel.h"
#include "gui/radio_settings.h"
#include "gui_test_util.h"

#include "serial_lib/history/channel_model.h"
#include "serial_lib/history/history_store.h"
#include "serial_lib/history/run_records.h"
#include "serial_lib/sim/builtin_ports.h"
#include "serial_lib/sim/sim_registry.h"
#include "serial_lib/sim/simulator.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

using namespace lora;
using namespace lora::gui;

namespace {

class HistoryWindowTest : public lora::test::WindowTest {
protected:
    void SetUp() override
    {
        // the window opens its history with the first run that ends, where this names it
        saved_ = qgetenv("LORA_HISTORY_DB");
        qputenv("LORA_HISTORY_DB", dir.filePath("history.db").toUtf8());
        WindowTest::SetUp();
        window->set_radio_choice(default_radio_choice());  // the modules' radio, as a first start offers it
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        qputenv("LORA_HISTORY_DB", saved_);
    }

    // a packet test of `count` packets at `interval` ms; the panels are opened on the ports first
    // unless they are open already
    void run_packet_test(const QString& count, const QString& interval = "40", const std::string& tx = BUILTIN_PORT_A,
                         const std::string& rx = BUILTIN_PORT_B)
    {
        if (!window->panel_a->is_open())
            open_panel(window->panel_a, tx, "TX");
        if (!window->panel_b->is_open())
            open_panel(window->panel_b, rx, "RX");
        PacketTestTab* tab = window->packet_test_tab;
        tab->size_combo()->setCurrentText("8");
        tab->count_edit()->setText(count);
        tab->interval_edit()->setText(interval);
        tab->start_button()->click();
        ASSERT_TRUE(lora::test::wait_for([&] { return !tab->running(); }, 20000));
    }

    std::vector<history::RunRecord> stored()
    {
        history::HistoryLocation where;
        where.path = dir.filePath("history.db").toStdString();
        history::OpenNotice notice;
        auto store = history::HistoryStore::open(where, &notice);
        std::vector<history::RunRecord> runs;
        for (const history::RunListing& r : store->list({}))
            runs.push_back(*store->load(r.id));
        return runs;
    }

    // the 歷史紀錄 tab, shown (it lists the history when first shown)
    HistoryTab* show_history_tab()
    {
        window->show();
        HistoryTab* tab = window->history_tab;
        window->notebook->setCurrentIndex(window->notebook->count() - 1);
        EXPECT_EQ(window->notebook->tabText(window->notebook->count() - 1), "歷史紀錄");
        EXPECT_TRUE(lora::test::wait_for([&] { return !tab->busy(); }, 20000));
        return tab;
    }

    // the tab's list once what it asked has come back
    static int listed(HistoryTab* tab)
    {
        EXPECT_TRUE(lora::test::wait_for([&] { return !tab->busy(); }, 20000));
        return tab->model()->rowCount();
    }

    static QString cell(HistoryTab* tab, int row, int column)
    {
        return tab->model()->index(row, column).data().toString();
    }

    // the rows of a field table whose first columns name the field
    static int row_named(QTableWidget* table, int column, const QString& name)
    {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, column)->text() == name)
                return r;
        return -1;
    }

    QTemporaryDir dir;
    QByteArray saved_;
};

TEST_F(HistoryWindowTest, APacketTestThatEndsIsKeptWithItsSettingsPortsAndPackets)
{
    run_packet_test("12");
    window.reset();  // the window goes: what it handed to the history is stored before it does
    const auto runs = stored();
    ASSERT_EQ(runs.size(), 1u);
    const history::RunRecord& r = runs[0];
    EXPECT_EQ(r.kind, history::KIND_PACKET_TEST);
    EXPECT_EQ(r.outcome, "finished");
    EXPECT_EQ(r.baud, 115200);
    ASSERT_EQ(r.ports.size(), 2u);
    EXPECT_EQ(r.ports[0].role, "tx");
    EXPECT_EQ(r.ports[0].name, BUILTIN_PORT_A);
    EXPECT_EQ(r.ports[1].name, BUILTIN_PORT_B);
    EXPECT_FALSE(r.machine.empty());
    EXPECT_FALSE(r.program_version.empty());
    EXPECT_EQ(r.summary, "送出 12  |  收到正確 12  |  CRC/內容錯誤 0  |  推估遺失 0  |  成功率 100.0%");
    const history::Texts expected_settings = {{"size", "8"}, {"count", "12"}, {"interval_ms", "40"}};
    for (const auto& setting : expected_settings)
        EXPECT_NE(std::find(r.settings.begin(), r.settings.end(), setting), r.settings.end()) << setting.first;
    ASSERT_EQ(r.packets.size(), 12u);
    for (std::size_t n = 0; n < r.packets.size(); ++n) {
        EXPECT_EQ(r.packets[n].fate, "good");
        EXPECT_EQ(r.packets[n].number, static_cast<long long>(n));
        EXPECT_TRUE(r.packets[n].delay_ms && *r.packets[n].delay_ms > 0.0);
    }
    EXPECT_GT(r.duration_s, 0.0);
    // the run's interval reports, which add up to the run
    ASSERT_FALSE(r.intervals.empty());
    const history::Figures& last = r.intervals.back();
    const auto figure = [&last](const char* name) {
        const auto at = std::find_if(last.begin(), last.end(), [name](const auto& f) { return f.first == name; });
        return at == last.end() ? -1.0 : at->second;
    };
    EXPECT_EQ(figure("sent_total"), 12.0);
    EXPECT_EQ(figure("good_total"), 12.0);
}

TEST_F(HistoryWindowTest, ARunOnAReplayingSimulatorIsKeptAsAReplayOfTheRunItReplayed)
{
    if (!pty_simulator_available())
        GTEST_SKIP() << "no pseudo-terminals here";
    ChannelTrace trace;
    trace.source = "紀錄 3 (2026-12-19 06:40, packet_test, walk)";
    trace.interval_s = 0.04;
    trace.packets.resize(12);
    trace.packets[4].fate = TraceFate::lost;
    trace.packets[7].fate = TraceFate::lost;
    LoraSimConfig config;
    config.radio.bw_khz = 250;
    config.replay = std::make_shared<const ChannelTrace>(trace);
    const auto sim = make_pty_simulator(config);
    std::atomic<bool> stop{false};
    std::thread runner([&] { sim->run(stop); });
    ASSERT_NO_THROW(publish_sim_ports({{sim->port_a(), {}, "A", trace.source}, {sim->port_b(), {}, "B", trace.source}}));
    run_packet_test("12", "40", sim->port_a(), sim->port_b());
    window.reset();
    unpublish_sim_ports();
    stop = true;
    runner.join();
    const auto runs = stored();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].label, "重播" + trace.source);
    const std::pair<std::string, std::string> replay_of{"replay_of", trace.source};
    EXPECT_NE(std::find(runs[0].settings.begin(), runs[0].settings.end(), replay_of), runs[0].settings.end());
    std::set<long long> lost;
    for (const history::PacketRecord& p : runs[0].packets)
        if (p.fate == "lost")
            lost.insert(p.number);
    EXPECT_EQ(lost, (std::set<long long>{4, 7}));
}

// The built-in pair's channel, chosen beside the pair: a stored lossy run (listed newest first)
// replayed at its settings loses the same packet numbers and is kept as a replay of it; a channel
// model file loses packets of its own
TEST_F(HistoryWindowTest, TheBuiltInPairReplaysAStoredRunOrRunsOnAChannelModel)
{
#if defined(__SANITIZE_THREAD__)
    // the channel dialog is shown, and a shown window is painted partly on Qt's thread pool, whose
    // locks ThreadSanitizer cannot see (Qt is not built with it); the history's thread words its
    // notices through Qt's translators at the same time, behind a lock of Qt's own
    GTEST_SKIP() << "painting under ThreadSanitizer: Qt's thread pool is not instrumented";
#endif
    struct BackToNormal {
        ~BackToNormal() { reset_builtin_channel(); }  // the pair is the program's, not this test's
    } back_to_normal;
    const std::set<long long> walk_lost{4, 5, 6, 17};
    const auto stored_run = [](const char* label, const char* started_at, const std::set<long long>& lost) {
        history::RunRecord run;
        run.kind = history::KIND_PACKET_TEST;
        run.started_at = started_at;
        run.label = label;
        run.outcome = "finished";
        run.radio = history::radio_texts(tool_default_radio());
        run.settings = {{"size", "8"}, {"count", "30"}, {"interval_ms", "40"}};
        for (long long n = 0; n < 30; ++n) {
            const bool gone = lost.count(n) > 0;
            run.packets.push_back({n, std::nullopt, gone ? "lost" : "good",
                                   gone ? std::nullopt : std::optional<double>(12.0), std::nullopt});
        }
        return run;
    };
    {
        history::HistoryLocation where;
        where.path = dir.filePath("history.db").toStdString();
        history::OpenNotice notice;
        auto store = history::HistoryStore::open(where, &notice);
        ASSERT_GT(store->save(stored_run("walk", "2026-12-18T09:30:00.000Z", walk_lost)), 0);
        ASSERT_GT(store->save(stored_run("yard", "2026-12-17T09:30:00.000Z", {})), 0);
    }
    PortPanel* panel = window->panel_a;
    // the dialog, from the button beside the pair, once it has listed the history
    const auto choose = [&](const std::function<void(SimChannelDialog&)>& pick) {
        panel->port_combo()->setCurrentText(QString::fromStdString(BUILTIN_PORT_A));
        ASSERT_TRUE(panel->channel_button()->isVisibleTo(panel));
        panel->channel_button()->click();
        QPointer<SimChannelDialog> dialog;
        ASSERT_TRUE(lora::test::wait_for([&] {
            dialog = window->findChild<SimChannelDialog*>();
            return dialog && !dialog->busy();
        }, 20000));
        pick(*dialog);
        dialog->accept();
        ASSERT_TRUE(lora::test::wait_for([&] { return !dialog || !dialog->isVisible(); }, 20000))
            << dialog->status_label()->text().toStdString();
    };

    choose([](SimChannelDialog& d) {
        ASSERT_EQ(d.run_list()->count(), 2);
        EXPECT_TRUE(d.run_list()->item(0)->text().contains("walk")) << d.run_list()->item(0)->text().toStdString();
        EXPECT_TRUE(d.run_list()->item(0)->text().contains("2026-12-18 09:30"));
        EXPECT_TRUE(d.run_list()->item(1)->text().contains("yard"));
        d.replay_button()->setChecked(true);
        d.run_list()->setCurrentRow(0);
    });
    EXPECT_TRUE(panel->description_label()->text().startsWith("重播")) << panel->description_label()->text().toStdString();
    run_packet_test("30", "40");
    window->panel_a->close();
    window->panel_b->close();

    // a model that loses five packets at 30 ms every 0.75 s, for the pair's next opening
    lora::BurstModel model;
    model.interval_s = 0.03;
    model.good = {0.0, 0.6};
    model.bad = lora::ChannelState{1.0, 0.15};
    const QString model_path = dir.filePath("channel.json");
    std::ofstream(model_path.toStdString(), std::ios::binary) << history::channel_model_to_json(model);
    ui->file_answers.push_back(model_path);
    choose([](SimChannelDialog& d) {
        EXPECT_TRUE(d.replay_button()->isChecked());  // as the pair is now
        d.browse_button()->click();
        EXPECT_TRUE(d.model_button()->isChecked());
    });
    EXPECT_EQ(panel->description_label()->text(), "通道模型 channel.json");
    run_packet_test("100", "30");

    window.reset();
    const auto runs = stored();
    ASSERT_EQ(runs.size(), 4u);
    const history::RunRecord& replay = runs[1];  // newest first: the replay, then the model's run
    EXPECT_EQ(replay.label, "重播紀錄 1 (2026-12-18 09:30, 封包測試, walk)");
    const std::pair<std::string, std::string> replay_of{"replay_of", "紀錄 1 (2026-12-18 09:30, 封包測試, walk)"};
    EXPECT_NE(std::find(replay.settings.begin(), replay.settings.end(), replay_of), replay.settings.end());
    const auto lost_in = [](const history::RunRecord& run) {
        std::set<long long> lost;
        for (const history::PacketRecord& p : run.packets)
            if (p.fate == "lost")
                lost.insert(p.number);
        return lost;
    };
    EXPECT_EQ(lost_in(replay), walk_lost);
    const history::RunRecord& modelled = runs[0];
    EXPECT_TRUE(modelled.label.empty()) << modelled.label;
    const std::size_t lost = lost_in(modelled).size();
    EXPECT_GT(lost, 5u);
    EXPECT_LT(lost, 60u);
}

TEST_F(HistoryWindowTest, ADamagedHistoryIsSetAsideAndTheUserTold)
{
    QFile junk(dir.filePath("history.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'j'));
    junk.close();
    run_packet_test("3");
    ASSERT_TRUE(lora::test::wait_for([&] { return !ui->messages.empty(); }, 20000));
    EXPECT_EQ(ui->messages[0].title, "歷史紀錄");
    EXPECT_TRUE(ui->messages[0].text.contains("history.db.damaged-")) << ui->messages[0].text.toStdString();
    window.reset();
    EXPECT_EQ(QDir(dir.path()).entryList({"history.db.damaged-*"}).size(), 1);
    EXPECT_EQ(stored().size(), 1u);  // the run went into the new history
}

TEST_F(HistoryWindowTest, ARunMadeThroughTheSimulatorAppearsInTheTabWithItsSettingsAndOpensAgain)
{
#if defined(__SANITIZE_THREAD__)
    // the tab is shown, and a shown window is painted partly on Qt's thread pool, whose locks
    // ThreadSanitizer cannot see (Qt is not built with it)
    GTEST_SKIP() << "painting under ThreadSanitizer: Qt's thread pool is not instrumented";
#endif
    HistoryTab* tab = show_history_tab();
    EXPECT_EQ(tab->model()->rowCount(), 0);
    run_packet_test("12");
    // stored while the tab is shown, the run appears in it
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->model()->rowCount() == 1; }, 20000));
    EXPECT_EQ(cell(tab, 0, HistoryTableModel::KIND), "封包測試");
    EXPECT_EQ(cell(tab, 0, HistoryTableModel::PORTS),
              QString("%1 → %2").arg(QString::fromUtf8(BUILTIN_PORT_A), QString::fromUtf8(BUILTIN_PORT_B)));
    {
        // read in English, the same run names the pair as the English window lists it
        ASSERT_NO_THROW(install_ui_language(*qApp, UiLanguage::english));
        const QString english = cell(tab, 0, HistoryTableModel::PORTS);
        install_ui_language(*qApp, UiLanguage::traditional_chinese);
        EXPECT_EQ(english, QString("%1 → %2").arg(BUILTIN_PORT_A_ENGLISH, BUILTIN_PORT_B_ENGLISH));
    }
    EXPECT_TRUE(cell(tab, 0, HistoryTableModel::RADIO).contains("sf 7")) << cell(tab, 0, HistoryTableModel::RADIO).toStdString();
    EXPECT_EQ(cell(tab, 0, HistoryTableModel::OUTCOME), "完成");
    EXPECT_TRUE(cell(tab, 0, HistoryTableModel::FIGURES).contains("收到正確 12"));

    // labelled and annotated, then found by the filters
    tab->table()->selectRow(0);
    ASSERT_TRUE(tab->save_button()->isEnabled());
    tab->label_edit()->setText("天線 A, 3 m, 室內");
    tab->notes_edit()->setPlainText("x'); DROP TABLE runs; --");
    tab->save_button()->click();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->busy() && cell(tab, 0, HistoryTableModel::LABEL) == "天線 A, 3 m, 室內"; }, 20000));
    struct Filter {
        QLineEdit* edit;
        QString text;
        int rows;
    };
    for (const Filter& f : std::vector<Filter>{{tab->label_filter_edit(), "天線", 1},
                                               {tab->label_filter_edit(), "天線 B", 0},
                                               {tab->search_edit(), "drop table", 1},
                                               {tab->port_edit(), QString::fromUtf8(BUILTIN_PORT_B), 1},
                                               {tab->port_edit(), "COM99", 0},
                                               {tab->since_edit(), "2999-01-01", 0},
                                               {tab->until_edit(), "2999-01-01", 1}}) {
        SCOPED_TRACE(f.text.toStdString());
        f.edit->setText(f.text);
        tab->reload();
        EXPECT_EQ(listed(tab), f.rows);
        f.edit->clear();
    }
    tab->kind_combo()->setCurrentIndex(tab->kind_combo()->findData("file_transfer"));
    EXPECT_EQ(listed(tab), 0);
    tab->kind_combo()->setCurrentIndex(tab->kind_combo()->findData("packet_test"));
    EXPECT_EQ(listed(tab), 1);
    // a date that is none is said, and lists nothing
    tab->since_edit()->setText("yesterday");
    tab->reload();
    EXPECT_EQ(listed(tab), 0);
    EXPECT_FALSE(tab->status_label()->text().isEmpty());
    EXPECT_TRUE(tab->status_label()->text().contains("yesterday")) << tab->status_label()->text().toStdString();
    tab->since_edit()->clear();
    tab->reload();
    ASSERT_EQ(listed(tab), 1);

    // opened: its settings and figures, every packet, its charts as they were
    tab->table()->selectRow(0);
    ASSERT_TRUE(tab->open_button()->isEnabled());
    tab->open_button()->click();
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->run_dialog() != nullptr; }, 20000));
    RunDialog* shown = tab->run_dialog();
    QTableWidget* figures = shown->figures_table();
    const int interval = row_named(figures, 1, "interval_ms");
    ASSERT_GE(interval, 0);
    EXPECT_EQ(figures->item(interval, 2)->text(), "40");
    const int label = row_named(figures, 1, "label");
    ASSERT_GE(label, 0);
    EXPECT_EQ(figures->item(label, 2)->text(), "天線 A, 3 m, 室內");
    EXPECT_GE(row_named(figures, 1, "success_rate"), 0);
    EXPECT_EQ(shown->packets_view()->model()->rowCount(), 12);
    // the fate in the window's words, as the Debug Log says it, not the stored key
    EXPECT_EQ(shown->packets_view()->model()->index(11, 2).data().toString(), QString::fromUtf8("正確"));
    ASSERT_NE(shown->live_chart(), nullptr);
    EXPECT_GT(shown->live_chart()->delay_points(), 0);
    EXPECT_GT(shown->live_chart()->rate_points(), 0);  // its interval reports
    EXPECT_EQ(shown->chart_count(), 2);  // the live chart and the delays' distribution
}

TEST_F(HistoryWindowTest, TwoRunsAreComparedSideBySideWithTheirDifferencesMarked)
{
#if defined(__SANITIZE_THREAD__)
    // the tab is shown, and a shown window is painted partly on Qt's thread pool, whose locks
    // ThreadSanitizer cannot see (Qt is not built with it)
    GTEST_SKIP() << "painting under ThreadSanitizer: Qt's thread pool is not instrumented";
#endif
    HistoryTab* tab = show_history_tab();
    run_packet_test("12", "40");
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->model()->rowCount() == 1; }, 20000));
    run_packet_test("12", "30");
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->model()->rowCount() == 2; }, 20000));
    tab->table()->selectRow(0);
    EXPECT_FALSE(tab->compare_button()->isEnabled());  // one run is no comparison
    tab->table()->selectAll();
    ASSERT_TRUE(tab->compare_button()->isEnabled());
    EXPECT_FALSE(tab->open_button()->isEnabled());
    tab->compare_button()->click();
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->compare_dialog() != nullptr; }, 20000));
    CompareDialog* c = tab->compare_dialog();
    ASSERT_EQ(c->comparison().ids.size(), 2u);
    EXPECT_LT(c->comparison().ids[0], c->comparison().ids[1]);  // the older run first
    QTableWidget* table = c->table();
    EXPECT_EQ(table->columnCount(), 3);
    const int differs = row_named(table, 0, "≠ settings.interval_ms");
    ASSERT_GE(differs, 0);
    EXPECT_EQ(table->item(differs, 1)->text(), "40");
    EXPECT_EQ(table->item(differs, 2)->text(), "30");
    EXPECT_TRUE(table->item(differs, 1)->font().bold());
    const int same = row_named(table, 0, "settings.size");
    ASSERT_GE(same, 0);
    EXPECT_FALSE(table->item(same, 1)->font().bold());
    EXPECT_GE(row_named(table, 0, "radio.sf"), 0);
    // the delays and the success rate overlaid; no RSSI and no sweep in these runs, said so
    EXPECT_EQ(c->chart_count(), 2);
    EXPECT_EQ(c->pages()->count(), 5);
    EXPECT_NE(qobject_cast<QLabel*>(c->pages()->widget(3)), nullptr);
}

TEST_F(HistoryWindowTest, AReportOfARunOrOfAComparisonIsWrittenWhereTheUserSaysOrWhyNotIsSaid)
{
#if defined(__SANITIZE_THREAD__)
    // the tab is shown, and a shown window is painted partly on Qt's thread pool, whose locks
    // ThreadSanitizer cannot see (Qt is not built with it)
    GTEST_SKIP() << "painting under ThreadSanitizer: Qt's thread pool is not instrumented";
#endif
    HistoryTab* tab = show_history_tab();
    run_packet_test("6", "40");
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->model()->rowCount() == 1; }, 20000));
    run_packet_test("6", "30");
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->model()->rowCount() == 2; }, 20000));
    tab->table()->selectRow(1);  // the older run
    tab->label_edit()->setText("天線 A, 3 m, 室內");
    tab->save_button()->click();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->busy() && cell(tab, 1, HistoryTableModel::LABEL) == "天線 A, 3 m, 室內"; }, 20000));
    const long long older = tab->model()->runs()[1].id, newer = tab->model()->runs()[0].id;

    // the report's text: the PDF's as pdftotext reads it where it is here, the HTML page's
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    const auto text_of = [&](const QString& path, bool pdf) {
        if (!pdf) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
        QProcess p;
        p.start(pdftotext, {path, "-"});
        return p.waitForFinished(60000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
    };
    struct Report {
        std::vector<int> rows;  // selected
        bool pdf;
        QString name;
        QStringList says;  // what the report's text holds
    };
    const QString one = QStringLiteral("#%1").arg(older), two = QStringLiteral("#%1").arg(newer);
    for (const Report& r : std::vector<Report>{{{1}, true, "run.pdf", {one, "天線 A, 3 m, 室內", "測試報告"}},
                                               {{1}, false, "run.html", {one, "天線 A, 3 m, 室內", "測試報告"}},
                                               {{0, 1}, true, "compare.pdf", {one, two, "天線 A, 3 m, 室內", "≠"}}}) {
        SCOPED_TRACE(r.name.toStdString());
        tab->table()->clearSelection();
        EXPECT_FALSE(tab->pdf_report_button()->isEnabled());  // a report of no run
        for (int row : r.rows)
            tab->table()->selectionModel()->select(tab->model()->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QPushButton* button = r.pdf ? tab->pdf_report_button() : tab->html_report_button();
        ASSERT_TRUE(button->isEnabled());
        const QString path = dir.filePath(r.name);
        ui->file_answers.push_back(path);
        button->click();
        ASSERT_TRUE(lora::test::wait_for([&] { return !tab->busy(); }, 60000));
        ASSERT_EQ(ui->messages.back().kind, "information") << ui->messages.back().text.toStdString();
        EXPECT_TRUE(ui->messages.back().text.contains(QDir::toNativeSeparators(path)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(5), r.pdf ? QByteArray("%PDF-") : QByteArray("<!DOC"));
        if (r.pdf && pdftotext.isEmpty())
            continue;  // the PDF's text is the HTML page's, checked above
        const QString text = text_of(path, r.pdf);
        for (const QString& s : r.says)
            EXPECT_TRUE(text.contains(s)) << s.toStdString() << " not in:\n" << text.left(2000).toStdString();
    }

    // a folder that is not there: nothing written, and the user is told why
    tab->table()->selectRow(0);
    const QString nowhere = dir.filePath("no-such-folder/run.pdf");
    ui->file_answers.push_back(nowhere);
    tab->pdf_report_button()->click();
    ASSERT_TRUE(lora::test::wait_for([&] { return !tab->busy(); }, 60000));
    EXPECT_EQ(ui->messages.back().kind, "error");
    EXPECT_TRUE(ui->messages.back().text.contains(QDir::toNativeSeparators(nowhere))) << ui->messages.back().text.toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));
    // a dialog cancelled makes nothing and says nothing
    const std::size_t said = ui->messages.size();
    tab->pdf_report_button()->click();
    EXPECT_FALSE(tab->busy());
    EXPECT_EQ(ui->messages.size(), said);
}

TEST_F(HistoryWindowTest, ARunIsDeletedOnlyOnceTheUserSaysSo)
{
#if defined(__SANITIZE_THREAD__)
    // the tab is shown, and a shown window is painted partly on Qt's thread pool, whose locks
    // ThreadSanitizer cannot see (Qt is not built with it)
    GTEST_SKIP() << "painting under ThreadSanitizer: Qt's thread pool is not instrumented";
#endif
    HistoryTab* tab = show_history_tab();
    run_packet_test("3");
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->model()->rowCount() == 1; }, 20000));
    for (bool yes : {false, true}) {
        ui->question_answers.push_back(yes);
        tab->table()->selectRow(0);
        tab->delete_button()->click();
        EXPECT_EQ(ui->messages.back().kind, "question");
        EXPECT_EQ(listed(tab), yes ? 0 : 1);
    }
    window.reset();
    EXPECT_TRUE(stored().empty());
}

}  // namespace
