// The run history: a real SQLite file in a temporary folder, and a real PostgreSQL server the
// test starts; run files read back and refused.

#include "pg_server.h"
#include "test_platform.h"

#include "serial_lib/history/history_store.h"
#include "serial_lib/history/history_writer.h"
#include "serial_lib/history/run_file.h"
#include "serial_lib/history/run_records.h"
#include "serial_lib/history/run_trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace lora::history {
namespace {

RunRecord sample_run(const std::string& label = "天線 A, 3 m, 室內", long long packets = 5)
{
    RunRecord r;
    r.kind = KIND_PACKET_TEST;
    r.started_at = "2026-12-18T09:15:00.250Z";
    r.duration_s = 12.5;
    r.program_version = "0.1.0";
    r.machine = "bench-1";
    r.label = label;
    r.notes = "second try\nwith the new antenna";
    r.outcome = "finished";
    r.summary = "送出 5  |  收到正確 4";
    r.baud = 115200;
    r.ports = {{"tx", "/dev/ttyUSB0", "FT232R USB UART", "0403:6001", "A10K1234", 16},
               {"rx", "/dev/ttyUSB1", "", "", "", std::nullopt}};
    r.radio = {{"sf", "7"}, {"bw_khz", "250"}};
    r.settings = {{"size", "16"}, {"interval_ms", "100"}};
    r.figures = {{"sent", 5}, {"good", 4}, {"success_rate", 80.0}};
    r.timing = {{"delay_median_ms", 41.25}};
    r.intervals = {{{"index", 1}, {"good", 2}}, {{"index", 2}, {"good", 2}}};
    for (long long n = 0; n < packets; ++n)
        r.packets.push_back({n, n % 3 == 0 ? std::optional<long long>(n / 3) : std::nullopt, n == 3 ? "lost" : "good",
                             n == 3 ? std::nullopt : std::optional<double>(40.0 + static_cast<double>(n)),
                             n == 1 ? std::optional<double>(-87.5) : std::nullopt});
    return r;
}

// throws what opening threw, which fails the test that opened it
std::unique_ptr<HistoryStore> open_file(const std::string& path, OpenNotice* notice = nullptr, OpenOptions options = {})
{
    OpenNotice n;
    HistoryLocation where;
    where.path = path;
    auto store = HistoryStore::open(where, notice ? notice : &n, options);
    EXPECT_TRUE(store);
    return store;
}

RunFilter by(std::string RunFilter::*field, const std::string& value)
{
    RunFilter f;
    f.*field = value;
    return f;
}

// what the store does, on whichever database it is
void check_store(HistoryStore& store)
{
    RunRecord run = sample_run();
    const long long id = store.save(run);
    run.id = id;
    const auto loaded = store.load(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, run);

    // values are bound, never spliced: a label that is SQL is kept as text
    RunRecord hostile = sample_run("x'); DROP TABLE runs; --");
    hostile.kind = KIND_SWEEP;
    hostile.notes.clear();
    hostile.started_at = "2026-12-19T07:00:00.000Z";
    hostile.ports[0].name = "COM7";
    const long long hostile_id = store.save(hostile);
    EXPECT_EQ(store.load(hostile_id)->label, "x'); DROP TABLE runs; --");

    struct Case {
        const char* what;
        RunFilter filter;
        std::vector<long long> ids;
    };
    const std::vector<Case> cases = {
        {"all, newest first", {}, {hostile_id, id}},
        {"kind", by(&RunFilter::kind, KIND_PACKET_TEST), {id}},
        {"port, any case", by(&RunFilter::port, "com7"), {hostile_id}},
        {"label part", by(&RunFilter::label, "天線"), {id}},
        {"label with LIKE's own characters", by(&RunFilter::label, "%"), {}},
        {"text in the notes", by(&RunFilter::text, "NEW ANTENNA"), {id}},
        {"since a day", by(&RunFilter::since, "2026-12-19"), {hostile_id}},
        {"until a day's end", by(&RunFilter::until, "2026-12-18"), {id}},
        {"until a moment", by(&RunFilter::until, "2026-12-19T06:59:59Z"), {id}},
        {"limit", [] { RunFilter f; f.limit = 1; return f; }(), {hostile_id}},
    };
    for (const Case& c : cases) {
        const auto runs = store.list(c.filter);
        std::vector<long long> ids;
        for (const RunListing& r : runs)
            ids.push_back(r.id);
        EXPECT_EQ(ids, c.ids) << c.what;
    }
    const auto listed = store.list(by(&RunFilter::kind, KIND_PACKET_TEST));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].tx_port, "/dev/ttyUSB0");
    EXPECT_EQ(listed[0].radio, "sf 7, bw_khz 250");
    EXPECT_EQ(listed[0].packet_count, 5);
    EXPECT_EQ(listed[0].machine, "bench-1");
    try {
        store.list(by(&RunFilter::since, "yesterday"));
        ADD_FAILURE() << "a date that is none was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("yesterday"), std::string::npos) << e.what();
    }

    EXPECT_TRUE(store.set_label(id, "天線 B"));
    EXPECT_TRUE(store.set_notes(id, "moved to the roof"));
    EXPECT_EQ(store.load(id)->label, "天線 B");
    EXPECT_EQ(store.load(id)->notes, "moved to the roof");
    // no such run is no failure of the database: false, nothing thrown
    EXPECT_FALSE(store.set_label(999999, "none"));

    EXPECT_TRUE(store.remove(hostile_id));
    EXPECT_FALSE(store.load(hostile_id));
    EXPECT_FALSE(store.remove(hostile_id));
    EXPECT_EQ(store.list({}).size(), 1u);
    EXPECT_EQ(store.schema_version(), SCHEMA_VERSION);
}

