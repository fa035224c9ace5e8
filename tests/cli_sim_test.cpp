// The command-line program end to end: a simulator process makes two virtual serial ports, and
// packet-test / send-file run against them, as a user without radios would.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include "pseudo_tty.h"
#include "test_platform.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/history/channel_model.h"
#include "serial_lib/file_transfer/transfer_names.h"
#include "serial_lib/protocol/packet.h"
#include "serial_lib/radio/lora_radio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Result {
    int code = -1;
    QString out;
    QString err;
};

// the program's environment: this one's, without a language of its own unless `language` names one
QProcessEnvironment cli_environment(const QString& language = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LORA_UI_LANG");
    if (!language.isEmpty())
        env.insert("LORA_UI_LANG", language);
    return env;
}

Result cli(const QStringList& args, int timeout_ms = 60000, const QString& language = {})
{
    QProcess p;
    p.setProcessEnvironment(cli_environment(language));
    p.start(LORA_CLI_PATH, args);
    p.waitForFinished(timeout_ms);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QJsonObject json_of(const Result& r)
{
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8());
    EXPECT_TRUE(doc.isObject()) << r.out.toStdString() << r.err.toStdString();
    return doc.object();
}

// one simulator process for the life of the object
class Sim {
public:
    explicit Sim(QStringList options = {})
    {
        // where there are no pseudo-terminals the simulator joins the far ends of two COM port
        // pairs and names their near ends, the devices to open
        if (!ports_.joined().empty()) {
            options << "--ports";
            for (const auto& [remote, device] : ports_.joined())
                options << QString::fromStdString(remote + "=" + device);
        }
        static int made = 0;
        stats_ = QString::fromStdString(
            (fs::temp_directory_path() / ("lora_sim_stats_" + std::to_string(::getpid()) + "_" + std::to_string(++made) + ".json"))
                .string());
        QFile::remove(stats_);
        proc_.setProcessEnvironment(cli_environment());
        proc_.start(LORA_CLI_PATH, QStringList{"sim", "--quiet", "--stats", stats_} + options);
        // everything up to its last start-up line, "按 Ctrl-C 結束。"
        while (!startup_.contains("Ctrl-C")) {
            if (!proc_.waitForReadyRead(10000))
                break;
            startup_ += QString::fromUtf8(proc_.readAllStandardOutput());
        }
        for (const QString& line : startup_.split('\n')) {
            if (line.startsWith("A: "))
                a_ = line.mid(3).trimmed();
            if (line.startsWith("B: "))
                b_ = line.mid(3).trimmed();
        }
    }
    ~Sim()
    {
        proc_.terminate();
        proc_.waitForFinished(5000);
        QFile::remove(stats_);
    }
    // the simulator's own tally, once nothing is pending in it
    QJsonObject idle_stats() const
    {
        QJsonObject o;
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            {
                // closed before the pause: Windows cannot replace a file that is open
                QFile f(stats_);
                if (f.open(QIODevice::ReadOnly)) {
                    o = QJsonDocument::fromJson(f.readAll()).object();
                    if (o["idle"].toBool())
                        return o;
                }
            }
            QThread::msleep(100);
        }
        ADD_FAILURE() << "the simulator did not go idle";
        return o;
    }
    // the ends to open, as the simulator printed them (empty where it named none)
    const QString& a() const { return a_; }
    const QString& b() const { return b_; }
    const QString& startup() const { return startup_; }
    QString pid_text() const { return "(pid " + QString::number(proc_.processId()) + ")"; }
    void stop()
    {
        proc_.terminate();
        EXPECT_TRUE(proc_.waitForFinished(5000));
        EXPECT_EQ(proc_.exitCode(), 0);
    }

private:
    lora::test::SimulatorPorts ports_;
    QProcess proc_;
    QString a_, b_;
    QString startup_;
    QString stats_;
};

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TempDir {
public:
    TempDir() : path_(fs::temp_directory_path() / ("lora_cli_" + std::to_string(::getpid())))
    {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    QString q(const std::string& name) const { return QString::fromStdString((path_ / name).string()); }

private:
    fs::path path_;
};

}  // namespace

