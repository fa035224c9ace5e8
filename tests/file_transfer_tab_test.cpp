/*
 * Drives the file transfer tab of a real window over pseudo-terminal links and checks what a user
 * would see: status texts, progress, message boxes, saved files and the debug log. The fixture
 * makes a scratch folder, opens panel A as TX and panel B as RX on the two ends of a link, and
 * feeds file names to the dialogs through queued answers. A send runs in the background of the
 * test, so tests start it and then wait for the start button to be enabled again. Loss is
 * simulated by filters on the link that count bytes from A to B, which makes the expected frame
 * sizes part of the tests' arithmetic.
 */
#include "gui/debug_log_tab.h"
#include "gui/file_transfer_tab.h"
#include "gui/packet_records_model.h"
#include "gui_test_util.h"
#include "pseudo_tty.h"
#include "test_bytes.h"
#include "serial_lib/log/debug_logger.h"
#include "serial_lib/base/utf8_path.h"
#include "serial_lib/file_transfer/md5.h"
#include "serial_lib/protocol/packet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace lora;
using lora::test::read_file;
using namespace lora::gui;
using lora::test::PtyLink;
using lora::test::WindowTest;
namespace fs = std::filesystem;

namespace {

// These texts are compared word for word with the end of the receive status, so a change of
// wording in the tab has to be made here too.
const QString OK_VERDICT = "✅ 完整無誤 (MD5 相符,無遺失封包)";
const QString TAIL = "  -> 請加大傳送間隔(可在「速率掃描」分頁找出安全的間隔)後重傳;逐包細節見 Debug Log 分頁";
const QString LOST_ONE = "偵測到 1 個封包遺失(seq 跳號)";

// Fills n bytes with values from 0 to 250 that repeat only after 251 bytes. As 251 is no multiple
// of a slice size, full slices that follow each other differ, and a swapped or repeated slice
// changes the content. Index 0 gives 3, index 1 gives 10 (a newline byte) and index 36 gives 255 %
// 251 = 4.
Bytes pattern(std::size_t n)
{
    Bytes b(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<char>((i * 7 + 3) % 251);
    return b;
}

// drops the bytes [from, from + count) of everything that crosses the wire from A to B
PtyLink::Filter drop_range(std::size_t from, std::size_t count)
{
    // The count lives behind a shared pointer so that copies of the lambda go on with the same
    // position, and so that the lambda can change it without being mutable. It runs on across
    // chunks, so the way the wire splits the data does not matter. It does not restart for a new
    // transfer: a filter that counts from the first frame needs a fresh link.
    auto offset = std::make_shared<std::atomic<std::size_t>>(0);
    return [=](Bytes chunk) {
        Bytes out;
        for (char c : chunk) {
            const std::size_t at = (*offset)++;
            // The end is exclusive: from 214 with count 40 drops the offsets 214 to 253 and lets
            // 254 through.
            if (at < from || at >= from + count)
                out += c;
        }
        return out;
    };
}

class FileTransferTabTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The base class comes first because the window used below is its work.
        WindowTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // folders. A folder left by an earlier process with the same id is removed before use.
        root = fs::temp_directory_path() / ("lora_tab_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        tab = window->file_transfer_tab;
        // Received files go below the scratch folder, so no test writes to the folder the tab
        // would otherwise use. The "received" folder itself is not created here; a transfer has to
        // make it.
        tab->folder_edit()->setText(QString::fromStdString(path_utf8(root / "received")));
    }
    void TearDown() override
    {
        // The base class is torn down before the folder goes, the reverse of the order in SetUp.
        WindowTest::TearDown();
        fs::remove_all(root);
    }

    void open_link(PtyLink& link)
    {
        open_panel(window->panel_a, link.a(), "TX");
        open_panel(window->panel_b, link.b(), "RX");
        // A message box here would mean a panel failed to open. An ASSERT inside a helper leaves
        // only the helper, so the calling test still runs on after a failure.
        ASSERT_TRUE(ui->messages.empty());
    }

    fs::path write_source(const std::string& name, const Bytes& content)
    {
        const fs::path p = root / name;
        // Binary mode matters because pattern() contains newline bytes, which a text stream may
        // translate on some platforms. The temporary stream is closed at the end of the statement,
        // so the file is complete when the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    // chooses the file through the dialog, sends it and waits for the button to come back
    void send(const fs::path& file, const char* slice = "32", const char* interval = "5")
    {
        // The answer has to be queued before choose_file(), which takes it in place of a real
        // dialog.
        ui->file_answers.push_back(QString::fromStdString(path_utf8(file)));
        tab->choose_file();
        tab->slice_combo()->setCurrentText(slice);
        tab->interval_edit()->setText(interval);
        tab->start_send();
        // start_send() returns while the transfer is still running. The disabled button proves
        // that it did start; without this check the wait below would succeed at once for a send
        // that was refused.
        ASSERT_FALSE(tab->start_button()->isEnabled());
        ASSERT_TRUE(lora::test::wait_for([&] { return tab->start_button()->isEnabled(); }, 20000));
    }

    bool wait_for_verdict()
    {
        // Matches only a complete file. An incomplete one starts with "接收未完成", so for it this
        // waits out the limit and returns false.
        return lora::test::wait_for([&] { return tab->recv_status()->text().startsWith("接收完成: "); }, 5000);
    }

    // META "name|size|md5" frame length
    static std::size_t meta_frame(const std::string& name, std::size_t size)
    {
        // Eight bytes are what a frame adds to its payload, and 32 is the length of an MD5 in hex
        // digits. For "data.bin" with 1000 bytes: 8 + 8 + 1 + 4 + 1 + 32 = 54.
        return 8 + name.size() + 1 + std::to_string(size).size() + 1 + 32;
    }

    fs::path root;
    FileTransferTab* tab = nullptr;
};

}  // namespace

TEST_F(FileTransferTabTest, AThousandBytesArriveWhole)
{
    PtyLink link;
    open_link(link);
    const Bytes content = pattern(1000);
    send(write_source("data.bin", content));
    // the send section follows the receiving side's verdict
    EXPECT_EQ(tab->send_status()->text(), "傳送完成,對方收到完整的檔案。");
    EXPECT_EQ(tab->send_progress()->value(), 100);
    ASSERT_TRUE(wait_for_verdict());
    const fs::path out = root / "received" / "recv_data.bin";
    EXPECT_EQ(tab->recv_status()->text(),
              "接收完成: " + QString::fromStdString(path_utf8(out)) + "\n" + OK_VERDICT);
    EXPECT_EQ(read_file(out), content);
    EXPECT_EQ(tab->recv_progress()->value(), 100);
    EXPECT_FALSE(tab->running());
    EXPECT_TRUE(tab->report().complete && tab->report().ok);

    int tx_data = 0, rx_data = 0;
    for (const LogEvent& e : window->debug_logger->events()) {
        tx_data += e.direction == Direction::tx && e.note == "FILE-DATA";
        rx_data += e.direction == Direction::rx && e.note == "FILE-DATA" && e.ok;
        EXPECT_TRUE(e.raw.empty());
    }
    // 1000 bytes in slices of 32 make 31 full slices and one of 8 bytes, so 32 DATA frames. Equal
    // counts on both sides also show that none was sent twice.
    EXPECT_EQ(tx_data, 32);
    EXPECT_EQ(rx_data, 32);
}

TEST_F(FileTransferTabTest, LostDataPacketsGiveTheRightReasons)
{
    const Bytes content = pattern(1000);
    const std::size_t meta = meta_frame("data.bin", content.size());
    struct Case {
        const char* name;
        std::size_t drop_from, drop_count;
        // With a META frame of 54 bytes, DATA 5 starts at 54 + 4 * 40 = 214. The last slice holds
        // 1000 - 31 * 32 = 8 bytes, so its frame is 16 bytes long and starts at 54 + 31 * 40 =
        // 1294.
        QString reasons;
    } cases[] = {
        {"DATA 5 lost", meta + 4 * 40, 40, LOST_ONE},
        // END says how many slices were sent: a lost last slice is counted too
        {"last DATA lost", meta + 31 * 40, 16, LOST_ONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own link, and with it a byte count that starts at zero; the offsets
        // above would be wrong on a link already used.
        PtyLink link(drop_range(c.drop_from, c.drop_count));
        open_link(link);
        send(write_source("data.bin", content));
        // END came, but the file is not whole: what arrived is kept as .partial
        const QString partial = QString::fromStdString(path_utf8(root / "received" / "recv_data.bin"));
        ASSERT_TRUE(lora::test::wait_for(
            [&] { return tab->recv_status()->text().startsWith("接收未完成,已收到的部分存成: " + partial); }, 5000))
            << tab->recv_status()->text().toStdString();
        // The path is tested only at its beginning and its end. The received folder is kept
        // between the cases, so the second one runs with the first one's partial file still there,
        // and the check leaves room for a name that differs in the middle.
        EXPECT_TRUE(tab->recv_status()->text().section('\n', 0, 0).endsWith(".partial"));
        EXPECT_FALSE(fs::exists(root / "received" / "recv_data.bin")) << "an incomplete file never takes the final name";
        EXPECT_TRUE(tab->recv_status()->text().endsWith("⚠️ 檔案不完整: " + c.reasons + TAIL))
            << tab->recv_status()->text().toStdString();
        // Both panels are closed while the link still exists, and so the next case can open them
        // on its new one.
        window->panel_a->toggle_open();
        window->panel_b->toggle_open();
    }
}

// A wire that drops two DATA frames whole: the Debug Log's per-packet view has a row per slice in
// slice order, only the failed ones are exactly those two, missing, and its export says the same
TEST_F(FileTransferTabTest, TheDebugLogShowsEverySliceAndExactlyTheDroppedOnesAsMissing)
{
    const Bytes content = pattern(1000);  // 32 slices of 32 bytes, DATA frames of 40
    const std::size_t meta = meta_frame("data.bin", content.size());
    const std::set<long long> dropped = {5, 20};
    auto offset = std::make_shared<std::atomic<std::size_t>>(0);
    PtyLink link([=](Bytes chunk) {
        Bytes out;
        for (char c : chunk) {
            const std::size_t at = (*offset)++;
            // The test against meta comes first because the subtraction is unsigned and would wrap
            // around inside the META frame. With meta = 54, offsets 214 to 253 give slice 5 and
            // 814 to 853 give slice 20. The shorter last DATA frame and END also get numbers from
            // this division, but they are 32 or more and so not in the set.
            const bool in_dropped = at >= meta && dropped.count(static_cast<long long>((at - meta) / 40 + 1)) > 0;
            if (!in_dropped)
                out += c;
        }
        return out;
    });
    open_link(link);
    send(write_source("data.bin", content));
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->recv_status()->text().startsWith("接收未完成"); }, 5000))
        << tab->recv_status()->text().toStdString();

    DebugLogTab* log_tab = window->debug_log_tab;
    // The rows are brought up to date by hand, so the test does not depend on when the tab would
    // refresh itself.
    log_tab->refresh();
    PacketRecordsModel* m = log_tab->packets_model();
    ASSERT_EQ(m->rowCount(), 32);
    for (int row = 0; row < m->rowCount(); ++row) {
        EXPECT_EQ(m->data(m->index(row, PacketRecordsModel::NUMBER)).toString(), QString::number(row + 1));
        const bool lost = dropped.count(row + 1) > 0;
        EXPECT_EQ(m->data(m->index(row, PacketRecordsModel::FATE)).toString(), lost ? "遺失" : "正確");
        // a stored slice's delay is known
        EXPECT_EQ(m->data(m->index(row, PacketRecordsModel::DELAY)).toString().isEmpty(), lost);
    }
    EXPECT_EQ(log_tab->packets_label()->text(), "逐片結果: 32 片, 收到 30, 遺失 2, 損壞 0");
    // From here the same model shows a filtered list, so rowCount() is smaller and a row index no
    // longer equals the slice number minus one. The numbers are therefore read from the cells.
    log_tab->failed_only_check()->setChecked(true);
    std::set<long long> shown;
    for (int row = 0; row < m->rowCount(); ++row)
        shown.insert(m->data(m->index(row, PacketRecordsModel::NUMBER)).toString().toLongLong());
    EXPECT_EQ(shown, dropped);
    // The full list is restored, so the export below starts from the unfiltered view.
    log_tab->failed_only_check()->setChecked(false);

    // the export writes every slice, the dropped ones lost
    const fs::path csv = root / "slices.csv";
    // Assigning replaces the whole queue, so the export dialog gets this path as its first answer.
    ui->file_answers = {QString::fromStdString(path_utf8(csv))};
    ASSERT_TRUE(log_tab->export_packets_button()->isEnabled());
    log_tab->export_packets();
    const std::string written = read_file(csv);
    // headed by the run as the history keeps it
    const std::string first_line = written.substr(0, written.find('\n'));
    EXPECT_NE(first_line.find("# lora-uart-tester "), std::string::npos) << first_line;
    EXPECT_NE(first_line.find("; file_transfer; "), std::string::npos) << first_line;
    std::istringstream lines(written);
    std::string line;
    std::set<long long> lost_rows;
    int rows = 0;
    while (std::getline(lines, line)) {
        // The cast is needed because isdigit() is undefined for negative values, and the first
        // byte of a BOM is negative where char is signed. Only lines that start with a slice
        // number get past this check.
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
            continue;  // the BOM and settings line, the heading
        ++rows;
        // The commas on both sides make this match a whole field, not a part of a longer word.
        // stoll() then reads the number at the start of the line and stops at the first comma.
        if (line.find(",lost,") != std::string::npos)
            lost_rows.insert(std::stoll(line));
    }
    EXPECT_EQ(rows, 32);
    EXPECT_EQ(lost_rows, dropped);
}