TEST(HistoryStore, KeepsFindsChangesAndRemovesRunsInAnSqliteFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("deep/folder/history.db").toStdString();
    {
        auto store = open_file(path);
        ASSERT_TRUE(store);
        check_store(*store);
    }
    {
        // a setting is kept as text and a figure as a number, each with nothing in the other column
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(QString::fromStdString(path));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT section, text_value IS NULL, number_value IS NULL FROM run_values")));
        int rows = 0;
        while (q.next()) {
            const bool text = q.value(0).toString() == "radio" || q.value(0).toString() == "settings";
            EXPECT_EQ(q.value(1).toBool(), !text) << q.value(0).toString().toStdString();
            EXPECT_EQ(q.value(2).toBool(), text) << q.value(0).toString().toStdString();
            ++rows;
        }
        EXPECT_GT(rows, 0);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    // the file holds them for the next program
    auto again = open_file(path);
    ASSERT_TRUE(again);
    const auto runs = again->list({});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].label, "天線 B");
}

TEST(HistoryStore, KeepsTheSubPacketWithTheRadio)
{
    QTemporaryDir dir;
    auto store = open_file(dir.filePath("history.db").toStdString());
    ASSERT_TRUE(store);
    LoraRadio radio = tool_default_radio();
    radio.sub_packet = 64;
    RunRecord run = sample_run();
    run.radio = radio_texts(radio);
    RunRecord older = sample_run("stored before the sub-packet was kept");
    older.radio = radio_texts(tool_default_radio());
    std::erase_if(older.radio, [](const auto& text) { return text.first == "sub_packet"; });
    for (const auto& [record, sub_packet] : {std::pair{run, 64}, {older, 240}}) {
        const auto loaded = store->load(store->save(record));
        ASSERT_TRUE(loaded);
        const auto kept = recorded_radio(*loaded);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->sub_packet, sub_packet) << record.label;
    }
}

TEST(HistoryStore, StoresAMillionPacketRunWhole)
{
    QTemporaryDir dir;
    auto store = open_file(dir.filePath("history.db").toStdString());
    ASSERT_TRUE(store);
    RunRecord run = sample_run("long run", 1000000);
    const auto loaded = store->load(store->save(run));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->packets.size(), 1000000u);
    EXPECT_EQ(loaded->packets, run.packets);
}

TEST(HistoryStore, SetsADamagedFileAsideAndStartsANewOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("history.db");
    const QByteArray junk = QByteArray("these are not the pages of a database ").repeated(200);
    for (const QByteArray& content : {junk, QByteArray("SQLite format 3\0", 16) + junk}) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        OpenNotice notice;
        auto store = open_file(path.toStdString(), &notice);
        ASSERT_TRUE(store);
        EXPECT_EQ(notice.kind, OpenNotice::Kind::damaged);
        EXPECT_NE(notice.set_aside.find("history.db.damaged-"), std::string::npos) << notice.set_aside;
        QFile aside(QString::fromStdString(notice.set_aside));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << notice.set_aside;
        EXPECT_EQ(aside.readAll(), content);  // set aside as it was, nothing of it lost
        EXPECT_GT(store->save(sample_run()), 0);
        EXPECT_EQ(store->list({}).size(), 1u);
    }
}