TEST(CliUsage, HelpForEveryCommandAndClearErrors)
{
    for (const char* command : {"sim", "packet-test", "send-file", "ports", "airtime", "sweep", "term"}) {
        SCOPED_TRACE(command);
        const Result r = cli({command, "--help"});
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.out.startsWith("用法: lora-uart-cli " + QString(command))) << r.out.toStdString();
    }
    EXPECT_EQ(cli({}).code, 2);
    EXPECT_EQ(cli({"frobnicate"}).code, 2);
    const Result version = cli({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.trimmed(), "lora-uart-cli " LORA_VERSION);
    const Result bad = cli({"packet-test", "--tx", "x", "--rx", "y", "--size", "3"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains("--size")) << bad.err.toStdString();
    EXPECT_EQ(cli({"packet-test", "--tx", "x"}).code, 2);
    const Result missing = cli({"packet-test", "--tx", "/dev/no-such-port", "--rx", "/dev/no-such-port-2"});
    EXPECT_EQ(missing.code, 3);
    EXPECT_TRUE(missing.err.contains("開啟 /dev/no-such-port 失敗: ")) << missing.err.toStdString();
    // where to list the ports again is said in this program's terms, not the window's
    EXPECT_TRUE(missing.err.contains("用 lora-uart-cli ports 重新列出")) << missing.err.toStdString();
}

TEST(CliTerm, ASentLineWaitsForItsReplyAndSaysWhatCameWhenItWasNotTheOneExpected)
{
    // a module that answers each line it is given
    lora::test::Pty module;
    std::atomic<bool> done{false};
    std::thread answering([&] {
        std::string got;
        while (!done) {
            got += module.read_some(std::chrono::milliseconds(50));
            for (std::size_t end; (end = got.find("\r\n")) != std::string::npos; got.erase(0, end + 2))
                module.write(got.substr(0, end) == "AT+RATE?" ? "+RATE=2400\r\nOK\r\n" : "ERROR\r\n");
        }
    });
    const QString port = QString::fromStdString(module.name());
    struct Case {
        const char* name;
        QStringList args;
        int code;
        QString out;  // what the printed replies hold
        QString err;
    };
    const Case cases[] = {
        {"the reply came", {"--send", "AT+RATE?", "--expect", "OK"}, 0, "+RATE=2400\nOK", ""},
        {"as hex, its ending among the bytes", {"--send-hex", "41 54 2B 52 41 54 45 3F 0D 0A", "--expect", "=2400"}, 0, "+RATE", ""},
        {"printed as hex", {"--send", "AT+RATE?", "--expect", "OK", "--hex"}, 0, "2B 52 41 54 45", ""},
        {"another reply came", {"--send", "AT+SPEED?", "--expect", "OK", "--timeout", "1"}, 1, "ERROR", "'OK'"},
        {"no --expect: what came in the time", {"--send", "AT+RATE?", "--timeout", "1"}, 0, "+RATE=2400\nOK", ""},
        {"odd hex digits are refused, nothing sent", {"--send-hex", "41 5"}, 2, "", "十六進位數字要成對"},
        {"a line over the buffer is refused", {"--send", "AT+RATE?", "--buffer", "8"}, 2, "", "10 bytes"},
        {"--expect needs a send", {"--expect", "OK"}, 2, "", "--send"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = cli(QStringList{"term", "--port", port} + c.args);
        EXPECT_EQ(r.code, c.code) << r.out.toStdString() << r.err.toStdString();
        // (a console's lines end in CR LF on Windows)
        EXPECT_TRUE(QString(r.out).replace("\r\n", "\n").contains(c.out)) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        if (c.code == 2) {
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        }
    }
    done = true;
    answering.join();
}

TEST(CliTerm, TheSimulatorsRadioSetThroughTheTerminalTimesTheNextTest)
{
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    auto delay_min = [&] {
        const QJsonObject r = json_of(cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--size", "16",
                                           "--count", "5", "--interval", "800", "--json", "--no-history"}));
        EXPECT_EQ(r["received_ok"].toInt(), 5);
        return r["delay_min_ms"].toDouble();
    };
    lora::LoraRadio slow = lora::tool_default_radio();
    slow.sf = 10;
    slow.bw_khz = 125;
    const double slow_ms = lora::lora_airtime(slow, 16) * 1000.0;
    const double fast_ms = lora::lora_airtime(lora::tool_default_radio(), 16) * 1000.0;

    const double before = delay_min();
    EXPECT_GE(before, fast_ms);
    EXPECT_LT(before, slow_ms);

    const Result set = cli({"term", "--port", sim.a(), "--send", "@SIM SF=10 BW=125", "--expect", "OK SF=10 BW=125"});
    ASSERT_EQ(set.code, 0) << set.out.toStdString() << set.err.toStdString();
    // module B answers with the same radio: the pair shares one
    const Result read = cli({"term", "--port", sim.b(), "--send", "@SIM?", "--expect", "SF=10"});
    EXPECT_EQ(read.code, 0) << read.out.toStdString() << read.err.toStdString();
    const Result refused = cli({"term", "--port", sim.b(), "--send", "@SIM SF=13", "--expect", "OK", "--timeout", "1"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.out.contains("ERR SF 13 (7–12)")) << refused.out.toStdString();

    // every packet now spends the slower radio's time on the air
    EXPECT_GE(delay_min(), slow_ms);
    // the commands were answered, never aired: the simulator's tally has the test packets alone
    const QJsonObject stats = sim.idle_stats();
    EXPECT_EQ(stats["a_to_b"].toObject()["packets_aired"].toInt(), 10) << QJsonDocument(stats).toJson().toStdString();
    EXPECT_EQ(stats["a_to_b"].toObject()["commands"].toInt(), 1);
    EXPECT_EQ(stats["b_to_a"].toObject()["commands"].toInt(), 2);
    EXPECT_EQ(stats["b_to_a"].toObject()["packets_aired"].toInt(), 0);
}

TEST(CliUsage, ARunThatCannotStartAnswersInJsonWhereJsonWasAskedFor)
{
    // a script reading stdout finds an object saying why, and the exit code says the same (wrong
    // options are said on stderr alone: see NumbersThatAreNoSettingsAreRefused)
    struct Case {
        QStringList args;
        int code;
        const char* kind;
        const char* port;
    };
    const Case cases[] = {
        {{"packet-test", "--tx", "/dev/no-such-port", "--rx", "/dev/no-such-port-2", "--json"}, 3, "port_not_found",
         "/dev/no-such-port"},
        {{"packet-test", "--tx", "/dev/no-such-port", "--rx", "/dev/no-such-port-2", "--count", "20", "--json-lines"}, 3,
         "port_not_found", "/dev/no-such-port"},
        {{"sweep", "--tx", "/dev/no-such-port", "--rx", "/dev/no-such-port-2", "--json"}, 3, "port_not_found",
         "/dev/no-such-port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        const QJsonObject error = json_of(r)["error"].toObject();
        EXPECT_EQ(error["kind"].toString(), c.kind) << r.out.toStdString();
        EXPECT_EQ(error["port"].toString(), c.port) << r.out.toStdString();
        EXPECT_FALSE(error["message"].toString().isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(r.err.isEmpty());  // and said to the person at the terminal as before
    }
    // without --json, stdout stays empty as it was
    EXPECT_TRUE(cli({"packet-test", "--tx", "/dev/no-such-port", "--rx", "/dev/no-such-port-2"}).out.isEmpty());
}

bool has_chinese(const QString& text)
{
    static const QRegularExpression han("[\\x{3400}-\\x{9fff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]");
    return text.contains(han);
}

TEST(CliUsage, OneLanguagePerRunChosenByLangOrTheEnvironment)
{
    struct Case {
        const char* name;
        QStringList args;
        QString environment;
        bool english;
    } cases[] = {
        {"main help, --lang", {"--lang", "en", "--help"}, "", true},
        {"a command's help, --lang= after it", {"sweep", "--help", "--lang=en"}, "", true},
        {"air time, the environment", {"airtime", "--size", "10", "--duty", "1"}, "en_US.UTF-8", true},
        {"a usage error", {"--lang", "en", "packet-test", "--tx", "x", "--rx", "y", "--size", "3"}, "", true},
        {"an unknown command", {"frobnicate"}, "en", true},
        {"a port that is not there", {"packet-test", "--tx", "/dev/no-such-port", "--rx", "/dev/no-such-port-2"}, "en", true},
        {"--lang wins over the environment", {"--lang", "zh_TW", "airtime", "--size", "10"}, "en", false},
        {"Chinese by default", {"airtime", "--size", "10"}, "", false},
        {"a usage error by default", {"packet-test", "--tx", "x"}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = cli(c.args, 60000, c.environment);
        const QString all = r.out + r.err;
        EXPECT_FALSE(all.trimmed().isEmpty());
        EXPECT_EQ(has_chinese(all), !c.english) << all.toStdString();
    }
    for (const char* command : {"sim", "packet-test", "send-file", "ports", "airtime", "sweep", "term"}) {
        SCOPED_TRACE(command);
        const Result r = cli({command, "--help"}, 60000, "en");
        EXPECT_TRUE(r.out.startsWith("usage: lora-uart-cli " + QString(command))) << r.out.toStdString();
        EXPECT_FALSE(has_chinese(r.out)) << r.out.toStdString();
    }
    const Result unknown = cli({"--lang", "fr", "airtime"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_TRUE(unknown.err.contains("--lang")) << unknown.err.toStdString();
}

TEST(CliSimulator, AnEnglishRunIsEnglishThroughout)
{
    // a saturating run on a line that loses a fifth of its radio packets (whatever the pace the
    // PC keeps): a summary with losses, the advice and the timing verdict
    {
        Sim lossy({"--loss", "0.2"});
        ASSERT_FALSE(lossy.a().isEmpty());
        const QStringList run = {"packet-test", "--tx", lossy.a(), "--rx", lossy.b(), "--count", "250", "--interval", "5"};
        const Result packets = cli(run, 60000, "en");
        EXPECT_EQ(packets.code, 1);
        EXPECT_TRUE(packets.out.contains("Estimated lost")) << packets.out.toStdString();
        EXPECT_TRUE(packets.out.contains("--csv")) << "the advice names the window's tab: " << packets.out.toStdString();
        EXPECT_FALSE(has_chinese(packets.out + packets.err)) << packets.out.toStdString() << packets.err.toStdString();
        // and in Chinese the advice is the command line's too
        const Result chinese = cli(run);
        EXPECT_TRUE(chinese.out.contains("--csv")) << chinese.out.toStdString();
        EXPECT_FALSE(chinese.out.contains("分頁")) << chinese.out.toStdString();
    }
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    TempDir dir;
    std::ofstream(dir.path() / "note.txt", std::ios::binary) << "hello";
    // the interval reports of a timed run, too
    const Result timed = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--duration", "1s", "--report-every",
                              "0.5s", "--interval", "50"},
                             60000, "en");
    EXPECT_TRUE(timed.out.contains("success rate")) << timed.out.toStdString();
    EXPECT_FALSE(has_chinese(timed.out + timed.err)) << timed.out.toStdString();
    const Result file = cli({"send-file", "--tx", sim.a(), "--rx", sim.b(), dir.q("note.txt"), "--save-dir", dir.q("in")},
                            60000, "en");
    EXPECT_EQ(file.code, 0) << file.out.toStdString();
    EXPECT_FALSE(has_chinese(file.out + file.err)) << file.out.toStdString() << file.err.toStdString();
}

TEST(CliSimulator, TheBuiltInPairOpensByEitherLanguagesNameInEveryLanguage)
{
    // README.md gives the Chinese names, README.txt the English ones: a user types either
    const QStringList chinese = {"LoRa 模擬器 (內建) A", "LoRa 模擬器 (內建) B"};
    const QStringList english = {"LoRa simulator (built-in) A", "LoRa simulator (built-in) B"};
    for (const QString& language : {QString(), QString("en")}) {
        for (const QStringList& names : {chinese, english}) {
            const QJsonObject r = json_of(cli({"packet-test", "--tx", names[0], "--rx", names[1], "--count", "5",
                                               "--interval", "100", "--json"},
                                              60000, language));
            EXPECT_EQ(r["sent"].toInt(), 5) << names[0].toStdString() << " / " << language.toStdString();
            EXPECT_EQ(r["received_ok"].toInt(), 5) << names[0].toStdString() << " / " << language.toStdString();
        }
    }
    // one name of each language is one pair: A and B still, not the same side twice
    const QJsonObject mixed = json_of(cli({"packet-test", "--tx", chinese[0], "--rx", english[1], "--count", "3",
                                           "--interval", "100", "--json"}));
    EXPECT_EQ(mixed["received_ok"].toInt(), 3);
}

TEST(CliSimulator, PortsAreListedWhileItRuns)
{
    LORA_SKIP_WITHOUT(lora::test::Needs::announced_port_list);
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    const QString tag = sim.pid_text();
    const Result during = cli({"ports"});
    EXPECT_TRUE(during.out.contains(sim.a() + "\t模擬器 A " + tag)) << during.out.toStdString();
    EXPECT_TRUE(during.out.contains(sim.b() + "\t模擬器 B " + tag));
    // described in the language of the one who lists them, not of the simulator
    const Result english = cli({"ports"}, 60000, "en");
    EXPECT_TRUE(english.out.contains(sim.a() + "\tSimulator A " + tag)) << english.out.toStdString();
    sim.stop();
    // other simulators (of tests running in parallel) may still be listed, this one not
    const Result after = cli({"ports"});
    EXPECT_FALSE(after.out.contains(tag)) << after.out.toStdString();
}

TEST(CliSimulator, PacketTestAgainstTheAirTime)
{
    Sim sim({"--bw", "125"});
    ASSERT_FALSE(sim.a().isEmpty());
    TempDir dir;

    // 8-byte packets take 36 ms on air at SF7/125 kHz: 60 ms is comfortably above
    QJsonObject safe = json_of(cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--size", "8",
                                    "--count", "20", "--interval", "60", "--json"}));
    EXPECT_EQ(safe["sent"].toInt(), 20);
    EXPECT_EQ(safe["received_ok"].toInt(), 20);
    EXPECT_EQ(safe["crc_fail"].toInt(), 0);
    EXPECT_EQ(safe["detail"].toString(), "全部封包正確收到。");

    // 32-byte packets take 72 ms on air; at 20 ms a 128-byte buffer is full after a few
    // packets, and from then on bytes are dropped
    Sim small_buffer({"--buffer", "128", "--bw", "125"});
    ASSERT_FALSE(small_buffer.a().isEmpty());
    const QString csv = dir.q("log.csv");
    QJsonObject fast = json_of(cli({"packet-test", "--tx", small_buffer.a(), "--rx", small_buffer.b(),
                                    "--size", "32", "--count", "40", "--interval", "20", "--csv", csv,
                                    "--json"}));
    EXPECT_EQ(fast["sent"].toInt(), 40);
    // no more arrive than the radio aired while the packets went, and the buffer's four and the
    // one on the air besides (a slow PC sends them further apart, and more get through)
    const double sending_ms = 39 * fast["send_period_ms"].toDouble();
    EXPECT_LE(fast["received_ok"].toInt(), sending_ms / 72.0 + 6) << "sent every " << fast["send_period_ms"].toDouble();
    // the packets sent before the buffer was full arrive whole and in order; the losses come after
    std::istringstream log(slurp(csv.toStdString()));
    std::string line;
    std::vector<int> good_rx;
    while (std::getline(log, line))
        if (line.find(",RX,") != std::string::npos && line.find(",OK,") != std::string::npos)
            good_rx.push_back(std::stoi(line.substr(line.find(",RX,") + 4)));
    ASSERT_GE(good_rx.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(good_rx[static_cast<std::size_t>(i)], i);
    EXPECT_GT(good_rx.back(), static_cast<int>(good_rx.size()) - 1) << "no packet was lost";
}

// --packets-csv: a row per packet number of the run, past the 255 a sequence byte tells apart;
// what it calls lost is exactly what the event CSV shows never arrived, and the summary's causes
// add up to the losses; every packet that came has the RSSI its byte told, and the settings line
// names how the byte was read
TEST(CliSimulator, ThePerPacketCsvListsEveryPacketAndExactlyTheLostOnes)
{
    Sim sim({"--loss", "0.05", "--seed", "7", "--rssi-byte", "dbm256"});
    ASSERT_FALSE(sim.a().isEmpty());
    TempDir dir;
    const QString packets = dir.q("packets.csv");
    const QString events = dir.q("events.csv");
    QJsonObject r = json_of(cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "300", "--interval",
                                 "25", "--rssi-byte", "dbm256", "--packets-csv", packets, "--csv", events, "--json"}));
    ASSERT_EQ(r["sent"].toInt(), 300);
    ASSERT_GT(r["lost"].toInt(), 0) << "a run with losses";
    long long by_cause = 0;
    for (const QJsonValue v : r["loss_causes"].toObject())
        by_cause += v.toInt();
    EXPECT_EQ(by_cause, r["lost"].toInt());

    std::set<int> arrived;  // the numbers of the RX rows of the event CSV
    {
        std::istringstream log(slurp(events.toStdString()));
        for (std::string line; std::getline(log, line);)
            if (const auto at = line.find(",RX,"); at != std::string::npos)
                arrived.insert(std::stoi(line.substr(at + 4)));
    }
    std::istringstream in(slurp(packets.toStdString()));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("\xEF\xBB\xBF# packet-test --tx ", 0), 0u) << line;
    EXPECT_NE(line.find(" --rssi-byte dbm256, "), std::string::npos) << line;
    std::getline(in, line);
    EXPECT_EQ(line, "packet,sent_at,received_at,delay_ms,fate,cause,diagnosis,rssi_dbm\r");
    int next = 0;
    std::set<int> lost;
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(cell);
        ASSERT_GE(cells.size(), 6u);
        EXPECT_EQ(std::stoi(cells[0]), next++);
        if (cells[4] == "lost") {
            lost.insert(std::stoi(cells[0]));
            EXPECT_FALSE(cells[5].empty()) << "a lost packet has a cause, unknown at worst";
        } else {
            EXPECT_EQ(cells[4], "ok");
            EXPECT_TRUE(arrived.count(std::stoi(cells[0])));
            ASSERT_EQ(cells.size(), 8u);
            const double rssi = std::stod(cells[7]);
            EXPECT_TRUE(rssi < 0.0 && rssi > -140.0) << "dBm from the simulator's link budget";
        }
    }
    EXPECT_EQ(next, 300);
    EXPECT_EQ(static_cast<int>(lost.size()), r["lost"].toInt());
    for (int n : lost)
        EXPECT_FALSE(arrived.count(n)) << n;
    EXPECT_GT(*arrived.rbegin(), 255);
}