// With no content there is no slice to count as missing, so the verdict rests on the size of zero
// and the MD5 of empty input. The receiver still has to create the file.
TEST_F(FileTransferTabTest, AnEmptyFileIsComplete)
{
    PtyLink link;
    open_link(link);
    send(write_source("empty.txt", ""));
    EXPECT_EQ(tab->send_status()->text(), "傳送完成,對方收到完整的檔案。");
    ASSERT_TRUE(wait_for_verdict());
    EXPECT_TRUE(tab->recv_status()->text().endsWith(OK_VERDICT));
    EXPECT_TRUE(fs::exists(root / "received" / "recv_empty.txt"));
    // file_size() throws when the file is missing; the check above reports that case first.
    EXPECT_EQ(fs::file_size(root / "received" / "recv_empty.txt"), 0u);
}

TEST_F(FileTransferTabTest, ClosingTheTxDeviceDuringASendFailsIt)
{
    PtyLink link;
    open_link(link);
    ui->file_answers.push_back(QString::fromStdString(path_utf8(write_source("big.bin", pattern(5000)))));
    tab->choose_file();
    tab->interval_edit()->setText("10");
    tab->start_send();
    // Waiting for some progress makes sure the device is closed in the middle of the transfer and
    // not before its first frame.
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->send_progress()->value() > 5; }, 5000));
    // a second start while one send runs does nothing
    EXPECT_TRUE(tab->running());
    tab->start_send();
    EXPECT_TRUE(ui->messages.empty());
    window->panel_a->toggle_open();
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->start_button()->isEnabled(); }, 5000));
    // The error names the TX device, and the start button is back, so a failed send leaves the tab
    // ready for another.
    EXPECT_EQ(tab->send_status()->text(),
              QString::fromStdString("傳送失敗: " + link.a() + " 尚未開啟,無法送出"));
}