TEST(HistoryStore, SetsAFileAnotherProgramKeepsLockedAside)
{
    LORA_SKIP_WITHOUT(test::Needs::renaming_open_files);
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.db").toStdString();
    {
        auto first = open_file(path);
        ASSERT_TRUE(first);
        ASSERT_GT(first->save(sample_run()), 0);
    }
    {
        // another connection (as another program would) holds the file's write lock
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(QString::fromStdString(path));
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        OpenNotice notice;
        auto store = open_file(path, &notice, OpenOptions{200});
        ASSERT_TRUE(store);
        EXPECT_EQ(notice.kind, OpenNotice::Kind::locked);
        EXPECT_NE(notice.set_aside.find("history.db.locked-"), std::string::npos) << notice.set_aside;
        EXPECT_TRUE(QFile::exists(QString::fromStdString(notice.set_aside)));
        EXPECT_GT(store->save(sample_run()), 0);
        QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

TEST(HistoryStore, RefusesTheHistoryOfANewerProgramAndLeavesIt)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.db").toStdString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        db.setDatabaseName(QString::fromStdString(path));
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
        QSqlQuery(db).exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (99)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    HistoryLocation where;
    where.path = path;
    OpenNotice notice;
    try {
        HistoryStore::open(where, &notice);
        ADD_FAILURE() << "the newer history was opened";
    } catch (const LinkLibraryError& e) {
        EXPECT_EQ(e.kind(), LinkFault::refused);
        EXPECT_EQ(e.place(), FaultPlace::database);
        EXPECT_EQ(e.where(), where.describe());
        EXPECT_NE(e.system_text().find("newer"), std::string::npos) << e.system_text();
    }
    EXPECT_EQ(notice.kind, OpenNotice::Kind::none);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
}

TEST(HistoryWriter, StoresOffTheCallersThreadAndKeepsInAFileWhatItCannotStore)
{
    QStandardPaths::setTestModeEnabled(true);  // the fallback folder: the test's, not the user's
    QTemporaryDir dir;
    HistoryLocation where;
    where.path = dir.filePath("history.db").toStdString();
    std::vector<SaveResult> results;
    std::mutex mutex;
    {
        HistoryWriter writer(where);
        for (int i = 0; i < 3; ++i)
            writer.save(sample_run("run " + std::to_string(i)), [&](const SaveResult& r) {
                std::lock_guard lock(mutex);
                results.push_back(r);
            });
        // a job of the writer's own runs after the runs queued before it, on the writer's thread
        std::size_t listed = 0;
        std::thread::id job_thread;
        writer.use([&](const HistoryAccess& a) {
            listed = a.store ? a.store->list({}).size() : 0;
            job_thread = std::this_thread::get_id();
        });
        writer.flush();
        EXPECT_EQ(listed, 3u);
        EXPECT_NE(job_thread, std::this_thread::get_id());
        std::lock_guard lock(mutex);
        ASSERT_EQ(results.size(), 3u);
        for (const SaveResult& r : results)
            EXPECT_GT(r.id, 0) << r.why;
    }
    auto store = open_file(where.path);
    EXPECT_EQ(store->list({}).size(), 3u);

    // a history that cannot be made (its folder would be inside a file): the run goes to a file
    QFile blocker(dir.filePath("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HistoryLocation nowhere;
    nowhere.path = dir.filePath("plain-file/history.db").toStdString();
    SaveResult kept;
    std::optional<HistoryAccess> found;
    {
        HistoryWriter writer(nowhere);
        writer.use([&](const HistoryAccess& a) { found = a; });
        writer.save(sample_run("kept"), [&](const SaveResult& r) { kept = r; });
    }  // the writer stores what is queued before it ends
    ASSERT_TRUE(found);
    EXPECT_EQ(found->store, nullptr);  // a job finds no history, and why
    EXPECT_FALSE(found->open_error.empty());
    try {
        OpenNotice notice;
        HistoryStore::open(nowhere, &notice);
        ADD_FAILURE() << "a history inside a file was opened";
    } catch (const LinkLibraryError& e) {
        EXPECT_EQ(e.kind(), LinkFault::cannot_create);
        EXPECT_EQ(e.place(), FaultPlace::folder);
        EXPECT_EQ(e.where(), QFileInfo(QString::fromStdString(nowhere.path)).absolutePath().toStdString());
        EXPECT_EQ(found->open_error, e.system_text());  // what the writer's jobs are told
    }
    EXPECT_EQ(kept.id, 0);
    EXPECT_FALSE(kept.why.empty());
    ASSERT_FALSE(kept.kept_in.empty()) << kept.why;
    const auto back = read_run_file(kept.kept_in);
    ASSERT_TRUE(back) << back.why();
    EXPECT_EQ(back->label, "kept");
    QFile::remove(QString::fromStdString(kept.kept_in));
}

TEST(RunFile, CarriesEveryFieldAndSaysWhereARunCameFrom)
{
    QTemporaryDir dir;
    RunRecord run = sample_run();
    run.id = 42;
    const std::string path = dir.filePath("run.json").toStdString();
    ASSERT_NO_THROW(write_run_file(run, path));
    auto back = read_run_file(path);
    ASSERT_TRUE(back) << back.why();
    EXPECT_EQ(back->id, 0);
    EXPECT_NE(back->origin.find("run.json"), std::string::npos) << back->origin;
    EXPECT_NE(back->origin.find("run 42 on bench-1"), std::string::npos) << back->origin;
    back->origin.clear();
    run.id = 0;
    EXPECT_EQ(*back, run);
}

TEST(RunFile, RefusesWhatIsNotARunWithTheReason)
{
    const std::string good = run_to_json(sample_run());
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {good.substr(0, good.size() / 2), "not JSON"},
        {"", "not JSON"},
        {"[1, 2]", "not a run"},
        {R"({"format": "something else", "version": 1, "run": {}})", "not a run"},
        {replaced("\"version\":1", "\"version\":7"), "newer version"},
        {replaced("\"kind\":\"packet_test\"", "\"kind\":\"party\""), "\"kind\""},
        {replaced("\"outcome\":\"finished\"", "\"outcome\":\"won\""), "\"outcome\""},
        {replaced("\"started_at\":\"2026-12-18T09:15:00.250Z\"", "\"started_at\":\"soon\""), "\"started_at\""},
        {replaced("\"duration_s\":12.5", "\"duration_s\":\"long\""), "\"duration_s\""},
        {replaced("\"baud\":115200", "\"baud\":1.5"), "\"baud\""},
        {replaced("[0,0,\"good\",40,null]", "[0.5,0,\"good\",40,null]"), "packet 1"},
        {replaced("[0,0,\"good\",40,null]", "[0,0,\"good\"]"), "packet 1"},
        {replaced("[0,0,\"good\",40,null]", "[0,0,\"good\",\"fast\",null]"), "packet 1"},
        {replaced("\"ports\":[", "\"ports\":[1,"), "port"},
        {std::string(static_cast<std::size_t>(MAX_RUN_FILE_BYTES) + 1, ' '), "larger than"},
        {std::string(100000, '[') , "not JSON"},
    };
    for (const Case& c : cases) {
        const auto read = run_from_json(c.text);
        EXPECT_FALSE(read) << c.reason;
        EXPECT_NE(read.why().find(c.reason), std::string::npos) << "expected '" << c.reason << "', got: " << read.why();
    }
    const auto read = run_from_json(good);
    EXPECT_TRUE(read) << read.why();
}

TEST(RunRecords, APacketTestsFatesHoldEveryPacketSent)
{
    PacketRecords records;
    const auto counted = [](std::optional<long long> n, PacketVerdict v, std::optional<double> delay, bool late = false) {
        CountedPacket p;
        p.number = n;
        p.verdict = v;
        p.delay = delay;
        p.late = late;
        return p;
    };
    for (long long n = 0; n < 5; ++n)
        records.sent(n, 1000.0 + n);
    records.received(counted(0, PacketVerdict::good, 0.040));
    records.received(counted(2, PacketVerdict::damaged, std::nullopt));
    records.received(counted(std::nullopt, PacketVerdict::noise, std::nullopt));
    records.received(counted(1, PacketVerdict::good, 0.090, true));
    records.received(counted(0, PacketVerdict::duplicate, std::nullopt));
    records.received(counted(std::nullopt, PacketVerdict::foreign, std::nullopt));
    records.set_rssi(1, -91.0);
    records.settle_before(5, std::nullopt, std::nullopt, std::nullopt, true);
    const auto stored = stored_packets(records);
    std::vector<std::pair<long long, std::string>> seen;
    for (const PacketRecord& r : stored)
        seen.emplace_back(r.number, r.fate);
    const std::vector<std::pair<long long, std::string>> expected = {
        {0, "good"}, {1, "late"}, {2, "damaged"}, {3, "lost"}, {4, "lost"}, {0, "duplicate"}, {-1, "noise"}, {-1, "foreign"}};
    EXPECT_EQ(seen, expected);
    ASSERT_TRUE(stored[0].delay_ms);
    EXPECT_DOUBLE_EQ(*stored[0].delay_ms, 40.0);
    EXPECT_FALSE(stored[3].delay_ms);
    ASSERT_TRUE(stored[1].rssi_dbm);
    EXPECT_DOUBLE_EQ(*stored[1].rssi_dbm, -91.0);
    EXPECT_EQ(utc_time(std::chrono::system_clock::time_point(std::chrono::milliseconds(1766128800123LL))),
              "2025-12-19T07:20:00.123Z");
}

TEST(HistoryLocation, ReadsAFileOrAServerAndNeverAPassword)
{
    const auto file = parse_history_location("/tmp/h.db");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, HistoryLocation::Kind::sqlite);
    const auto server = parse_history_location("postgresql://lab@db.example:6543/runs");
    ASSERT_TRUE(server) << server.why();
    EXPECT_EQ(server->kind, HistoryLocation::Kind::postgresql);
    EXPECT_EQ(server->user, "lab");
    EXPECT_EQ(server->host, "db.example");
    EXPECT_EQ(server->port, 6543);
    EXPECT_EQ(server->database, "runs");
    EXPECT_EQ(server->describe(), "postgresql://lab@db.example:6543/runs");
    EXPECT_EQ(parse_history_location("postgres://db.example/runs")->port, 5432);
    for (const char* wrong : {"postgresql://lab:secret@db.example/runs", "postgresql://db.example", "postgresql://"}) {
        const auto where = parse_history_location(wrong);
        EXPECT_FALSE(where) << wrong;
        EXPECT_FALSE(where.why().empty()) << wrong;
        EXPECT_EQ(where.why().find("secret"), std::string::npos) << where.why();
    }
}

class SharedHistory : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test::has(test::Needs::postgresql_server))
            server_ = new test::PgServer;
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    static test::PgServer* server_;
};
test::PgServer* SharedHistory::server_ = nullptr;