// A run that lost packets points at the files the user asked to keep each packet in, and never
// advises an option already given: a file that could not be written is said on its own line
TEST(CliSimulator, TheAdviceOfALossyRunNamesTheFilesItKeptInsteadOfAskingForThem)
{
    Sim lossy({"--loss", "0.3", "--seed", "3"});
    ASSERT_FALSE(lossy.a().isEmpty());
    TempDir dir;
    const QString packets = dir.q("packets.csv");
    const QString events = dir.q("events.csv");
    const QString unwritable = "/nonexistent-dir/log.csv";
    struct Case {
        const char* name;
        QStringList options;
        QStringList named;  // the files the advice points at
    };
    for (const Case& c : {Case{"--packets-csv", {"--packets-csv", packets}, {packets}},
                          Case{"--csv", {"--csv", events}, {events}},
                          Case{"both", {"--csv", events, "--packets-csv", packets}, {packets, events}},
                          Case{"an unwritable --csv", {"--csv", unwritable}, {}}}) {
        SCOPED_TRACE(c.name);
        const Result r = cli(QStringList{"packet-test", "--tx", lossy.a(), "--rx", lossy.b(), "--count", "30",
                                         "--interval", "20"} + c.options);
        ASSERT_EQ(r.code, 1) << "a run with losses: " << r.out.toStdString();
        EXPECT_EQ(r.out.contains("成功率未達 100%"), !c.named.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("加上 --csv")) << r.out.toStdString();
        for (const QString& file : c.named)
            EXPECT_TRUE(r.out.contains(file)) << r.out.toStdString();
        if (c.named.isEmpty()) {
            EXPECT_FALSE(r.out.contains(unwritable)) << "it holds nothing: " << r.out.toStdString();
            EXPECT_TRUE(r.err.contains(unwritable)) << r.err.toStdString();
        }
    }
    // in English, the same
    const Result english = cli({"packet-test", "--tx", lossy.a(), "--rx", lossy.b(), "--count", "30", "--interval",
                                "20", "--packets-csv", packets, "--json"},
                               60000, "en");
    const QString detail = json_of(english)["detail"].toString();
    EXPECT_TRUE(detail.contains(packets) && !detail.contains("--csv")) << detail.toStdString();
}

TEST(CliSimulator, ProgressIsALiveLineOnATerminalAndNothingInAPipe)
{
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    TempDir dir;
    std::ofstream(dir.path() / "note.txt", std::ios::binary) << std::string(300, 'x');
    const QStringList packets = {"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "25", "--interval", "60"};
    const QStringList file = {"send-file", "--tx", sim.a(), "--rx", sim.b(), dir.q("note.txt"), "--slice", "16",
                              "--interval", "60", "--save-dir", dir.q("in")};

    // into a pipe (a script, a log file): the results only, no line rewritten in place
    for (const QStringList& args : {packets, file}) {
        SCOPED_TRACE(args[0].toStdString());
        const Result piped = cli(args);
        EXPECT_EQ(piped.code, 0) << piped.out.toStdString() << piped.err.toStdString();
        // (Windows ends lines written in text mode with CR LF; a line rewritten in place has a
        // CR of its own)
        EXPECT_FALSE(QString(piped.out).replace("\r\n", "\n").contains('\r')) << piped.out.toStdString();
        EXPECT_FALSE(piped.out.contains("已送出")) << piped.out.toStdString();
    }
    // on a terminal: a line rewritten in place while it runs, then the results
    LORA_SKIP_WITHOUT(lora::test::Needs::terminal_output);
    for (const QStringList& args : {packets, file}) {
        SCOPED_TRACE(args[0].toStdString());
        lora::test::Pty terminal;
        QProcess p;
        p.setStandardOutputFile(QString::fromStdString(terminal.name()));
        p.setProcessEnvironment(cli_environment());
        p.start(LORA_CLI_PATH, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        const lora::Bytes seen = terminal.read_until_quiet();
        const QString out = QString::fromUtf8(reinterpret_cast<const char*>(seen.data()), static_cast<qsizetype>(seen.size()));
        EXPECT_TRUE(out.contains("\r已送出 ")) << out.toStdString();
        EXPECT_TRUE(out.contains(args[0] == "packet-test" ? "成功率 100.0%" : "✅ 完整無誤")) << out.toStdString();
        // the live line is blanked before the result takes its place: spaces over all of the last
        // one (its Chinese characters two columns each), nothing of it left beside the result
        const QString lines = QString(out).replace("\r\n", "\n");  // the terminal's own line ends
        const qsizetype result_at = lines.lastIndexOf('\r');
        ASSERT_GT(result_at, 0) << out.toStdString();
        EXPECT_TRUE(lines.mid(result_at + 1).startsWith(args[0] == "packet-test" ? "送出 25 " : "傳送完成"))
            << out.toStdString();
        const qsizetype blank_at = lines.lastIndexOf('\r', result_at - 1);
        const qsizetype last_at = lines.lastIndexOf('\r', blank_at - 1);
        ASSERT_GE(last_at, 0) << out.toStdString();
        const QString blank = lines.mid(blank_at + 1, result_at - blank_at - 1);
        const QString last = lines.mid(last_at + 1, blank_at - last_at - 1).trimmed();
        EXPECT_TRUE(last.startsWith("已送出 ")) << out.toStdString();
        EXPECT_EQ(blank.count(' '), blank.size());
        qsizetype columns = 0;
        for (const QChar ch : last)
            columns += ch.unicode() >= 0x2E80 ? 2 : 1;
        EXPECT_GE(blank.size(), columns) << last.toStdString();
    }
}

TEST(CliSimulator, BitErrorsShowAsDamagedPackets)
{
    Sim sim({"--ber", "0.003", "--seed", "5"});
    ASSERT_FALSE(sim.a().isEmpty());
    QJsonObject r = json_of(cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--size", "16",
                                 "--count", "30", "--interval", "70", "--json"}));
    EXPECT_GT(r["crc_fail"].toInt(), 0);
    EXPECT_GT(r["received_ok"].toInt(), 0);
    EXPECT_LT(r["received_ok"].toInt(), 30);
    // bit errors only: every damaged packet is explained as bit errors
    EXPECT_EQ(r["damage"].toObject()["bit_errors"].toInt(), r["crc_fail"].toInt())
        << QJsonDocument(r).toJson().toStdString();
}

// With a channel model the simulator loses packets in the model's bursts, and the packet test
// counts what it lost; a file that is no model is refused with the reason
TEST(CliSimulator, AChannelModelDrivesTheLossesThePacketTestCounts)
{
    TempDir dir;
    lora::BurstModel model;
    model.interval_s = 0.03;
    model.good = {0.0, 0.6};
    model.bad = lora::ChannelState{1.0, 0.15};  // five packets at 30 ms, every 0.75 s
    const QString path = dir.q("channel.json");
    {
        std::ofstream out(fs::path(path.toStdString()), std::ios::binary);
        out << lora::history::channel_model_to_json(model);
    }
    Sim sim({"--channel", path, "--seed", "3"});
    ASSERT_FALSE(sim.a().isEmpty()) << sim.startup().toStdString();
    // the model's figures, apart as every other line's
    EXPECT_TRUE(sim.startup().contains(QString::fromUtf8("遺失 20.00%, 突發遺失: 平均每次"))) << sim.startup().toStdString();
    const QJsonObject j = json_of(cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "300", "--interval",
                                       "30", "--json"}));
    const QJsonObject tally = sim.idle_stats()["a_to_b"].toObject();
    EXPECT_GT(tally["packets_lost"].toInt(), 0);
    EXPECT_EQ(j["lost"].toInt(), tally["packets_lost"].toInt()) << QJsonDocument(j).toJson().toStdString();
    EXPECT_EQ(j["received_ok"].toInt() + j["lost"].toInt(), 300);
    // in words, the result says how long the bursts were and how often they came
    const Result words = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "200", "--interval", "30"});
    EXPECT_TRUE(words.out.contains(QString::fromUtf8("突發遺失: 平均每次"))) << words.out.toStdString();

    lora::BurstModel impossible = model;
    impossible.bad->loss = 7.0;
    struct Wrong {
        const char* name;
        std::string text;
    };
    for (const Wrong& w : {Wrong{"not JSON", "{\"format\""}, Wrong{"a run, no model", "{\"format\": \"lora-uart-tester run\"}"},
                           Wrong{"a loss above 1", lora::history::channel_model_to_json(impossible)}}) {
        SCOPED_TRACE(w.name);
        {
            std::ofstream out(fs::path(dir.q("wrong.json").toStdString()), std::ios::binary | std::ios::trunc);
            out << w.text;
        }
        const Result r = cli({"sim", "--channel", dir.q("wrong.json")});
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains("wrong.json")) << r.err.toStdString();
    }
}

TEST(CliSimulator, SendFileAtASafeInterval)
{
    Sim sim({"--bw", "125"});
    ASSERT_FALSE(sim.a().isEmpty());
    TempDir dir;
    std::string content(1500, '\0');
    std::mt19937 rng(9);
    for (char& c : content)
        c = static_cast<char>(rng());
    std::ofstream(dir.path() / "payload.bin", std::ios::binary) << content;

    // a DATA frame of a 32-byte slice is 40 bytes: 82 ms on air
    const Result ok = cli({"send-file", "--tx", sim.a(), "--rx", sim.b(), dir.q("payload.bin"),
                           "--slice", "32", "--interval", "100", "--save-dir", dir.q("in")});
    EXPECT_EQ(ok.code, 0) << ok.out.toStdString() << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains("✅ 完整無誤 (MD5 相符,無遺失封包)"));
    EXPECT_EQ(slurp(dir.path() / "in" / "recv_payload.bin"), content);
}