TEST_F(FileTransferTabTest, SendChecksWarnAndStartNothing)
{
    PtyLink link;
    const fs::path file = write_source("w.bin", "abc");
    // Each case has one thing wrong and the rest valid, so the expected text can come only from
    // the check it is meant for. The case without a device has to be first: the loop opens panel A
    // when a case first asks for it and leaves it open.
    struct Case {
        const char* name;
        bool tx;
        QString path;
        const char* interval;
        QString text;
    } cases[] = {
        {"no TX device", false, QString::fromStdString(path_utf8(file)), "80", "請先開啟一個角色為 TX 的裝置"},
        {"no file", true, "", "80", "請先選擇要傳送的檔案"},
        {"a folder, not a file", true, QString::fromStdString(path_utf8(root)), "80", "請先選擇要傳送的檔案"},
        {"letters in interval", true, QString::fromStdString(path_utf8(file)), "8o",
         "傳送間隔「8o」不對: 請輸入 0 到 3600000 的數字 (可有小數)"},
        // a pause cannot be negative: refused like letters
        {"negative interval", true, QString::fromStdString(path_utf8(file)), "-5",
         "傳送間隔「-5」不對: 請輸入 0 到 3600000 的數字 (可有小數)"},
        {"a unit in the interval", true, QString::fromStdString(path_utf8(file)), "5x",
         "傳送間隔「5x」不對: 請輸入 0 到 3600000 的數字 (可有小數)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tx && !window->panel_a->is_open())
            open_panel(window->panel_a, link.a(), "TX");
        ui->messages.clear();
        tab->path_edit()->setText(c.path);
        tab->interval_edit()->setText(c.interval);
        tab->start_send();
        // Exactly one message also shows that the checks stop at the first problem found.
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0].title, "提醒");
        EXPECT_EQ(ui->messages[0].text, c.text);
        EXPECT_TRUE(tab->start_button()->isEnabled());
        EXPECT_EQ(tab->send_status()->text(), "尚未傳送");
        EXPECT_FALSE(tab->running());
    }
}

