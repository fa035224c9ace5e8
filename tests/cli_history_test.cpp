// The command line's history: runs stored as they end, and every verb of `history`, on a real
// SQLite file and on a PostgreSQL server the test starts.

#include "pg_server.h"
#include "test_platform.h"

#include "serial_lib/history/channel_model.h"
#include "serial_lib/history/run_file.h"
#include "serial_lib/sim/builtin_ports.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Drives the command-line program as a child process and judges it from outside: by exit code, by
// its output on both streams, and by the files it leaves. Each child is told through its
// environment which history to use, so successive calls within a test share state only through
// that database. Launching and collecting are separate steps, which lets one test overlap two
// processes; the others use the helper that joins them. Tests first store runs, then learn their
// ids from the JSON listing, newest first, and pass those ids to the verb under test. A fresh
// temporary folder per test keeps the SQLite histories apart.
struct Result {
    int code = -1;
    QString out, err;
};

// The language is pinned because the tests match English text whatever the machine's locale. The
// variables are set in a copy of the system environment, so the test process itself is unchanged.
// The history is a file path in most tests and a server URL in the PostgreSQL one.
QProcessEnvironment environment_for(const QString& history)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LORA_UI_LANG", "en");
    env.insert("LORA_HISTORY_DB", history);
    return env;
}

// Returns without waiting for the child, so the caller must keep the process object alive and pass
// it to finish(). The environment has to be set before the launch, as a running child no longer
// picks it up.
void start(QProcess& p, const QString& history, const QStringList& args)
{
    p.setProcessEnvironment(environment_for(history));
    p.start(LORA_CLI_PATH, args);
}

// The output is read only after the wait, when both streams are complete. A crashed child becomes
// -1, which differs from every code the tests expect (0, 1 and 2), so a crash cannot pass for an
// expected refusal.
Result finish(QProcess& p)
{
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

Result cli(const QString& history, const QStringList& args)
{
    QProcess p;
    start(p, history, args);
    return finish(p);
}

// Uses EXPECT rather than ASSERT because a fatal assertion cannot stand in a function that returns
// a value. If the output is not JSON the result is an empty array, so callers assert the size
// before they index into it. The filter words go after the verb just as a user would type them.
QJsonArray listed(const QString& history, const QStringList& filter = {})
{
    const Result r = cli(history, QStringList{"history", "list", "--json"} + filter);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8());
    EXPECT_TRUE(doc.isObject()) << r.out.toStdString();
    return doc.object()["runs"].toArray();
}

// Decoded explicitly from UTF-8, since the names hold Chinese text that must survive both as a
// process argument and in the comparison with the listed tx_port.
const QString PORT_A = QString::fromUtf8(lora::BUILTIN_PORT_A);
const QString PORT_B = QString::fromUtf8(lora::BUILTIN_PORT_B);