TEST(CliSimulator, SendFileSavesWhereTheWindowDoesUnlessTold)
{
    LORA_SKIP_WITHOUT(lora::test::Needs::documents_under_home);
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    TempDir dir;
    std::ofstream(dir.path() / "note.txt", std::ios::binary) << "across the room";
    QProcessEnvironment env = cli_environment();
    env.insert("HOME", dir.q("home"));
    env.insert("XDG_CONFIG_HOME", dir.q("home/.config"));  // no user-dirs.dirs: the usual ~/Documents
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(LORA_CLI_PATH, {"send-file", "--tx", sim.a(), "--rx", sim.b(), dir.q("note.txt"), "--interval", "100", "--json"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const Result r{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const fs::path saved = dir.path() / "home" / "Documents" / "LoRa UART received" / "recv_note.txt";
    EXPECT_EQ(json_of(r)["path"].toString().toStdString(), saved.string());
    EXPECT_EQ(slurp(saved), "across the room");
}

TEST(CliSimulator, SendFileAtATooShortInterval)
{
    // three frames fill the module's buffer: at 40 ms a frame against 82 ms on air it overflows
    // within a few, and still does where a slow PC sends them some milliseconds late
    Sim sim({"--bw", "125", "--buffer", "128"});
    ASSERT_FALSE(sim.a().isEmpty());
    TempDir dir;
    std::ofstream(dir.path() / "payload.bin", std::ios::binary) << std::string(1500, 'x');
    const Result short_interval = cli({"send-file", "--tx", sim.a(), "--rx", sim.b(), dir.q("payload.bin"),
                                       "--slice", "32", "--interval", "40", "--save-dir", dir.q("in2"),
                                       "--wait", "8", "--json"});
    EXPECT_EQ(short_interval.code, 1);
    const QJsonObject j = json_of(short_interval);
    EXPECT_FALSE(j["ok"].toBool());
    // END or not, the receiving side says what it has, and the advice fits lost slices
    EXPECT_TRUE(j["judged"].toBool()) << short_interval.out.toStdString();
    EXPECT_GT(j["lost_count"].toInt(), 0);
    EXPECT_TRUE(j["verdict"].toString().startsWith("⚠️ 檔案不完整: ")) << j["verdict"].toString().toStdString();
    EXPECT_TRUE(j["verdict"].toString().contains("請加大傳送間隔"));
}

TEST(CliSimulator, ATestRightAfterASaturatingOneCountsOnlyItsOwnPackets)
{
    // 32-byte packets take 36 ms on air at SF7/250 kHz. At half of that the module's buffer fills
    // (a slow PC's late sends too) and is still full when the first test ends; the second must
    // not count what it still sends.
    Sim sim({"--bw", "250"});
    ASSERT_FALSE(sim.a().isEmpty());
    const Result saturating = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--size", "32",
                                   "--count", "300", "--interval", "18", "--json"});
    EXPECT_EQ(saturating.code, 1) << saturating.out.toStdString();
    EXPECT_LE(json_of(saturating)["success_rate"].toDouble(), 100.0);

    const Result clean = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--size", "32",
                              "--count", "20", "--interval", "72", "--json"});
    EXPECT_EQ(clean.code, 0) << clean.out.toStdString();
    const QJsonObject j = json_of(clean);
    EXPECT_EQ(j["sent"].toInt(), 20);
    EXPECT_EQ(j["received_ok"].toInt(), 20);
    EXPECT_EQ(j["lost"].toInt(), 0);
    EXPECT_EQ(j["crc_fail"].toInt(), 0);
    EXPECT_EQ(j["success_rate"].toDouble(), 100.0);
    EXPECT_EQ(j["detail"].toString(), "全部封包正確收到。");
}

TEST(CliSimulator, OutcomeIsInTheExitCode)
{
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    // an unwritable CSV path: the result is still printed, the code says the CSV is missing
    const Result no_csv = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "5",
                               "--interval", "60", "--csv", "/nonexistent-dir/log.csv"});
    EXPECT_EQ(no_csv.code, 5);
    EXPECT_TRUE(no_csv.out.startsWith("送出 5  |  收到正確 5  |")) << no_csv.out.toStdString();
    EXPECT_TRUE(no_csv.err.contains("/nonexistent-dir/log.csv"));

    // the simulator goes away mid-test: a device failure, named, with its own code
    if (!lora::test::has(lora::test::Needs::vanishing_ports))
        return;
    QProcess run;
    run.setProcessEnvironment(cli_environment());
    run.start(LORA_CLI_PATH, {"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "200",
                              "--interval", "60", "--json"});
    ASSERT_TRUE(run.waitForStarted());
    QThread::msleep(1500);
    sim.stop();
    ASSERT_TRUE(run.waitForFinished(30000));
    const QJsonObject j = QJsonDocument::fromJson(run.readAllStandardOutput()).object();
    EXPECT_EQ(run.exitCode(), 4) << QJsonDocument(j).toJson().toStdString();
    EXPECT_NE(j["ended"].toString(), "completed");
    EXPECT_FALSE(j["all_good"].toBool());
    EXPECT_TRUE(j["detail"].toString().contains("測試提前結束")) << j["detail"].toString().toStdString();
}

TEST(CliSimulator, AnInterruptedSendDoesNotSpeakForTheNextFile)
{
    Sim sim;  // the default radio carries 32-byte slices every 80 ms
    ASSERT_FALSE(sim.a().isEmpty());
    TempDir dir;
    std::ofstream(dir.path() / "first.txt", std::ios::binary) << std::string(4000, 'f');
    std::string second(600, '\0');
    std::mt19937 rng(3);
    for (char& c : second)
        c = static_cast<char>(rng());
    std::ofstream(dir.path() / "second.bin", std::ios::binary) << second;

    // the first send dies half way: its META and DATA are out, its END never comes
    QProcess first;
    first.setProcessEnvironment(cli_environment());
    first.start(LORA_CLI_PATH, {"send-file", "--tx", sim.a(), "--rx", sim.b(), dir.q("first.txt"),
                                "--save-dir", dir.q("in")});
    ASSERT_TRUE(first.waitForStarted());
    QThread::msleep(2500);
    first.kill();
    first.waitForFinished(5000);

    const Result r = cli({"send-file", "--tx", sim.a(), "--rx", sim.b(), dir.q("second.bin"),
                          "--save-dir", dir.q("in"), "--json"});
    const QJsonObject j = json_of(r);
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(j["path"].toString().endsWith("recv_second.bin")) << r.out.toStdString();
    EXPECT_EQ(j["verdict"].toString(), "✅ 完整無誤 (MD5 相符,無遺失封包)");
    EXPECT_EQ(slurp(dir.path() / "in" / "recv_second.bin"), second);
    EXPECT_FALSE(fs::exists(dir.path() / "in" / "recv_first.txt"));
}

TEST(CliUsage, NumbersThatAreNoSettingsAreRefused)
{
    // every kind of numeric option: whole numbers, real numbers, ranges; nothing may start
    const QStringList pt = {"packet-test", "--tx", "/dev/null", "--rx", "/dev/null"};
    const QStringList sf = {"send-file", "--tx", "/dev/null", "--rx", "/dev/null", LORA_CLI_PATH};
    struct Case {
        QStringList args;
        const char* option;
    };
    const std::vector<Case> cases = {
        {{"sim", "--idle-ms", "nan"}, "--idle-ms"},
        {{"sim", "--idle-ms", "inf"}, "--idle-ms"},
        {{"sim", "--loss", "nan"}, "--loss"},
        {{"sim", "--ber", "-inf"}, "--ber"},
        {{"sim", "--ber", "1.5"}, "--ber"},
        {{"sim", "--baud", "0"}, "--baud"},
        {{"sim", "--buffer", "1e3"}, "--buffer"},
        {{"sim", "--sf", "13"}, "--sf"},
        {pt + QStringList{"--count", "nan"}, "--count"},
        {pt + QStringList{"--interval", "-1"}, "--interval"},
        {pt + QStringList{"--interval", "nan"}, "--interval"},
        {pt + QStringList{"--interval", "1.5ms"}, "--interval"},
        {pt + QStringList{"--min-rate", "nan"}, "--min-rate"},
        {pt + QStringList{"--min-rate", "101"}, "--min-rate"},
        {pt + QStringList{"--duration", "8 hours"}, "--duration"},
        {pt + QStringList{"--duration", "0"}, "--duration"},
        {pt + QStringList{"--report-every", "-10s"}, "--report-every"},
        {pt + QStringList{"--json", "--json-lines"}, "--json-lines"},
        {sf + QStringList{"--wait", "nan"}, "--wait"},
        {sf + QStringList{"--wait", "infinity"}, "--wait"},
        {sf + QStringList{"--slice", "0"}, "--slice"},
        {sf + QStringList{"--slice", "4097"}, "--slice"},
        {pt + QStringList{"--sub-packet", "0"}, "--sub-packet"},
        {sf + QStringList{"--subpacket", "256"}, "--subpacket"},
        {pt + QStringList{"--sub-packet", "64", "--subpacket", "64"}, "--subpacket"},
        {{"sim", "--subpacket", "0"}, "--subpacket"},
        {{"airtime", "--size", "300"}, "--size"},
        {{"airtime", "--duty", "0"}, "--duty"},
        {{"airtime", "--duty", "1", "--dwell", "400"}, "--dwell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = cli(c.args, 5000);
        EXPECT_EQ(r.code, 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.option)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << "printed before the usage error: " << r.out.toStdString();
    }
}

TEST(CliUsage, AFileWhoseFramesTheRssiByteWouldSplitIsRefusedBeforeAPortOpens)
{
    // the program itself is the file: megabytes, so every DATA frame is the slice + 8 bytes
    const QStringList sf = {"send-file", "--tx", "/dev/null", "--rx", "/dev/null", LORA_CLI_PATH, "--rssi-byte", "dbm256"};
    struct Case {
        QStringList args;
        const char* said;
    };
    const std::vector<Case> cases = {
        {sf + QStringList{"--slice", "240"}, "DATA 訊框有 248 bytes,子封包只有 240 bytes"},
        {sf + QStringList{"--slice", "233"}, "--slice 232 以下"},
        {sf + QStringList{"--slice", "60", "--sub-packet", "64"}, "--slice 56 以下"},
        {sf + QStringList{"--slice", "60", "--subpacket", "64"}, "DATA 訊框有 68 bytes,子封包只有 64 bytes"},
        {sf + QStringList{"--slice", "16", "--sub-packet", "32"}, "請用較大的 --sub-packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = cli(c.args, 20000);
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("RSSI byte")) << r.err.toStdString();
    }
    // a frame that fits gets as far as the ports
    const Result fits = cli(sf + QStringList{"--slice", "232"}, 20000);
    EXPECT_NE(fits.code, 0);
    EXPECT_FALSE(fits.err.contains("子封包")) << fits.err.toStdString();
}

TEST(CliSimulator, ATimedRunReportsEveryIntervalAsJsonLinesThenItsResult)
{
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--duration", "3s", "--report-every", "1s",
                          "--interval", "40", "--json-lines"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4) << r.out.toStdString();
    long long sent = 0, good = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i].toUtf8());
        ASSERT_TRUE(doc.isObject()) << lines[i].toStdString();
        const QJsonObject o = doc.object();
        if (i + 1 < lines.size()) {
            EXPECT_EQ(o["type"].toString(), "interval");
            EXPECT_EQ(o["index"].toInt(), i + 1);
            sent += o["sent"].toInt();
            good += o["received_ok"].toInt();
        } else {
            // the result last: the intervals add up to it, and 3 s of packets every 40 ms were sent
            EXPECT_EQ(o["type"].toString(), "summary");
            EXPECT_EQ(o["sent"].toInt(), sent);
            EXPECT_EQ(o["received_ok"].toInt(), good);
            // the time ended the sending: never more than 3 s at 40 ms allow (how closely a
            // busy machine, or Wine, keeps the pace is the pacing benchmark's to say)
            EXPECT_LE(o["sent"].toInt(), 3000 / 40 + 1);
            EXPECT_GT(o["sent"].toInt(), 3000 / 40 / 4);
            EXPECT_TRUE(o["all_good"].toBool());
        }
    }
}