TEST_F(FileTransferTabTest, AFrameTheRssiByteWouldSplitIsRefusedBeforeTheStart)
{
    PtyLink link;
    open_link(link);
    const fs::path file = write_source("split.bin", pattern(300));
    RadioChoice radio = default_radio_choice();
    // A slice of 64 makes a DATA frame of 64 + 8 = 72 bytes, too long for a sub-packet of 64. The
    // largest slice that fits is 64 - 8 = 56, the number the message gives.
    radio.radio->sub_packet = 64;
    struct Case {
        const char* name;
        const char* slice;
        RssiByte rssi;
        // The refused case has to run first, because it expects the status of a tab that has not
        // sent anything yet. The second case then shows that the refusal did not block later
        // sends, and that the frame length matters only while the RSSI byte is on.
        QString said;  // empty: it starts
    } cases[] = {
        {"a DATA frame of 72 bytes", "64", RssiByte::dbm256,
         "RX 模組附加 RSSI byte 時,每個訊框都要放得進一個子封包,但 DATA 訊框有 72 bytes,子封包只有 64 bytes: "
         "模組會把它分成幾包送出,每包後面都附加自己的 RSSI byte。請選 56 bytes 以下的切片,或在無線參數關掉 RSSI 附加。"},
        {"the same frame without the byte", "64", RssiByte::off, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        radio.rssi_byte = c.rssi;
        window->set_radio_choice(radio);
        ui->messages.clear();
        if (!c.said.isEmpty()) {
            tab->path_edit()->setText(QString::fromStdString(path_utf8(file)));
            tab->slice_combo()->setCurrentText(c.slice);
            tab->interval_edit()->setText("500");
            tab->start_send();
            ASSERT_EQ(ui->messages.size(), 1u);
            EXPECT_EQ(ui->messages[0].title, "沒有開始傳送");
            EXPECT_EQ(ui->messages[0].text, c.said);
            EXPECT_FALSE(tab->running());
            EXPECT_TRUE(tab->start_button()->isEnabled());
            EXPECT_EQ(tab->send_status()->text(), "尚未傳送");
            continue;
        }
        send(file, c.slice, "80");
        EXPECT_TRUE(ui->messages.empty());
        ASSERT_TRUE(wait_for_verdict());
        EXPECT_TRUE(tab->report().complete && tab->report().ok);
    }
}

TEST_F(FileTransferTabTest, ACancelledDialogChangesNothing)
{
    const QString folder = tab->folder_edit()->text();
    // No answers are queued, so both dialogs end as if the user had cancelled them. The titles
    // prove that they were really asked for.
    tab->choose_file();
    tab->choose_folder();
    EXPECT_EQ(ui->dialog_titles, (QStringList{"選擇要傳送的檔案", "選擇接收檔案儲存位置"}));
    EXPECT_TRUE(tab->path_edit()->text().isEmpty());
    EXPECT_EQ(tab->folder_edit()->text(), folder);
}

TEST_F(FileTransferTabTest, AnUnusableSaveFolderIsSaidBeforeAnythingIsSentAndLaterTransfersWork)
{
    PtyLink link;
    open_link(link);
    const fs::path blocker = write_source("blocker", "x");
    // The parent is a regular file, so no folder can be made below it. Unlike a folder without
    // write permission, this fails for a privileged user too.
    tab->folder_edit()->setText(QString::fromStdString(path_utf8(blocker / "sub")));
    ui->file_answers.push_back(QString::fromStdString(path_utf8(write_source("a.bin", pattern(100)))));
    tab->choose_file();
    tab->start_send();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_TRUE(ui->messages[0].text.startsWith("儲存資料夾不能用,沒有開始傳送: 無法建立資料夾 "))
        << ui->messages[0].text.toStdString();
    EXPECT_FALSE(tab->running());
    EXPECT_TRUE(window->debug_logger->events().empty()) << "nothing may be sent";

    ui->messages.clear();
    // The same window and link are used again, so this also shows that the refused start left
    // nothing behind that would disturb the next transfer.
    tab->folder_edit()->setText(QString::fromStdString(path_utf8(root / "second")));
    send(write_source("b.bin", pattern(100)));
    ASSERT_TRUE(wait_for_verdict());
    EXPECT_TRUE(tab->recv_status()->text().endsWith(OK_VERDICT));
    EXPECT_EQ(read_file(root / "second" / "recv_b.bin"), pattern(100));
}

TEST_F(FileTransferTabTest, AStopEndsTheSendingAndTheVerdictFollows)
{
    PtyLink link;
    open_link(link);
    ui->file_answers.push_back(QString::fromStdString(path_utf8(write_source("long.bin", pattern(3000)))));
    tab->choose_file();
    tab->interval_edit()->setText("10");
    EXPECT_TRUE(tab->estimate_label()->text().startsWith("預計傳送時間 ")) << tab->estimate_label()->text().toStdString();
    tab->start_send();
    // Some slices have to be through before the stop, as the test expects a partial file. The 3000
    // bytes and the pause between frames leave time to press the button before the end.
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->send_progress()->value() >= 10; }, 10000));
    ASSERT_TRUE(tab->cancel_button()->isEnabled());
    tab->cancel_button()->click();
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->start_button()->isEnabled(); }, 10000));
    EXPECT_FALSE(tab->cancel_button()->isEnabled());
    EXPECT_EQ(tab->send_status()->text(), "傳送已取消");
    EXPECT_LT(tab->send_progress()->value(), 100);
    // The receive status is read without another wait, so the verdict must be in place by the time
    // the start button is enabled again.
    EXPECT_TRUE(tab->recv_status()->text().startsWith("接收未完成,已收到的部分存成: ")) << tab->recv_status()->text().toStdString();
    EXPECT_TRUE(tab->recv_status()->text().contains("傳送已取消"));
    EXPECT_TRUE(fs::exists(root / "received" / "recv_long.bin.partial"));
}