TEST_F(SharedHistory, KeepsRunsOnAPostgresqlServer)
{
    LORA_SKIP_WITHOUT(test::Needs::postgresql_server);
    ASSERT_TRUE(server_->running()) << server_->error();
    ASSERT_TRUE(server_->create_database("store")) << server_->error();
    const auto where = parse_history_location(server_->url("store"));
    ASSERT_TRUE(where) << where.why();
    OpenNotice notice;
    auto store = HistoryStore::open(*where, &notice);
    ASSERT_TRUE(store);
    check_store(*store);
    // a second program opens the same schema without making it again
    auto second = HistoryStore::open(*where, &notice);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->list({}).size(), 1u);
}

TEST_F(SharedHistory, ManyWritersAtOnceLoseNothing)
{
    LORA_SKIP_WITHOUT(test::Needs::postgresql_server);
    ASSERT_TRUE(server_->running()) << server_->error();
    ASSERT_TRUE(server_->create_database("benches")) << server_->error();
    const auto where = parse_history_location(server_->url("benches"));
    ASSERT_TRUE(where) << where.why();
    // four benches open the new history together (the schema made once) and write into it
    std::atomic<int> stored{0};
    {
        std::vector<std::unique_ptr<HistoryWriter>> writers;
        for (int w = 0; w < 4; ++w)
            writers.push_back(std::make_unique<HistoryWriter>(*where));
        for (int i = 0; i < 10; ++i)
            for (int w = 0; w < 4; ++w)
                writers[static_cast<std::size_t>(w)]->save(
                    sample_run("bench " + std::to_string(w) + " run " + std::to_string(i), 50),
                    [&](const SaveResult& r) {
                        EXPECT_GT(r.id, 0) << r.why;
                        if (r.id > 0)
                            ++stored;
                    });
    }
    EXPECT_EQ(stored.load(), 40);
    OpenNotice notice;
    auto store = HistoryStore::open(*where, &notice);
    ASSERT_TRUE(store);
    const auto runs = store->list({});
    EXPECT_EQ(runs.size(), 40u);
    for (const RunListing& r : runs)
        EXPECT_EQ(store->load(r.id)->packets.size(), 50u);
}

}  // namespace
}  // namespace lora::history

// A stored row's fate in the words the per-packet view uses, whatever kind of run kept it
TEST(HistoryRecords, AStoredFateIsSaidAsThePerPacketViewSaysIt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"good", "正確"},      {"received", "正確"}, {"lost", "遺失"},     {"missing", "遺失"},
        {"damaged", "損壞"},   {"late", "晚到"},     {"duplicate", "重複"}, {"in_flight", "在途"},
        {"foreign", "外來封包"}, {"noise", "雜訊"},   {"unheard_of", "unheard_of"}};
    for (const auto& [key, words] : cases)
        EXPECT_EQ(lora::history::stored_fate_text(key), words) << key;
}