TEST(CliUsage, AirtimeSpeaksOfTheSimulatorsRadioAndTheRegionsLimit)
{
    struct Case {
        QStringList args;
        double airtime_ms, shortest_ms;
        std::optional<double> region_min_ms;
        bool dwell_ok;
    };
    const Case cases[] = {
        // the simulator's radio, SF7 / 250 kHz, unless told otherwise
        {{"--size", "4"}, 15.488, 15.5, std::nullopt, true},
        {{"--size", "4", "--bw", "125"}, 30.976, 31.0, std::nullopt, true},
        {{"--size", "4", "--bw", "125", "--duty", "1"}, 30.976, 3097.6, 3097.6, true},
        {{"--size", "32", "--sf", "12", "--bw", "125", "--dwell", "400"}, 1810.432, 1810.5, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = cli(QStringList{"airtime", "--json"} + c.args, 5000);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QJsonObject p = json_of(r)["packets"].toArray()[0].toObject();
        EXPECT_NEAR(p["airtime_ms"].toDouble(), c.airtime_ms, 0.001);
        EXPECT_NEAR(p["shortest_interval_ms"].toDouble(), c.shortest_ms, 1e-6);
        EXPECT_EQ(p["region_min_interval_ms"].isNull(), !c.region_min_ms.has_value());
        if (c.region_min_ms) {
            EXPECT_NEAR(p["region_min_interval_ms"].toDouble(), *c.region_min_ms, 1e-6);
        }
        EXPECT_EQ(p["dwell_ok"].toBool(), c.dwell_ok);
    }
    // the duty cycle at a chosen interval
    const Result r = cli({"airtime", "--size", "8", "--interval", "20"}, 5000);
    EXPECT_TRUE(r.out.contains("間隔 20 ms 時工作週期 90.2 %")) << r.out.toStdString();
}

TEST(CliSimulator, JoinsTwoExistingPorts)
{
    LORA_SKIP_WITHOUT(lora::test::Needs::simulator_made_ports);
    // two pseudo-terminals stand in for the near ends of two null-modem pairs: the simulator
    // opens them by name; the test plays the hosts on the far ends
    lora::test::Pty host_a, host_b;
    const QString held_a = QString::fromStdString(host_a.name()), held_b = QString::fromStdString(host_b.name());
    Sim sim({"--ports", held_a, held_b});
    // what it holds is named as taken, not as the ends to open (opening those fails)
    EXPECT_TRUE(sim.startup().contains("模擬器使用 " + held_a + " 與 " + held_b)) << sim.startup().toStdString();
    EXPECT_TRUE(sim.a().isEmpty()) << sim.startup().toStdString();
    const std::string packet = "\xA5\x07\x07\x08\x09\x0A\x0B\x4E";
    host_a.write(packet);
    EXPECT_EQ(host_b.read(packet.size(), std::chrono::seconds(5)), packet);
    host_b.write("back");
    EXPECT_EQ(host_a.read(4, std::chrono::seconds(5)), "back");
    sim.stop();

    // with the far ends named, those are the A: and B: lines
    lora::test::Pty again_a, again_b;
    Sim named({"--ports", QString::fromStdString(again_a.name()) + "=/dev/far-end-a",
               QString::fromStdString(again_b.name()) + "=/dev/far-end-b"});
    EXPECT_EQ(named.a(), "/dev/far-end-a") << named.startup().toStdString();
    EXPECT_EQ(named.b(), "/dev/far-end-b");
    for (const QStringList& bad : {QStringList{"--ports", "x=", "y=z"}, QStringList{"--ports", "x=a", "y"}}) {
        const Result r = cli(QStringList{"sim"} + bad);
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--ports")) << r.err.toStdString();
    }
}

TEST(CliSimulator, TimingTellsAKeptUpLinkFromASaturatedOne)
{
    // 16-byte packets take 25.7 ms on air at SF7/250 kHz; each period is a send plus the
    // interval, and a send over a loaded machine may take a few ms, so the saturated case keeps
    // well clear of the airtime. Its backlog must still drain within the final 0.3 s wait:
    // 30 packets at 20 ms leave about 30 × 5.7 ms, plus one delay of ~27 ms.
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    struct Case {
        const char* interval;
        bool saturated;
    } cases[] = {{"31", false}, {"20", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        const QJsonObject before = sim.idle_stats()["a_to_b"].toObject();
        const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--size", "16", "--count", "30",
                              "--interval", c.interval, "--json"});
        const QJsonObject j = json_of(r);
        const QJsonObject after = sim.idle_stats()["a_to_b"].toObject();
        EXPECT_EQ(j["lost"].toInt(), 0) << "saturation must show before any loss";
        // a machine that could not keep the pace (Wine, at times, with the simulator under it
        // too) ran another test than the one asked: its verdict is about that one
        if (j["send_period_ms"].toDouble() > 1.1 * (std::stod(c.interval) + 16 * 10 * 1000.0 / 115200)) {
            std::printf("[ SKIPPED  ] %s ms: the packets went every %.1f ms\n", c.interval,
                        j["send_period_ms"].toDouble());
            continue;
        }
        EXPECT_EQ(j["saturated"].toBool(), c.saturated) << r.out.toStdString();
        // a link that keeps up delivers at the pace the packets really left (a loaded machine
        // may stretch that past the asked interval); a saturated one at its airtime: one packet's
        // where the simulator aired them one by one. One starved by a busy PC read some late:
        // together, and joined them into one radio packet, which airs in less than two, or in
        // halves more than its idle gap apart, and aired each half alone, which costs more. Then
        // the period lies between one packet's air time and the simulator's own time on the air
        // per packet.
        const int aired = after["packets_aired"].toInt() - before["packets_aired"].toInt();
        const double air_per_packet = (after["air_ms"].toDouble() - before["air_ms"].toDouble()) / 30;
        if (c.saturated && aired == 30) {
            EXPECT_NEAR(j["receive_period_ms"].toDouble(), 25.728, 0.5);
        } else if (c.saturated) {
            std::printf("[   NOTE   ] the simulator aired the 30 packets as %d radio packets, %.3f ms on air a packet\n",
                        aired, air_per_packet);
            EXPECT_GE(j["receive_period_ms"].toDouble(), std::min(25.728, air_per_packet) - 0.5);
            EXPECT_LE(j["receive_period_ms"].toDouble(), std::max(25.728, air_per_packet) + 0.5);
        } else
            EXPECT_NEAR(j["receive_period_ms"].toDouble(), j["send_period_ms"].toDouble(), 1.0);
        EXPECT_GE(j["send_period_ms"].toDouble(), std::stod(c.interval) - 0.5);
        for (const char* key : {"send_period_ms", "delay_min_ms", "delay_median_ms", "delay_p95_ms",
                                "delay_max_ms", "delay_trend_ms_per_packet"})
            EXPECT_TRUE(j[key].isDouble()) << key;
        EXPECT_LE(j["delay_min_ms"].toDouble(), j["delay_median_ms"].toDouble());
        EXPECT_LE(j["delay_p95_ms"].toDouble(), j["delay_max_ms"].toDouble());
    }
}

// 8-byte packets take 18.05 ms on the simulator's air; sent every 17.7 ms (2 % too fast) the
// module's queue grows by 0.35 ms a packet and never comes back down: the command line says the
// backlog grows, with the cost of a packet, as the window does on the same run (one verdict)
TEST(CliSimulator, ALinkTwoPerCentTooSlowHasAGrowingBacklog)
{
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    const QJsonObject before = sim.idle_stats()["a_to_b"].toObject();
    const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--size", "8", "--count", "300",
                          "--interval", "17.7", "--json"});
    const QJsonObject j = json_of(r);
    const QJsonObject after = sim.idle_stats()["a_to_b"].toObject();
    const int aired = after["packets_aired"].toInt() - before["packets_aired"].toInt();
    const double air_per_packet = (after["air_ms"].toDouble() - before["air_ms"].toDouble()) / std::max(aired, 1);
    EXPECT_EQ(j["received_ok"].toInt() * 8, after["uart_out"].toInt() - before["uart_out"].toInt());
    // a machine that sent them no faster than the module airs them, or starved the simulator so
    // that it joined packets into one radio packet, ran another test than the one asked
    if (j["send_period_ms"].toDouble() >= air_per_packet || aired != 300) {
        std::printf("[ SKIPPED  ] the packets went every %.2f ms as %d radio packets of %.2f ms: %s\n",
                    j["send_period_ms"].toDouble(), aired, air_per_packet,
                    j["timing"].toString().toStdString().c_str());
        return;
    }
    EXPECT_EQ(j["link_verdict"].toString(), "backlog_grows") << j["timing"].toString().toStdString();
    EXPECT_TRUE(j["saturated"].toBool());
    EXPECT_NEAR(j["cost_ms"].toDouble(), air_per_packet, lora::test::cost_tolerance(air_per_packet));
    EXPECT_TRUE(j["timing"].toString().contains("積壓持續增加")) << j["timing"].toString().toStdString();
    EXPECT_EQ(j["stalls"].toObject()["count"].toInt(), 0) << "a growth that never comes back down is no stall";
}

TEST(CliSimulator, ALateTailFromABackloggedModuleIsWaitedForNotCountedLost)
{
    Sim sim({"--bw", "125"});
    ASSERT_FALSE(sim.a().isEmpty());
    // 14 × 32 bytes fit the module's 512-byte buffer, but at 10 ms a packet against ~72 ms on
    // air the last ones arrive ~0.9 s after their send (still 0.7 s where a slow PC sends every
    // 20 ms), past the 0.3 s final wait
    const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--size", "32", "--count", "14",
                          "--interval", "10", "--json"});
    const QJsonObject j = json_of(r);
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_EQ(j["received_ok"].toInt(), 14);
    EXPECT_EQ(j["lost"].toInt(), 0);
    EXPECT_TRUE(j["saturated"].toBool()) << "the timing line still tells the interval cannot last";
    EXPECT_GT(j["delay_max_ms"].toDouble(), 300.0);
}