TEST_F(FileTransferTabTest, WithoutEndTheVerdictComesOnceTheLineIsQuiet)
{
    // END never arrives: the receive section must not stay at "已收到 …" for ever
    const Bytes content = pattern(200);
    // The 200 bytes make six full slices and one of 8 bytes. The whole transfer is 54 for META, 6
    // * 40 = 240, 16 for the last DATA and 40 for END: 350 bytes. Dropping 40 from offset 310
    // removes exactly END.
    const std::size_t all = meta_frame("noend.bin", content.size()) + 6 * 40 + (8 + 8) + (8 + 32);
    PtyLink link(drop_range(all - 40, 40));
    open_link(link);
    send(write_source("noend.bin", content));
    EXPECT_EQ(tab->send_status()->text(), "傳送完成,但對方收到的檔案不完整。");
    EXPECT_TRUE(tab->recv_status()->text().startsWith("接收未完成")) << tab->recv_status()->text().toStdString();
    EXPECT_TRUE(tab->recv_status()->text().contains("沒有收到 END"));
    // Progress counts content bytes, so it can be full while the file is still judged incomplete
    // for want of END.
    EXPECT_EQ(tab->recv_progress()->value(), 100) << "every byte of content arrived";
}

TEST_F(FileTransferTabTest, ALongTransferIsStartedOnlyWhenTheUserSaysSo)
{
    PtyLink link;
    open_link(link);
    // 2,000 slices of 4 bytes every 400 ms: more than 13 minutes
    ui->file_answers.push_back(QString::fromStdString(path_utf8(write_source("slow.bin", pattern(8000)))));
    tab->choose_file();
    tab->slice_combo()->setCurrentText("4");
    tab->interval_edit()->setText("400");
    // The queued answer declines the question. 2,000 slices at 0.4 seconds are 800 seconds, or 13
    // minutes 20, so the text has to speak of minutes.
    ui->question_answers.push_back(false);
    tab->start_send();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].kind, "question");
    EXPECT_TRUE(ui->messages[0].text.contains("分")) << ui->messages[0].text.toStdString();
    EXPECT_FALSE(tab->running());
    EXPECT_TRUE(tab->start_button()->isEnabled());
    // The log is empty because the question comes before the first frame, not after META has gone
    // out.
    EXPECT_TRUE(window->debug_logger->events().empty());
}