// One database goes through the whole life of a run: stored, listed, shown, exported, imported,
// edited, deleted. The steps build on each other, and the expected number of runs goes 2, then 3
// after the import, then 2 again after the delete, so a step added in between must keep those
// counts right.
TEST(CliHistory, RunsAreKeptAsTheyEndAndEveryVerbWorksOnThem)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("history.db");
    // The label mixes Chinese with commas, and the note holds a quote and an SQL statement. Both
    // are compared literally further down, which shows they are stored as plain data; the later
    // listings would fail if the statement had been run.
    Result r = cli(db, {"packet-test", "--tx", PORT_A, "--rx", PORT_B, "--count", "12", "--interval", "40", "--report-every",
                        "0.2", "--label", "天線 A, 3 m, 室內", "--note", "x'); DROP TABLE runs; --"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("history")) << r.err.toStdString();
    QFile file(dir.filePath("small.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300, 'x'));
    // Closing writes out what is still buffered; the child process would otherwise read a short
    // file.
    file.close();
    r = cli(db, {"send-file", file.fileName(), "--tx", PORT_A, "--rx", PORT_B, "--interval", "40", "--save-dir",
                 dir.filePath("received"), "--label", "file"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    r = cli(db, {"packet-test", "--tx", PORT_A, "--rx", PORT_B, "--count", "3", "--no-history"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    QJsonArray runs = listed(db);
    ASSERT_EQ(runs.size(), 2);  // newest first; the --no-history run is not there
    EXPECT_EQ(runs[0].toObject()["kind"].toString(), "file_transfer");
    EXPECT_EQ(runs[0].toObject()["label"].toString(), "file");
    // the transfer keeps a record per slice: 300 bytes in slices of 32, each received
    r = cli(db, {"history", "show", QString::number(runs[0].toObject()["id"].toInteger()), "--json"});
    // A packet is a JSON array, read by position: element 1 is its number and element 2 its fate.
    // For 300 bytes, nine full slices make 288 and the tenth carries the last 12. Slices are
    // numbered from 1, hence i + 1 in the loop.
    const QJsonArray slices = QJsonDocument::fromJson(r.out.toUtf8()).object()["run"].toObject()["packets"].toArray();
    ASSERT_EQ(slices.size(), 10) << r.out.toStdString();
    for (qsizetype i = 0; i < slices.size(); ++i) {
        EXPECT_EQ(slices[i].toArray()[1].toInteger(), i + 1) << r.out.toStdString();
        EXPECT_EQ(slices[i].toArray()[2].toString(), "received") << r.out.toStdString();
    }
    const QJsonObject test = runs[1].toObject();
    EXPECT_EQ(test["kind"].toString(), "packet_test");
    EXPECT_EQ(test["label"].toString(), QString::fromUtf8("天線 A, 3 m, 室內"));
    EXPECT_EQ(test["notes"].toString(), "x'); DROP TABLE runs; --");
    EXPECT_EQ(test["outcome"].toString(), "finished");
    EXPECT_EQ(test["tx_port"].toString(), PORT_A);
    EXPECT_EQ(test["packets"].toInt(), 12);
    // Taken before anything is imported, so it keeps naming the original run when the order of the
    // listing changes later.
    const QString test_id = QString::number(test["id"].toInteger());
    EXPECT_EQ(listed(db, {"--kind", "file_transfer"}).size(), 1);
    EXPECT_EQ(listed(db, {"--label", "天線"}).size(), 1);
    // The stored note says DROP TABLE in capitals, so this match also shows that the search
    // ignores case.
    EXPECT_EQ(listed(db, {"--search", "drop table"}).size(), 1);
    // listed() also checks for exit code 0, so a filter that matches nothing is an empty list and
    // not an error.
    EXPECT_EQ(listed(db, {"--since", "2999-01-01"}).size(), 0);

    r = cli(db, {"history", "show", test_id, "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject shown = QJsonDocument::fromJson(r.out.toUtf8()).object()["run"].toObject();
    EXPECT_EQ(shown["packets"].toArray().size(), 12);
    for (const QJsonValue& p : shown["packets"].toArray())
        EXPECT_EQ(p.toArray()[2].toString(), "good") << r.out.toStdString();
    // Twelve packets 40 ms apart take 11 × 40 = 440 ms to send, which is longer than one 0.2 s
    // report period, so at least one interval must have been stored. The exact number depends on
    // timing and is left open.
    EXPECT_GE(shown["intervals"].toArray().size(), 1);
    EXPECT_EQ(shown["ports"].toArray().size(), 2);
    r = cli(db, {"history", "show", test_id});
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("天線 A, 3 m, 室內"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("success_rate")) << r.out.toStdString();

    const QString exported = dir.filePath("run.json");
    r = cli(db, {"history", "export", test_id, exported});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = cli(db, {"history", "import", exported});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    runs = listed(db);
    // Importing a run that is already in the history adds a third one beside it; it neither
    // replaces the original nor is dropped as a duplicate.
    ASSERT_EQ(runs.size(), 3);
    // Only an imported run has an origin, which is how it is told from the run it was copied from.
    // If none has one, the object stays empty and the next check fails.
    QJsonObject imported;
    for (const QJsonValue& v : runs)
        if (!v.toObject()["origin"].toString().isEmpty())
            imported = v.toObject();
    EXPECT_TRUE(imported["origin"].toString().contains("run.json")) << imported["origin"].toString().toStdString();
    const QString imported_id = QString::number(imported["id"].toInteger());

    EXPECT_EQ(cli(db, {"history", "label", imported_id, "天線 B"}).code, 0);
    EXPECT_EQ(cli(db, {"history", "note", imported_id, "on the roof"}).code, 0);
    // The original run's label begins with the same word but ends in A, so exactly one match
    // proves that only the imported copy was relabelled.
    runs = listed(db, {"--label", "天線 B"});
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].toObject()["notes"].toString(), "on the roof");

    // a truncated file is refused with the reason, and nothing is stored
    QFile whole(exported);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray text = whole.readAll();
    whole.close();
    QFile cut(dir.filePath("cut.json"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Half of the text leaves the outer JSON object unclosed, so the file cannot parse however the
    // export is laid out.
    cut.write(text.left(text.size() / 2));
    cut.close();
    r = cli(db, {"history", "import", exported, cut.fileName()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("cut.json") && r.err.contains("not JSON")) << r.err.toStdString();
    EXPECT_EQ(listed(db).size(), 3);  // not even the good file before it

    EXPECT_EQ(cli(db, {"history", "delete", imported_id}).code, 0);
    // Deleting the same id again must fail with 1, so a mistyped or outdated id is reported and
    // not taken for a success.
    r = cli(db, {"history", "delete", imported_id});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(listed(db).size(), 2);

    struct Wrong {
        QStringList args;
        int code;
    };
    // Code 2 stands for a command line that is wrong in itself: no verb, an unknown verb or kind,
    // an id that is no number, an export without its file. Code 1 stands for a request that was
    // understood but failed, such as an id that is not stored; an unreadable date is in this group
    // too.
    for (const Wrong& w : std::vector<Wrong>{{{"history"}, 2},
                                             {{"history", "frobnicate"}, 2},
                                             {{"history", "show", "abc"}, 2},
                                             {{"history", "show", "999"}, 1},
                                             {{"history", "list", "--kind", "party"}, 2},
                                             {{"history", "list", "--since", "yesterday"}, 1},
                                             {{"history", "export", test_id}, 2}}) {
        r = cli(db, w.args);
        EXPECT_EQ(r.code, w.code) << w.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << w.args.join(' ').toStdString();
    }
}

// A file that cannot be opened gives empty bytes, so a report that was never written shows up as
// failed content checks in the caller.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A report of one run and a comparison of two, as HTML and as PDF, in both languages: the
// settings, the radio, the ports, the verdict, the figures and the charts, the date and the
// program's version; a setting the runs differ in is marked.
TEST(CliHistory, ARunOrAComparisonIsReportedAsHtmlAndPdf)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("history.db");
    // The two runs differ in interval and label while the rest of the command is the same, which
    // gives the comparison report a difference to mark.
    for (const char* interval : {"40", "60"}) {
        const Result r = cli(db, {"packet-test", "--tx", PORT_A, "--rx", PORT_B, "--count", "20", "--interval", interval,
                                  "--label", QString("antenna ") + interval});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    const QJsonArray runs = listed(db);
    ASSERT_EQ(runs.size(), 2);
    // The listing is newest first, so the 40 ms run, made first, is at index 1.
    const QString older = QString::number(runs[1].toObject()["id"].toInteger());
    const QString newer = QString::number(runs[0].toObject()["id"].toInteger());

    struct Case {
        const char* name;
        QStringList runs, language;
        const char* title;
        std::vector<const char*> shown;  // in the HTML page
        bool marked;                     // a difference is marked
        const char* port;                // the built-in pair's A in the report's language
    };
    // A single run has nothing to differ from, so its page must carry no mark, while both
    // comparisons must. The last row asks for the same comparison as the second, in the other
    // language.
    const Case cases[] = {
        {"one run", {older}, {}, "LoRa UART test report", {"antenna 40", "SF", "Interval (ms)", "Delay distribution (CDF)"}, false, lora::BUILTIN_PORT_A_ENGLISH},
        {"a comparison", {older, newer}, {}, "LoRa UART comparison report", {"antenna 40", "antenna 60", "Success rate (%)"}, true, lora::BUILTIN_PORT_A_ENGLISH},
        {"in Chinese", {older, newer}, {"--lang", "zh_TW"}, "比較報告", {"間隔 (ms)", "延遲分布 (CDF)", "連接埠"}, true, lora::BUILTIN_PORT_A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = dir.filePath(QString("%1.html").arg(c.name));
        const QString pdf = dir.filePath(QString("%1.pdf").arg(c.name));
        // The language option stands before the verb and has to win over the English set in the
        // environment, or the Chinese case would get an English page.
        const Result r = cli(db, c.language + QStringList{"history", "report"} + c.runs + QStringList{"--html", html, "--pdf", pdf});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QString page = QString::fromUtf8(read_all(html));
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.title))) << page.left(400).toStdString();
        for (const char* text : c.shown)
            EXPECT_TRUE(page.contains(QString::fromUtf8(text))) << text;
        // the runs named the pair as the Chinese window does; each report names it in its own language
        const QString port = QString::fromUtf8(c.port);
        EXPECT_TRUE(page.contains(port)) << port.toStdString();
        // Of the two spellings of the port, the one that is not expected must be absent, so a page
        // that shows both fails.
        for (const char* other : {lora::BUILTIN_PORT_A, lora::BUILTIN_PORT_A_ENGLISH})
            EXPECT_TRUE(port == QString::fromUtf8(other) || !page.contains(QString::fromUtf8(other))) << other;
        // Only the start of the version and the current year are matched, so the test does not
        // need changing with each release or day.
        EXPECT_TRUE(page.contains("lora-uart-tester 0.") && page.contains(QString::number(QDate::currentDate().year())));
        // The charts sit inside the page as data URIs, so the HTML file can be moved or sent
        // without any companion files.
        EXPECT_TRUE(page.contains("data:image/png;base64,")) << "no chart";
        EXPECT_EQ(page.contains("class=\"differs\""), c.marked);
        const QByteArray document = read_all(pdf);
        EXPECT_TRUE(document.startsWith("%PDF-")) << document.left(20).toStdString();
        // The line ending is part of the pattern because the PDF page tree has the type /Pages; a
        // bare "/Type /Page" would count that node as a page. Both endings are tried since either
        // may follow.
        EXPECT_GE(document.count("/Type /Page\n") + document.count("/Type /Page\r"), 1) << "a PDF of no page";
        EXPECT_GE(document.count("/Subtype /Image"), 1) << "a PDF without its charts";
    }

    struct Wrong {
        QStringList args;
        int code;
    };
    const QString nowhere = dir.filePath("no/such/folder/r.pdf");
    // Neither an output file nor a run may be missing, and five runs are too many; these are usage
    // errors with code 2. An unknown run and a folder that does not exist are found only while
    // doing the work and give 1.
    for (const Wrong& w : std::vector<Wrong>{{{"history", "report", older}, 2},
                                             {{"history", "report", "--pdf", "x.pdf"}, 2},
                                             {{"history", "report", older, older, older, older, older, "--pdf", "x.pdf"}, 2},
                                             {{"history", "report", "999", "--html", "x.html"}, 1},
                                             {{"history", "report", older, "--pdf", nowhere}, 1}}) {
        const Result r = cli(db, w.args);
        EXPECT_EQ(r.code, w.code) << w.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << w.args.join(' ').toStdString();
    }
    EXPECT_FALSE(QFile::exists(nowhere));
}

// A stored packet test whose losses came in bursts: the history shows its bursts and writes the
// channel model fitted from it, which the simulator reads
TEST(CliHistory, AModelOfTheChannelIsFittedFromAStoredRun)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("history.db");
    // 20,000 packets at 50 ms; every 400th starts a burst of 8 lost: a burst every 20 s
    lora::history::RunRecord run;
    run.kind = lora::history::KIND_PACKET_TEST;
    run.started_at = "2026-12-19T06:40:00.000Z";
    run.outcome = "finished";
    // The interval turns packet counts into time: 400 packets from one burst to the next at 50 ms
    // are the 20 s expected of the model, and 50 ms is its interval_s of 0.05.
    run.settings = {{"size", "4"}, {"interval_ms", "50"}};
    for (long long n = 0; n < 20000; ++n) {
        // Packets 100 to 107 of each 400 are lost, so the record starts and ends with good packets
        // and no burst is cut off at an edge. That makes 50 bursts of 8, or 400 lost of 20,000,
        // the loss rate of 0.02 checked below. Good packets take 40 to 46 ms in a repeating cycle;
        // lost ones have no delay.
        const bool lost = n % 400 >= 100 && n % 400 < 108;
        run.packets.push_back({n, std::nullopt, lost ? "lost" : "good", lost ? std::nullopt : std::optional(40.0 + n % 7),
                               std::nullopt});
    }
    // Sending this many packets live would take 20,000 × 50 ms = 1000 s, so the run is written as
    // a run file and enters the history through import.
    const QString file = dir.filePath("walk.json");
    ASSERT_NO_THROW(lora::history::write_run_file(run, file.toStdString()));
    ASSERT_EQ(cli(db, {"history", "import", file}).code, 0);
    const QString id = QString::number(listed(db)[0].toObject()["id"].toInteger());

    Result r = cli(db, {"history", "show", id});
    EXPECT_TRUE(r.out.contains("channel")) << r.out.toStdString();
    r = cli(db, {"history", "show", id, "--json"});
    const QJsonObject shown = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(shown["run"].toObject()["packets"].toArray().size(), 20000);
    // The fit is an estimate, so the burst length may be off by a tenth: 7.2 to 8.8 packets.
    EXPECT_NEAR(shown["channel_model"].toObject()["mean_burst_packets"].toDouble(), 8.0, 0.8) << r.out.left(300).toStdString();

    const QString model = dir.filePath("walk-model.json");
    r = cli(db, {"history", "model", id, "--out", model});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const auto read = lora::history::read_channel_model(model.toStdString());
    ASSERT_TRUE(read) << read.why();
    // Asserted before the burst figures are read, as they mean something only when the model has
    // this part.
    ASSERT_TRUE(read->bad);
    EXPECT_NEAR(read->mean_burst_packets(), 8.0, 0.8);
    EXPECT_NEAR(read->burst_every_s(), 20.0, 2.0);
    EXPECT_NEAR(read->loss_rate(), 0.02, 0.002);
    EXPECT_NEAR(read->interval_s, 0.05, 1e-9);
    // Must be fatal: calling back() on an empty list is undefined.
    ASSERT_FALSE(read->extra_delay_ms.empty());
    // Extra delay is counted from the fastest packet: 46 ms at most less 40 ms at least leaves 6.
    EXPECT_DOUBLE_EQ(read->extra_delay_ms.back(), 6.0);

    // a run that is no packet test has no model
    lora::history::RunRecord transfer = run;
    // Only the kind is changed and the packets stay the same, so the refusal below can come from
    // nothing but the kind. The run file is overwritten, which is harmless as its first content is
    // already imported.
    transfer.kind = lora::history::KIND_FILE_TRANSFER;
    ASSERT_NO_THROW(lora::history::write_run_file(transfer, file.toStdString()));
    ASSERT_EQ(cli(db, {"history", "import", file}).code, 0);
    const QString transfer_id = QString::number(listed(db, {"--kind", "file_transfer"})[0].toObject()["id"].toInteger());
    r = cli(db, {"history", "model", transfer_id, "--out", dir.filePath("none.json")});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.err.isEmpty());
    // A refused fit must not leave an empty or partial model file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("none.json")));
    EXPECT_EQ(cli(db, {"history", "model", id}).code, 2);
}

// Each run keeps the radio it assumed (the one given, else the tool's default), so the history
// names it; a stream of the log's rows begins with the run's identity and keeps its columns.
TEST(CliHistory, EveryRunKeepsTheRadioItAssumedAndItsStreamNamesTheRun)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("history.db");
    const QString rows = dir.filePath("rows.csv");
    QFile file(dir.filePath("small.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    file.close();
    struct Case {
        QStringList args;
        QString radio;  // as the history lists it, from its start
    };
    const QStringList ports{"--tx", PORT_A, "--rx", PORT_B};
    // The rows cover a default radio, a radio given by options, and the two other commands that
    // store a run. Only the first writes the CSV, so the file read after the loop still describes
    // that run.
    for (const Case& c : std::vector<Case>{
             {QStringList{"packet-test", "--count", "3", "--interval", "40", "--csv", rows, "--label", "roof"} + ports,
              "sf 7, bw_khz 250, cr 4/5, preamble 8"},
             {QStringList{"packet-test", "--count", "3", "--interval", "40", "--sf", "9", "--bw", "125"} + ports,
              "sf 9, bw_khz 125, cr 4/5, preamble 8"},
             {QStringList{"send-file", file.fileName(), "--interval", "40", "--save-dir", dir.filePath("in")} + ports,
              "sf 7, bw_khz 250, cr 4/5, preamble 8"},
             {QStringList{"sweep", "--sizes", "4", "--slice", "0"} + ports, "sf 7, bw_khz 250, cr 4/5, preamble 8"}}) {
        const Result r = cli(db, c.args);
        ASSERT_EQ(r.code, 0) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        const QJsonArray runs = listed(db);
        ASSERT_FALSE(runs.isEmpty());
        const QString radio = runs[0].toObject()["radio"].toString();  // newest first
        EXPECT_TRUE(radio.startsWith(c.radio)) << c.args.join(' ').toStdString() << ": " << radio.toStdString();
    }

    // the identity first, between the byte order mark and the header the log's CSV always had
    const QList<QByteArray> lines = read_all(rows).split('\n');
    // Fatal, because the lines are indexed right below and a missing file would split into a
    // single empty line.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("\xEF\xBB\xBF# lora-uart-tester ")) << lines[0].toStdString();
    const QString identity = QString::fromUtf8(lines[0]);
    for (const QString& part : {QString("; packet_test; "), "; tx " + PORT_A + "; rx " + PORT_B + "; 115200 baud; sf 7, bw_khz 250",
                                QString("; count 3"), QString("; label roof")})
        EXPECT_TRUE(identity.contains(part)) << part.toStdString() << " in " << lines[0].toStdString();
    // The identity line is written when the stream opens, at which point the run has no outcome
    // yet.
    EXPECT_FALSE(lines[0].contains("; outcome ")) << "written before the run ended: " << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("timestamp,direction,seq,size,status,note,raw_hex,")) << lines[1].toStdString();
    EXPECT_EQ(lines.count(QByteArray()), 1) << "one row a line, the last one ended";
    // Counts only the rows for sent packets, one for each of the three; received packets have rows
    // of their own with another direction.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains(",TX,"); }), 3);
}

// An unusable database must not cost the user the new run. The old file is kept under a new name,
// a fresh history is begun at the original path, and the message gives the name of the file set
// aside.
TEST(CliHistory, ADamagedHistoryIsSetAsideAndTheUserTold)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("history.db");
    QFile junk(db);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of one letter lack the header that every SQLite file begins with, so it cannot be
    // opened as a database.
    junk.write(QByteArray(4096, 'j'));
    junk.close();
    const Result r = cli(db, {"packet-test", "--tx", PORT_A, "--rx", PORT_B, "--count", "3", "--label", "after"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("history.db.damaged-")) << r.err.toStdString();
    // Exactly one file: later commands, which find the new history in order, must not set anything
    // aside again.
    const QStringList aside = QDir(dir.path()).entryList({"history.db.damaged-*"});
    EXPECT_EQ(aside.size(), 1);
    const QJsonArray runs = listed(db);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].toObject()["label"].toString(), "after");
}

TEST(CliHistory, ComparesTwoRunsSideBySideWithTheirDifferencesMarked)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("history.db");
    for (const char* interval : {"40", "30"}) {
        const Result r = cli(db, {"packet-test", "--tx", PORT_A, "--rx", PORT_B, "--count", "12", "--interval", interval,
                                  "--label", QString("at ") + interval});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    const QJsonArray runs = listed(db);
    ASSERT_EQ(runs.size(), 2);
    // The older run goes first on the command line, and the values in each row must follow that
    // order: 40, then 30.
    const QString first = QString::number(runs[1].toObject()["id"].toInteger());
    const QString second = QString::number(runs[0].toObject()["id"].toInteger());

    Result r = cli(db, {"history", "compare", first, second, "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject c = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // Rows are looked up as group.name, which keeps a setting and a radio value of the same name
    // apart.
    QMap<QString, QJsonObject> rows;
    for (const QJsonValue& v : c["rows"].toArray())
        rows[v.toObject()["group"].toString() + "." + v.toObject()["name"].toString()] = v.toObject();
    EXPECT_TRUE(rows["settings.interval_ms"]["differs"].toBool());
    EXPECT_EQ(rows["settings.interval_ms"]["values"].toArray(), (QJsonArray{"40", "30"}));
    EXPECT_FALSE(rows["settings.size"]["differs"].toBool());
    EXPECT_FALSE(rows["radio.sf"]["differs"].toBool());
    EXPECT_TRUE(rows["run.label"]["differs"].toBool());
    EXPECT_EQ(c["success_x"].toString(), "seconds");
    const QJsonArray curves = c["curves"].toArray();
    ASSERT_EQ(curves.size(), 2);
    for (const QJsonValue& v : curves) {
        const QJsonArray cdf = v.toObject()["delay_cdf"].toArray();
        // With 12 packets arrived, each step of the curve adds 100/12, about 8.3 percent, and the
        // last one has to reach 100.
        ASSERT_EQ(cdf.size(), 12) << r.out.toStdString();  // every packet arrived, each a step
        EXPECT_EQ(cdf.last().toArray()[1].toDouble(), 100.0);
        EXPECT_GT(cdf.first().toArray()[0].toDouble(), 0.0);  // a delay in ms
        for (const QJsonValue& p : v.toObject()["success_rate"].toArray())
            EXPECT_EQ(p.toArray()[1].toDouble(), 100.0);
        // Neither run was started with a signal strength option, so this curve has no points.
        EXPECT_TRUE(v.toObject()["rssi_cdf"].toArray().isEmpty());
    }

    r = cli(db, {"history", "compare", first, second});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n');
    // Skips the two-character marker column and asks for a space after the name, so a field is not
    // confused with a longer one that starts the same. A field that is not found gives an empty
    // string, which fails both the "*" and the blank marker checks.
    const auto line_of = [&](const QString& field) {
        for (const QString& l : lines)
            if (l.mid(2).startsWith(field + " "))  // "* name   value  value"
                return l;
        return QString();
    };
    EXPECT_TRUE(line_of("settings.interval_ms").startsWith("*")) << r.out.toStdString();
    EXPECT_TRUE(line_of("settings.interval_ms").contains("40") && line_of("settings.interval_ms").contains("30"));
    EXPECT_TRUE(line_of("settings.size").startsWith(" ")) << r.out.toStdString();
    EXPECT_TRUE(lines[0].contains("#" + first + " at 40") && lines[0].contains("#" + second + " at 30")) << r.out.toStdString();

    struct Wrong {
        QStringList ids;
        int code;
    };
    // One run is too few to compare and five are too many; both are usage errors, as is an id that
    // is no number. Only the well-formed but unknown id reaches the history and gives 1.
    for (const Wrong& w : std::vector<Wrong>{{{first}, 2}, {{first, second, first, second, first}, 2}, {{first, "x"}, 2}, {{first, "999"}, 1}}) {
        r = cli(db, QStringList{"history", "compare"} + w.ids);
        EXPECT_EQ(r.code, w.code) << w.ids.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << w.ids.join(' ').toStdString();
    }
}

// Two processes import into the same database at the same time, and afterwards no run may be
// missing, doubled or mixed with another. The totals are exact: 2 benches × 15 imports = 30 runs.
TEST(CliHistory, TwoBenchesWriteIntoOnePostgresqlHistoryAtOnce)
{
    LORA_SKIP_WITHOUT(lora::test::Needs::postgresql_server);
    // Declared before the processes, so it is destroyed after them and the server outlasts its
    // clients.
    lora::test::PgServer server;
    ASSERT_TRUE(server.running()) << server.error();
    ASSERT_TRUE(server.create_database("lab")) << server.error();
    const QString url = QString::fromStdString(server.url("lab"));
    QTemporaryDir dir;
    // a run file for each bench to import many times over, as if it ran that often
    lora::history::RunRecord run;
    run.kind = lora::history::KIND_PACKET_TEST;
    run.started_at = "2026-12-19T07:00:00.000Z";
    run.outcome = "finished";
    for (long long n = 0; n < 500; ++n)
        run.packets.push_back({n, std::nullopt, "good", 30.0, std::nullopt});
    QStringList args[2];
    for (int bench = 0; bench < 2; ++bench) {
        // The same record serves both files with only the machine changed, so the machine is what
        // tells the benches' runs apart at the end.
        run.machine = "bench-" + std::to_string(bench);
        const std::string path = dir.filePath(QString("bench-%1.json").arg(bench)).toStdString();
        ASSERT_NO_THROW(lora::history::write_run_file(run, path));
        args[bench] = QStringList{"history", "import"};
        // One command names the same file 15 times, and each mention is stored as a run of its
        // own.
        for (int i = 0; i < 15; ++i)
            args[bench] << QString::fromStdString(path);
    }
    QProcess benches[2];
    // Both are launched before either is waited for; calling cli() here would run them one after
    // the other and test no overlap.
    for (int bench = 0; bench < 2; ++bench)
        start(benches[bench], url, args[bench]);
    for (int bench = 0; bench < 2; ++bench) {
        const Result r = finish(benches[bench]);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
    }
    const QJsonArray runs = listed(url);
    ASSERT_EQ(runs.size(), 30);
    int per_bench[2] = {0, 0};
    for (const QJsonValue& v : runs) {
        // Each run must have its full 500 packets, which shows that rows written at the same time
        // ended up with the right run.
        EXPECT_EQ(v.toObject()["packets"].toInt(), 500);
        const QString machine = v.toObject()["machine"].toString();
        ++per_bench[machine == "bench-1" ? 1 : 0];
    }
    EXPECT_EQ(per_bench[0], 15);
    EXPECT_EQ(per_bench[1], 15);
}

}  // namespace