TEST(CliSimulator, CtrlCEndsTheSendingButNotThePacketsOnTheirWay)
{
    LORA_SKIP_WITHOUT(lora::test::Needs::stop_signal);
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    // 16-byte packets are ~26 ms on air plus the UART: each one is on its way for ~30 ms, so
    // stopping after 0.7 s cuts the sending with a packet in flight more often than not
    QProcess p;
    p.setProcessEnvironment(cli_environment());
    p.start(LORA_CLI_PATH, {"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--size", "16", "--count", "1000",
                            "--interval", "35", "--json"});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(700);
    p.terminate();  // SIGTERM, handled as Ctrl-C
    ASSERT_TRUE(p.waitForFinished(10000));
    const QJsonObject j = json_of({p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), {}});
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_EQ(j["ended"].toString(), "interrupted");
    EXPECT_GT(j["sent"].toInt(), 3);
    EXPECT_LT(j["sent"].toInt(), 1000);
    EXPECT_EQ(j["received_ok"].toInt(), j["sent"].toInt()) << "a packet in flight was cut off";
    EXPECT_EQ(j["lost"].toInt(), 0);
}

TEST(CliSimulator, AFileWhoseNameIsNotUtf8IsSentAndReportedInValidJson)
{
    LORA_SKIP_WITHOUT(lora::test::Needs::non_unicode_file_names);
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    TempDir dir;
    const std::string name = "bad\xff" "name.bin";  // a Latin-1 name on a UTF-8 system
    std::ofstream(dir.path() / name, std::ios::binary) << std::string(100, 'q');
    // the path goes to the program as its own bytes, as a shell passes it (QProcess would
    // re-encode the name as UTF-8)
    QProcess p;
    QProcessEnvironment env = cli_environment();
    env.insert("DIR", dir.q(""));
    p.setProcessEnvironment(env);
    p.start("/bin/sh", {"-c", "exec \"$0\" send-file --tx \"$1\" --rx \"$2\" --save-dir \"$DIR/in\" --json "
                              "\"$(printf '%s/bad\\377name.bin' \"$DIR\")\"",
                        LORA_CLI_PATH, sim.a(), sim.b()});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput();
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    ASSERT_TRUE(doc.isObject()) << out.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(doc.object()["verdict"].toString(), "✅ 完整無誤 (MD5 相符,無遺失封包)");
    EXPECT_TRUE(doc.object()["path"].toString().endsWith(QString::fromUtf8("recv_bad\xEF\xBF\xBDname.bin")))
        << doc.object()["path"].toString().toStdString();
}

TEST(CliSimulator, AChineseFileNameIsSentAndSavedUnderItsName)
{
    // on Windows the name reaches the program through the UTF-16 command line, not the 8-bit
    // code page's question marks
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    TempDir dir;
    const QString name = QString::fromUtf8("測試檔案.bin");
    {
        QFile f(dir.q("") + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200, 'z'));
    }
    const Result r = cli({"send-file", "--tx", sim.a(), "--rx", sim.b(), dir.q("") + "/" + name, "--save-dir",
                          dir.q("in"), "--json"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject j = json_of(r);
    EXPECT_TRUE(j["path"].toString().endsWith("recv_" + name)) << j["path"].toString().toStdString();
    EXPECT_TRUE(QFile::exists(dir.q("in") + "/recv_" + name));
}

// --- the packet test at the link's limit, through the simulator, against its own tally ---

namespace {

double airtime_ms(int bytes)
{
    // the simulator's default radio, SF7 / 250 kHz (lora-uart-cli airtime --bw 250)
    return bytes == 4 ? 15.488 : 0.0;
}

}  // namespace

TEST(CliSimulator, ADeepQueueDeliversEveryPacketInOrder)
{
    Sim sim({"--buffer", "16000"});
    ASSERT_FALSE(sim.a().isEmpty());
    const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "600", "--interval", "5",
                          "--json"});
    const QJsonObject j = json_of(r);
    EXPECT_EQ(j["received_ok"].toInt(), 600) << r.out.toStdString();
    EXPECT_EQ(j["lost"].toInt(), 0);
    EXPECT_EQ(j["duplicates"].toInt(), 0);
    EXPECT_EQ(j["late"].toInt(), 0);
    EXPECT_EQ(j["all_good"].toBool(), true);
    const QJsonObject tally = sim.idle_stats()["a_to_b"].toObject();
    EXPECT_EQ(tally["uart_out"].toInt(), 600 * 4);
    // the last packet waited behind all the others: everything the module aired less the 599
    // send periods. (A simulator starved by a busy PC reads packets late and together, and
    // airs them as one radio packet, as a module does: its own tally of time on the air
    // is the measure, not 600 air times.) That delay is one sample: a read held up on a busy PC,
    // in the simulator or in the tool, moves it by as long as it was held (80 ms seen beside
    // stress-ng); a module that took a mere 1 ms more per packet would be 600 ms off.
    const double period = j["send_period_ms"].toDouble();
    EXPECT_NEAR(j["delay_max_ms"].toDouble(), tally["air_ms"].toDouble() - 599 * period, 150.0);
    EXPECT_EQ(j["link_verdict"].toString(), "backlog_grows");
    if (tally["packets_aired"].toInt() == 600) {
        EXPECT_NEAR(j["cost_ms"].toDouble(), airtime_ms(4), lora::test::cost_tolerance(airtime_ms(4)));
    }
}

// The safe-rate finder over the simulator in real time: a fast radio, a line that loses packets
// whatever the pacing, and a module that joins packets sent close together. Each answer is
// checked by packet tests at it (decimals, as the finder gives them) and below it.
TEST(CliSimulator, SweepAnswersHoldAtTheAnswerAndNotBelowIt)
{
    // one simulator at a time: on Windows each takes two of the four COM port pairs
    {
        Sim fast({"--bw", "500"});
        ASSERT_FALSE(fast.a().isEmpty());
        for (const int size : {4, 16}) {
            SCOPED_TRACE(size);
            const QJsonObject before = fast.idle_stats()["a_to_b"].toObject();
            const Result r = cli({"sweep", "--tx", fast.a(), "--rx", fast.b(), "--sizes", QString::number(size), "--slice",
                                  "0", "--sf", "7", "--bw", "500", "--json"},
                                 120000);
            EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
            const QJsonArray results = json_of(r)["results"].toArray();
            ASSERT_EQ(results.size(), 1);
            const QJsonObject a = results[0].toObject();
            ASSERT_TRUE(a["answered"].toBool()) << a["note"].toString().toStdString();
            const double t = a["predicted_airtime_ms"].toDouble();
            const double answer = a["safe_interval_ms"].toDouble();
            // the cost is one packet's air time when the simulator aired the sweep's packets one
            // by one; one that read them late and together (a starved simulator, Wine's serial
            // ports) joined some into one radio packet, which costs less per packet
            const QJsonObject after = fast.idle_stats()["a_to_b"].toObject();
            const auto grew = [&](const char* key) { return after[key].toInt() - before[key].toInt(); };
            const bool one_by_one = grew("packets_aired") * size == grew("uart_in") - grew("overflow_dropped");
            if (one_by_one) {
                EXPECT_NEAR(a["cost_ms"].toDouble(), t, lora::test::cost_tolerance(t));
            }
            // A packet's period is its send and the pause after it. Wine's COM ports take several
            // ms to say a packet has left, so there an answer is a pause that many ms short of
            // the air time, and the tests at and below it are what holds. How tight it is holds
            // where the simulator kept the pace too (a starved one airs late and answers slower).
            // An answer measured on joined packets is the answer for a cheaper link than one
            // that airs them one by one, and may lie below one packet's air time.
            if (lora::test::port_timing().paces_as_asked && one_by_one) {
                EXPECT_GE(answer, t);
                EXPECT_LE(answer, 1.07 * t) << "cost " << a["cost_ms"].toDouble() << " ms";
            }
            if (!one_by_one)
                std::printf("[   NOTE   ] the simulator joined some of the sweep's packets: its answer %.1f ms is not "
                            "judged against the air time %.3f ms\n",
                            answer, t);

            const QStringList test = {"packet-test", "--tx", fast.a(), "--rx", fast.b(), "--size",
                                      QString::number(a["size"].toInt()), "--count", "200", "--json", "--interval"};
            // each test's result, and how many radio packets the simulator aired for its packets:
            // one starved by a busy PC read some late, and joined them (cheaper a packet, so a link
            // below the answer may keep up) or aired one in halves (dearer, so one at it may not)
            const auto packet_test = [&](double interval, int& extra_aired) {
                const QJsonObject from = fast.idle_stats()["a_to_b"].toObject();
                const QJsonObject j = json_of(cli(test + QStringList{QString::number(interval, 'f', 1)}));
                const QJsonObject to = fast.idle_stats()["a_to_b"].toObject();
                const auto more = [&](const char* key) { return to[key].toInt() - from[key].toInt(); };
                const int taken = more("uart_in") - more("overflow_dropped");
                extra_aired = more("packets_aired") - taken / size;
                if (extra_aired != 0)
                    std::printf("[   NOTE   ] at %.1f ms the simulator aired %d radio packets for %d packets taken: "
                                "its verdict %s\n",
                                interval, more("packets_aired"), taken / size,
                                j["link_verdict"].toString().toStdString().c_str());
                // what it counts is what the simulator delivered
                EXPECT_EQ(j["received_ok"].toInt() * size, more("uart_out")) << j["timing"].toString().toStdString();
                return j;
            };
            int at_extra = 0, below_extra = 0;
            const QJsonObject at = packet_test(answer, at_extra);
            if (at_extra <= 0) {
                EXPECT_EQ(at["received_ok"].toInt(), 200);
                if (one_by_one) {
                    EXPECT_EQ(at["link_verdict"].toString(), "keeps_up") << at["timing"].toString().toStdString();
                }
            }
            const QJsonObject below = packet_test(0.9 * answer, below_extra);
            // below the answer the link falls behind — when the packets really went closer than
            // the air time (a slow host, Wine's serial ports, sends them further apart and says so)
            if (below_extra >= 0 && below["send_period_ms"].toDouble() <= 0.95 * t) {
                EXPECT_TRUE(below["saturated"].toBool()) << below["timing"].toString().toStdString();
            }
        }
    }

    // a fifth of the radio packets lost on the way: measured at a generous interval and named,
    // not taken for a rate limit
    {
        Sim lossy({"--bw", "125", "--loss", "0.2"});
        ASSERT_FALSE(lossy.a().isEmpty());
        const Result l = cli({"sweep", "--tx", lossy.a(), "--rx", lossy.b(), "--sizes", "8", "--slice", "0"}, 120000);
        EXPECT_EQ(l.code, 0) << l.out.toStdString();
        EXPECT_TRUE(l.out.contains("基準 8 bytes")) << l.out.toStdString();
        EXPECT_TRUE(l.out.contains("隨機遺失,與間隔無關")) << l.out.toStdString();
    }

    // packets sent within 20 ms of each other leave the module as one radio packet
    Sim merging({"--bw", "125", "--idle-ms", "20"});
    ASSERT_FALSE(merging.a().isEmpty());
    const Result m = cli({"sweep", "--tx", merging.a(), "--rx", merging.b(), "--sizes", "4", "--slice", "0"}, 120000);
    EXPECT_EQ(m.code, 0) << m.out.toStdString();
    EXPECT_TRUE(m.out.contains("被模組合併送出")) << m.out.toStdString();
}