namespace {

// a whole transfer of `name` as its frames
Bytes transfer_frames(const std::string& name, const Bytes& content)
{
    const std::string md5 = bytes_md5(content);
    Bytes frames = build_file_packet(TYPE_META, 0, name + "|" + std::to_string(content.size()) + "|" + md5);
    frames += build_file_packet(TYPE_DATA, 1, content);
    frames += build_file_packet(TYPE_END, 2, md5);
    return frames;
}

}  // namespace

TEST_F(FileTransferTabTest, ChunksFromTheTxDeviceAreNeverFed)
{
    PtyLink link;
    open_link(link);
    ui->file_answers.push_back(QString::fromStdString(path_utf8(write_source("ours.bin", pattern(600)))));
    tab->choose_file();
    tab->interval_edit()->setText("5");
    tab->start_send();
    // The answer from the RX side has to arrive while our own send is running, so some progress is
    // awaited first.
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->send_progress()->value() > 10; }, 5000));
    // the RX device talks back: a whole transfer arrives on the TX device
    window->panel_b->device()->send(transfer_frames("x.bin", "talk back"));
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->start_button()->isEnabled(); }, 20000));
    EXPECT_TRUE(tab->report().complete && tab->report().ok) << tab->recv_status()->text().toStdString();
    // The frames are valid, so nothing in them would give them away. An empty list and no saved
    // file show that they were kept from the receiver because of the device they came in on.
    EXPECT_TRUE(tab->report().foreign.empty());
    EXPECT_FALSE(fs::exists(root / "received" / "recv_x.bin"));
}