TEST(CliSimulator, TheCountsAreTheSimulatorsOwnTally)
{
    // the default module buffer fills after some 190 packets; from then on it drops
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "1000", "--interval", "5",
                          "--json"});
    const QJsonObject j = json_of(r);
    const QJsonObject tally = sim.idle_stats()["a_to_b"].toObject();
    const int delivered = tally["uart_out"].toInt() / 4;
    EXPECT_EQ(tally["uart_in"].toInt(), 1000 * 4);
    EXPECT_GT(tally["overflow_dropped"].toInt(), 0);
    EXPECT_EQ(j["received_ok"].toInt(), delivered) << r.out.toStdString();
    EXPECT_EQ(j["lost"].toInt(), 1000 - delivered);
    EXPECT_EQ(j["duplicates"].toInt(), 0);
    EXPECT_EQ(j["crc_fail"].toInt(), 0);
    EXPECT_EQ(j["noise_bytes"].toInt(), 0);
    EXPECT_EQ(j["saturated"].toBool(), true);
    // the verdict and the cost are about the module as it aired the packets: one by one, unless
    // a simulator starved by a busy PC read them late and together and joined them
    if (tally["packets_aired"].toInt() == delivered) {
        EXPECT_EQ(j["link_verdict"].toString(), "drops_at_module");
        EXPECT_NEAR(j["cost_ms"].toDouble(), airtime_ms(4), lora::test::cost_tolerance(airtime_ms(4)));
    }
}

// Everything written at once into a module that joins what comes close together into packets of
// 240 bytes on the air: its buffer fills and drops, and each packet on the air hands 60 test
// packets over at once after a quiet spell. That is the module's way, not a PC that fell behind,
// nor bytes lost on the UART, and the counts stay the simulator's own
TEST(CliSimulator, AFloodIntoAModuleThatJoinsPacketsBlamesNeitherThePcNorTheUart)
{
    Sim sim;
    ASSERT_FALSE(sim.a().isEmpty());
    const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "600", "--interval", "0",
                          "--json"});
    const QJsonObject j = json_of(r);
    const QJsonObject tally = sim.idle_stats()["a_to_b"].toObject();
    const int delivered = tally["uart_out"].toInt() / 4;
    ASSERT_GT(tally["overflow_dropped"].toInt(), 0) << r.out.toStdString();
    EXPECT_EQ(j["received_ok"].toInt(), delivered) << r.out.toStdString();
    EXPECT_EQ(j["lost"].toInt(), 600 - delivered);
    const QJsonObject causes = j["loss_causes"].toObject();
    EXPECT_FALSE(causes.contains("pc_behind")) << r.out.toStdString();
    EXPECT_FALSE(causes.contains("uart")) << r.out.toStdString();
}

TEST(CliSimulator, WhereTheLinkBreaksTheVerdictNamesWhatHappens)
{
    struct Case {
        const char* name;
        QStringList sim, test;
        const char* verdict;
        const char* words;
    } cases[] = {
        // a full 16-byte buffer keeps the delay flat while most packets are dropped
        {"a full buffer that drops", {"--buffer", "16"}, {"--count", "300", "--interval", "8"}, "drops_at_module",
         "模組丟掉"},
        // half the packets lost on the air: the time between arrivals doubles, the cost does not
        {"loss on the air", {"--loss", "0.5"}, {"--interval", "8"}, "backlog_grows", "已飽和"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(c.sim);
        ASSERT_FALSE(sim.a().isEmpty());
        const Result r = cli(QStringList{"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--json"} + c.test);
        const QJsonObject j = json_of(r);
        const QJsonObject tally = sim.idle_stats()["a_to_b"].toObject();
        // the verdict is about the pace the packets really went at: one not much faster than the
        // radio airs them (Wine's pacing, at times) saturates nothing, and the line says so
        if (j["send_period_ms"].toDouble() > 0.75 * airtime_ms(4)) {
            EXPECT_TRUE(j["timing"].toString().contains("電腦來不及照設定的間隔")) << r.out.toStdString();
            std::printf("[ SKIPPED  ] %s: the packets went every %.1f ms, not 8\n", c.name, j["send_period_ms"].toDouble());
            continue;
        }
        EXPECT_EQ(j["saturated"].toBool(), true) << r.out.toStdString();
        EXPECT_EQ(j["link_verdict"].toString(), c.verdict);
        EXPECT_TRUE(j["timing"].toString().contains(c.words)) << j["timing"].toString().toStdString();
        // the cost, the median time between successive packets, is one packet's air time where
        // the simulator aired most packets one by one; one starved by a busy PC read some late,
        // and joined them (cheaper a packet) or aired one in halves (dearer)
        const int aired = tally["packets_aired"].toInt();
        const int taken = tally["uart_in"].toInt() - tally["overflow_dropped"].toInt();
        if (4 * std::abs(aired - taken / 4) <= taken / 4) {
            EXPECT_NEAR(j["cost_ms"].toDouble(), airtime_ms(4), lora::test::cost_tolerance(airtime_ms(4)));
        } else {
            std::printf("[   NOTE   ] %s: the simulator aired %d radio packets for %d bytes taken: cost %.2f ms "
                        "not judged\n",
                        c.name, aired, taken, j["cost_ms"].toDouble());
        }
        EXPECT_EQ(r.code, 1);
    }
}

TEST(CliSimulator, ARunAfterAnEarlierRunsBacklogWaitsForItAndCountsOnlyItsOwn)
{
    LORA_SKIP_WITHOUT(lora::test::Needs::stop_signal);
    // an earlier run leaves some 20 s of packets in a deep module queue and is stopped hard
    Sim sim({"--buffer", "16000"});
    ASSERT_FALSE(sim.a().isEmpty());
    QProcess earlier;
    earlier.start(LORA_CLI_PATH, {"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "1700", "--interval",
                                  "4", "--settle-max", "0", "--json"});
    ASSERT_TRUE(earlier.waitForStarted());
    QThread::msleep(7500);
    earlier.kill();
    earlier.waitForFinished(5000);

    // at 500 ms the line must stay quiet for a second before the run starts: a simulator held up
    // by a busy machine for a few hundred milliseconds inside its backlog is not taken for a
    // drained queue (at 50 ms the run asked only 0.2 s of quiet, and such a pause passed for one)
    const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "20", "--interval", "500",
                          "--settle-max", "120", "--json"},
                         180000);
    const QJsonObject j = json_of(r);
    EXPECT_EQ(j["settled"].toBool(), true) << r.out.toStdString();
    EXPECT_GT(j["settle_waited_s"].toDouble(), 5.0) << "the backlog was not waited for";
    EXPECT_EQ(j["received_ok"].toInt(), 20);
    EXPECT_EQ(j["lost"].toInt(), 0);
    EXPECT_EQ(j["foreign"].toInt() + j["duplicates"].toInt(), 0);
    // the earlier run's packets were seconds late: none of them was taken for this run's
    EXPECT_LT(j["delay_max_ms"].toDouble(), 200.0);
    EXPECT_EQ(r.code, 0);
    // the simulator aired everything the earlier run sent before this run began
    EXPECT_EQ(sim.idle_stats()["a_to_b"].toObject()["overflow_dropped"].toInt(), 0);
}

TEST(CliSimulator, ALineThatNeverGoesQuietIsSaidAndNeverPasses)
{
    LORA_SKIP_WITHOUT(lora::test::Needs::stop_signal);
    Sim sim({"--buffer", "16000"});
    ASSERT_FALSE(sim.a().isEmpty());
    QProcess earlier;
    earlier.start(LORA_CLI_PATH, {"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "600", "--interval",
                                  "4", "--settle-max", "0", "--json"});
    ASSERT_TRUE(earlier.waitForStarted());
    QThread::msleep(2500);
    earlier.kill();
    earlier.waitForFinished(5000);
    // the backlog lasts seconds more; this run waits one second and starts all the same
    const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "20", "--interval", "50",
                          "--settle-max", "1", "--json"});
    const QJsonObject j = json_of(r);
    EXPECT_EQ(j["settled"].toBool(), false) << r.out.toStdString();
    EXPECT_EQ(j["all_good"].toBool(), false);
    EXPECT_TRUE(j["detail"].toString().contains("一直沒有安靜下來")) << j["detail"].toString().toStdString();
    EXPECT_EQ(r.code, 1);
}

// --- file transfers through a relay of frames written for the test ---

namespace {

// relays whole file frames from the TX port to the RX port; `edit` gives, for frame n (counted
// from 0), the bytes that go on in its place
lora::test::PtyLink::Filter frames(std::function<lora::Bytes(long long n, const lora::FilePacketResult& f)> edit)
{
    auto parser = std::make_shared<lora::FileStreamParser>();
    auto count = std::make_shared<long long>(0);
    return [=](lora::Bytes chunk) {
        lora::Bytes out;
        for (const lora::FilePacketResult& f : parser->feed(chunk))
            out += edit((*count)++, f);
        return out;
    };
}

lora::Bytes whole_transfer(const std::string& name, const lora::Bytes& content)
{
    using namespace lora;
    const std::string md5 = bytes_md5(content);
    return build_file_packet(TYPE_META, 0, format_meta(name, content.size(), md5)) +
           build_file_packet(TYPE_DATA, 1, content) + build_file_packet(TYPE_END, 2, md5);
}

}  // namespace