TEST_F(FileTransferTabTest, AStaleTransferOnTheLineBeforeTheSendIsNotJudged)
{
    PtyLink link;
    open_link(link);
    // an earlier transfer is still coming out of the RX module when this one starts, and a
    // second one arrives while the line settles
    link.inject_b(transfer_frames("old.bin", "stale content"));
    ui->file_answers.push_back(QString::fromStdString(path_utf8(write_source("new.bin", pattern(300)))));
    tab->choose_file();
    tab->interval_edit()->setText("5");
    tab->start_send();
    // start_send() has already returned here, so these frames arrive with the new transfer under
    // way in the tab. They form a complete file with a correct MD5; if they were judged, the
    // report would name the wrong file.
    link.inject_b(transfer_frames("older.bin", "more stale content"));
    ASSERT_TRUE(lora::test::wait_for([&] { return tab->start_button()->isEnabled(); }, 20000));
    ASSERT_TRUE(wait_for_verdict()) << tab->recv_status()->text().toStdString();
    EXPECT_TRUE(tab->recv_status()->text().endsWith(OK_VERDICT));
    // A good verdict alone could belong to one of the stale transfers, so the path is checked too.
    EXPECT_TRUE(tab->report().path.find("recv_new.bin") != std::string::npos) << tab->report().path;
    EXPECT_FALSE(fs::exists(root / "received" / "recv_old.bin"));
    EXPECT_FALSE(fs::exists(root / "received" / "recv_older.bin"));
}