TEST(CliRelay, ATransferIsJudgedByTheFileThatWasSent)
{
    using namespace lora;
    TempDir dir;
    std::string content(300, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    std::ofstream(dir.path() / "ours.bin", std::ios::binary) << content;
    const Bytes evil = "forged content";
    struct Case {
        const char* name;
        std::function<Bytes(long long, const FilePacketResult&)> edit;
        int code;
        const char* verdict_has;
    } cases[] = {
        // forged DATA and an END carrying the forged content's MD5, right behind our META: a
        // slice longer than ours and an MD5 not ours are foreign, and ours arrives whole
        {"forged frames after our META",
         [&](long long n, const FilePacketResult& f) {
             return n == 0 ? f.raw + build_file_packet(TYPE_DATA, 1, evil) + build_file_packet(TYPE_END, 2, bytes_md5(evil))
                           : f.raw;
         },
         0, "✅ 完整無誤"},
        // a forged slice as long as ours in place of our first: ours comes second, a duplicate
        {"a forged slice that passes for ours",
         [&](long long n, const FilePacketResult& f) {
             return n == 0 ? f.raw + build_file_packet(TYPE_DATA, 1, Bytes(32, 'x')) : f.raw;
         },
         1, "MD5 不符"},
        // our META again after five slices: what arrived stays
        {"a repeated META",
         [&](long long n, const FilePacketResult& f) { return n == 6 ? f.raw + build_file_packet(TYPE_META, 0, format_meta("ours.bin", content.size(), bytes_md5(content))) : f.raw; },
         0, "✅ 完整無誤"},
        // another transfer of the same name right after our END
        {"a same-name transfer right after ours",
         [&](long long n, const FilePacketResult& f) { return n == 11 ? f.raw + whole_transfer("ours.bin", evil) : f.raw; },
         0, "✅ 完整無誤"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lora::test::PtyLink link(frames(c.edit));
        const QString save = dir.q("in" + std::to_string(run++));
        const Result r = cli({"send-file", "--tx", QString::fromStdString(link.a()), "--rx",
                              QString::fromStdString(link.b()), dir.q("ours.bin"), "--interval", "5", "--save-dir",
                              save, "--json"});
        const QJsonObject j = json_of(r);
        EXPECT_EQ(r.code, c.code) << r.out.toStdString();
        EXPECT_TRUE(j["verdict"].toString().contains(c.verdict_has)) << j["verdict"].toString().toStdString();
        EXPECT_EQ(j["sent_md5"].toString().toStdString(), bytes_md5(content));
        if (c.code == 0) {
            EXPECT_EQ(slurp(fs::path(save.toStdString()) / "recv_ours.bin"), content) << "our verified file was replaced";
        }
    }
    // the same-name transfer that came after ours got a name of its own
    EXPECT_EQ(slurp(fs::path(dir.q("in3").toStdString()) / "recv_ours (1).bin"), evil);

    // another transfer whose name would clear the terminal: named, but with its controls escaped
    lora::test::PtyLink link(frames([&](long long n, const FilePacketResult& f) {
        return n == 0 ? whole_transfer("x\x1b[2J.bin", evil) + f.raw : f.raw;
    }));
    const Result plain = cli({"send-file", "--tx", QString::fromStdString(link.a()), "--rx",
                              QString::fromStdString(link.b()), dir.q("ours.bin"), "--interval", "5", "--save-dir",
                              dir.q("in_foreign")});
    EXPECT_EQ(plain.code, 0) << plain.out.toStdString();
    EXPECT_TRUE(plain.out.contains("收到不屬於這次傳送的檔案(未採計): x\\x1B[2J.bin")) << plain.out.toStdString();
    EXPECT_FALSE(plain.out.contains('\x1b'));
}

TEST(CliRelay, FortyThousandLostSlicesAreCountedAndTheAdviceFitsThem)
{
    using namespace lora;
    // 70,000 one-byte slices, the 16-bit seq wraps; the relay loses slices 10,001 … 50,000
    TempDir dir;
    std::string content(70000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 % 251);
    std::ofstream(dir.path() / "big.bin", std::ios::binary) << content;
    lora::test::PtyLink link(frames([](long long n, const FilePacketResult& f) {
        return n > 10000 && n <= 50000 ? Bytes() : f.raw;
    }));
    const Result r = cli({"send-file", "--tx", QString::fromStdString(link.a()), "--rx", QString::fromStdString(link.b()),
                          dir.q("big.bin"), "--slice", "1", "--interval", "0", "--save-dir", dir.q("in"), "--json"},
                         // 70,000 frames one at a time: minutes under Wine's serial emulation on a slow day
                         900000);
    const QJsonObject j = json_of(r);
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    // END came, but the file is not whole: kept as .partial, its gap listed
    EXPECT_TRUE(j["given_up"].isNull());
    EXPECT_FALSE(j["complete"].toBool());
    EXPECT_TRUE(j["path"].toString().endsWith("recv_big.bin.partial")) << j["path"].toString().toStdString();
    EXPECT_EQ(j["gaps"].toArray().size(), 1);
    EXPECT_EQ(j["gaps"].toArray().at(0).toObject()["first_slice"].toInt(), 10001);
    EXPECT_EQ(j["gaps"].toArray().at(0).toObject()["last_slice"].toInt(), 50000);
    EXPECT_EQ(j["lost_count"].toInt(), 40000);
    EXPECT_EQ(j["chunks_received"].toInt(), 30000);
    EXPECT_TRUE(j["verdict"].toString().contains("請加大傳送間隔")) << j["verdict"].toString().toStdString();
    EXPECT_FALSE(j["verdict"].toString().contains("切片大小"));
}

// 8-byte packets every 17 ms into a module airing one every 18 ms: its queue grows by about a
// millisecond a packet but stays far from full (4000 bytes), and packets 100–149 are lost on the
// air. A rising delay is no full buffer: the losses are not blamed on one.
TEST(CliSimulator, AnOutageInAGrowingBacklogIsNotBlamedOnAFullBuffer)
{
    Sim sim({"--buffer", "4000", "--outage-first", "100", "--outage-count", "50"});
    ASSERT_FALSE(sim.a().isEmpty());
    const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "300", "--size", "8",
                          "--interval", "17", "--json"});
    const QJsonObject j = json_of(r);
    EXPECT_EQ(sim.idle_stats()["a_to_b"].toObject()["overflow_dropped"].toInt(), 0);
    EXPECT_EQ(j["lost"].toInt(), 50) << r.out.toStdString();
    EXPECT_FALSE(j["loss_causes"].toObject().contains("buffer_full")) << r.out.toStdString();
}

TEST(CliSimulator, AnOutageInsideADeepBacklogIsWaitedOutAndCountedAsTheSimulatorAiredIt)
{
    // 800 × 4 bytes at no interval into a module airing each one for about 10 ms: a backlog of
    // some 8 s, in which packets 200–499 are lost on the air (their air time spent all the same)
    Sim sim({"--bw", "500", "--preamble", "17", "--sub-packet", "4", "--buffer", "4000", "--outage-first", "200",
             "--outage-count", "300"});
    ASSERT_FALSE(sim.a().isEmpty());
    const Result r = cli({"packet-test", "--tx", sim.a(), "--rx", sim.b(), "--count", "800", "--interval", "0",
                          "--json"});
    const QJsonObject j = json_of(r);
    const QJsonObject tally = sim.idle_stats()["a_to_b"].toObject();
    EXPECT_EQ(tally["uart_in"].toInt(), 800 * 4);
    EXPECT_EQ(tally["overflow_dropped"].toInt(), 0);
    EXPECT_EQ(tally["packets_lost"].toInt(), 300);
    EXPECT_EQ(tally["uart_out"].toInt(), 500 * 4) << "the simulator aired what came after the outage";
    EXPECT_EQ(j["received_ok"].toInt(), 500) << r.out.toStdString();
    EXPECT_EQ(j["lost"].toInt(), 300);
    EXPECT_EQ(j["crc_fail"].toInt() + j["duplicates"].toInt() + j["foreign"].toInt() + j["noise_bytes"].toInt(), 0);
    EXPECT_EQ(r.code, 1);
}

namespace {

// the history's number of the run a command just stored, as its stderr says
QString stored_id(const Result& r)
{
    const auto m = QRegularExpression(QString::fromUtf8("已存入歷史紀錄: 第 (\\d+) 筆")).match(r.err);
    EXPECT_TRUE(m.hasMatch()) << r.err.toStdString();
    return m.captured(1);
}

QJsonObject stored_run(const QString& id)
{
    return json_of(cli({"history", "show", id, "--json"}))["run"].toObject();
}

std::set<int> lost_numbers(const QJsonObject& run)
{
    std::set<int> lost;
    for (const QJsonValue& p : run["packets"].toArray())
        if (p.toArray()[2].toString() == "lost")
            lost.insert(p.toArray()[0].toInt());
    return lost;
}

}  // namespace

// A lossy walk stored in the history, replayed by the simulator: the same test through the
// replay loses the same packets and is stored as a replay of the walk; a file sent at the walk's
// pace loses the slices whose frames went out when the walk's packets were lost.
TEST(CliSimulator, AReplayedWalkLosesItsPacketsAgainAndCarriesAFileTransfer)
{
    const QStringList test = {"packet-test", "--count", "80", "--interval", "60"};
    QString walk_id;
    {
        Sim walk({"--loss", "0.12", "--seed", "4"});
        ASSERT_FALSE(walk.a().isEmpty());
        walk_id = stored_id(cli(test + QStringList{"--tx", walk.a(), "--rx", walk.b(), "--label", "walk"}));
    }
    ASSERT_FALSE(walk_id.isEmpty());
    const std::set<int> walk_lost = lost_numbers(stored_run(walk_id));
    ASSERT_GE(walk_lost.size(), 3u);
    ASSERT_EQ(walk_lost.count(0), 0u) << "the file's first frame would be lost";

    TempDir dir;
    const QString exported = dir.q("walk.json");
    ASSERT_EQ(cli({"history", "export", walk_id, exported}).code, 0);
    for (const QString& given : {walk_id, exported}) {
        Sim replay({"--replay", given});
        ASSERT_FALSE(replay.a().isEmpty()) << replay.startup().toStdString();
        EXPECT_TRUE(replay.startup().contains(QString::fromUtf8("重播"))) << replay.startup().toStdString();
        const QString id = stored_id(cli(test + QStringList{"--tx", replay.a(), "--rx", replay.b()}));
        const QJsonObject run = stored_run(id);
        EXPECT_EQ(lost_numbers(run), walk_lost) << given.toStdString();
        EXPECT_TRUE(run["label"].toString().contains(QString::fromUtf8("重播"))) << run["label"].toString().toStdString();
        EXPECT_TRUE(run["label"].toString().contains("walk")) << run["label"].toString().toStdString();
    }

    // 40 slices of 16 bytes: slice k (from 1, META is frame 0) goes out when the walk's packet k did
    std::string content(640, '\0');
    std::mt19937 rng(4);
    for (char& c : content)
        c = static_cast<char>(rng());
    std::ofstream(dir.path() / "walked.bin", std::ios::binary) << content;
    Sim replay({"--replay", walk_id});
    const Result sent = cli({"send-file", "--tx", replay.a(), "--rx", replay.b(), dir.q("walked.bin"), "--slice", "16",
                             "--interval", "60", "--save-dir", dir.q("in"), "--json"});
    const QJsonObject j = json_of(sent);
    std::set<int> missing;
    for (const QJsonValue& g : j["gaps"].toArray())
        for (int s = g.toObject()["first_slice"].toInt(); s <= g.toObject()["last_slice"].toInt(); ++s)
            missing.insert(s);
    std::set<int> expected;
    for (int slice = 1; slice <= 40; ++slice)
        if (walk_lost.count(slice))
            expected.insert(slice);
    EXPECT_EQ(missing, expected) << sent.out.toStdString();
    EXPECT_EQ(j["ok"].toBool(), expected.empty());
}
