<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_TW">
    <context>
        <name>AirLine</name>
        <message>
            <source>無線參數...</source>
            <translation>Radio...</translation>
        </message>
        <message>
            <source>模組的 SF、頻寬、編碼率等與地區限制: 整個視窗共用,用來預估 airtime 與工作週期</source>
            <translation>The modules' SF, bandwidth, coding rate and so on, and the regional rule: shared by the whole window, for the predicted air time and duty cycle</translation>
        </message>
        <message>
            <source>把間隔改成建議的值</source>
            <translation>Set the interval to the suggested value</translation>
        </message>
        <message>
            <source>速率掃描量到的安全間隔</source>
            <translation>the safe interval the rate sweep measured</translation>
        </message>
        <message>
            <source>無線參數未設定: 填入後可預估 airtime 與工作週期</source>
            <translation>Radio parameters not set: enter them to see the predicted air time and duty cycle</translation>
        </message>
        <message>
            <source>速率掃描: %1 bytes 的安全間隔 %2 ms</source>
            <translation>Rate sweep: safe interval for %1 bytes %2 ms</translation>
        </message>
        <message>
            <source>改用 %1 ms</source>
            <translation>Use %1 ms</translation>
        </message>
        <message>
            <source>間隔太短</source>
            <translation>Interval too short</translation>
        </message>
        <message>
            <source>依地區限制: %1</source>
            <translation>from the regional rule: %1</translation>
        </message>
        <message>
            <source>依 airtime %1 ms</source>
            <translation>from the air time, %1 ms</translation>
        </message>
        <message>
            <source>發射時間會超過這個地區法規允許的工作週期</source>
            <translation>the transmitter would be on air longer than the duty cycle the regional rules allow</translation>
        </message>
        <message>
            <source>封包會在模組裡積壓或被丟掉</source>
            <translation>packets pile up in the module or are dropped</translation>
        </message>
        <message>
            <source>間隔 %1 ms 小於建議的 %2 ms (%3): %4</source>
            <translation>The interval %1 ms is below the suggested %2 ms (%3): %4</translation>
        </message>
        <message>
            <source>間隔 %1 ms 小於建議的 %2 ms (%3): %4。仍要以 %1 ms 開始嗎?
(按「否」回去修改,或按「改用 %2 ms」)</source>
            <translation>The interval %1 ms is below the suggested %2 ms (%3): %4. Start at %1 ms all the same?
(Answer No to change it, or press "Use %2 ms")</translation>
        </message>
    </context>
    <context>
        <name>AppSettings</name>
        <message>
            <source>使用說明</source>
            <translation>User guide</translation>
        </message>
        <message>
            <source>user-guide.html</source>
            <translation>user-guide.en.html</translation>
        </message>
    </context>
    <context>
        <name>CompareDialog</name>
        <message>
            <source>比較 %1 筆紀錄</source>
            <translation>Comparing %1 runs</translation>
        </message>
        <message>
            <source>欄位</source>
            <translation>Field</translation>
        </message>
        <message>
            <source>各筆紀錄的值不同</source>
            <translation>The runs differ here</translation>
        </message>
        <message>
            <source>設定與數據 (%1 項不同)</source>
            <translation>Settings and figures (%1 differ)</translation>
        </message>
        <message>
            <source>延遲分布</source>
            <translation>Delays</translation>
        </message>
        <message>
            <source>延遲分布 (CDF)</source>
            <translation>Delay distribution (CDF)</translation>
        </message>
        <message>
            <source>延遲 (ms)</source>
            <translation>Delay (ms)</translation>
        </message>
        <message>
            <source>封包 (%)</source>
            <translation>Packets (%)</translation>
        </message>
        <message>
            <source>這些紀錄沒有延遲</source>
            <translation>These runs have no delays</translation>
        </message>
        <message>
            <source>成功率</source>
            <translation>Success rate</translation>
        </message>
        <message>
            <source>成功率 (最近 %1 個封包的移動平均)</source>
            <translation>Success rate (moving average over %1 packets)</translation>
        </message>
        <message>
            <source>時間 (s)</source>
            <translation>Time (s)</translation>
        </message>
        <message>
            <source>封包編號</source>
            <translation>Packet number</translation>
        </message>
        <message>
            <source>成功率 (%)</source>
            <translation>Success rate (%)</translation>
        </message>
        <message>
            <source>這些紀錄沒有封包</source>
            <translation>These runs have no packets</translation>
        </message>
        <message>
            <source>RSSI 分布</source>
            <translation>RSSI distribution</translation>
        </message>
        <message>
            <source>RSSI (dBm)</source>
            <translation>RSSI (dBm)</translation>
        </message>
        <message>
            <source>這些紀錄沒有 RSSI (接收模組沒有附加 RSSI)</source>
            <translation>These runs have no RSSI (the RX module appended none)</translation>
        </message>
        <message>
            <source>掃描曲線</source>
            <translation>Sweep curves</translation>
        </message>
        <message>
            <source>安全間隔</source>
            <translation>Safe interval</translation>
        </message>
        <message>
            <source>封包大小 (bytes)</source>
            <translation>Packet size (bytes)</translation>
        </message>
        <message>
            <source>安全間隔 (ms)</source>
            <translation>Safe interval (ms)</translation>
        </message>
        <message>
            <source>這些紀錄沒有速率掃描的結果</source>
            <translation>These runs have no rate sweep answers</translation>
        </message>
    </context>
    <context>
        <name>DebugLogTab</name>
        <message>
            <source>清除紀錄</source>
            <translation>Clear log</translation>
        </message>
        <message>
            <source>匯出 CSV...</source>
            <translation>Export CSV...</translation>
        </message>
        <message>
            <source>尚無資料</source>
            <translation>No data yet</translation>
        </message>
        <message>
            <source>匯出 Debug Log</source>
            <translation>Export Debug Log</translation>
        </message>
        <message>
            <source>CSV 檔案 (*.csv)</source>
            <translation>CSV files (*.csv)</translation>
        </message>
        <message>
            <source>匯出失敗</source>
            <translation>Export failed</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>已匯出至:
%1</source>
            <translation>Exported to:
%1</translation>
        </message>
        <message>
            <source>送出</source>
            <translation>sent</translation>
        </message>
        <message>
            <source>收到</source>
            <translation>recv</translation>
        </message>
        <message>
            <source>清除所有紀錄 (會先詢問)</source>
            <translation>Clear every record (asks first)</translation>
        </message>
        <message>
            <source>把所有封包紀錄依時間順序存成 CSV 檔</source>
            <translation>Save every packet record, in time order, as a CSV file</translation>
        </message>
        <message>
            <source>只顯示失敗的封包</source>
            <translation>Failed packets only</translation>
        </message>
        <message>
            <source>只列出 CRC/內容錯誤、送出失敗與其他沒有通過的封包</source>
            <translation>List only CRC/content errors, failed sends and other packets that did not pass</translation>
        </message>
        <message>
            <source>方向</source>
            <translation>Direction</translation>
        </message>
        <message>
            <source>大小</source>
            <translation>Size</translation>
        </message>
        <message>
            <source>延遲 (ms)</source>
            <translation>Delay (ms)</translation>
        </message>
        <message>
            <source>統計只算最後一次工作: %1</source>
            <translation>Figures cover the last run only: %1</translation>
        </message>
        <message>
            <source>要清除 Debug Log 的 %1 筆紀錄嗎?匯出 CSV 可以先保存它們。</source>
            <translation>Clear the %1 records of the Debug Log? Export CSV first to keep them.</translation>
        </message>
        <message>
            <source>逐包結果: 尚無封包測試</source>
            <translation>Per packet: no packet test yet</translation>
        </message>
        <message>
            <source>匯出逐包 CSV...</source>
            <translation>Export per-packet CSV...</translation>
        </message>
        <message>
            <source>結果</source>
            <translation>Fate</translation>
        </message>
        <message>
            <source>逐包結果: %1 包, 正確 %2, 遺失 %3, 損壞 %4, 晚到 %5, 重複 %6</source>
            <translation>Per packet: %1 packets, ok %2, lost %3, damaged %4, late %5, duplicate %6</translation>
        </message>
        <message>
            <source>, 在途 %1</source>
            <translation>, in flight %1</translation>
        </message>
        <message>
            <source>  (遺失原因: %1)</source>
            <translation>  (causes of loss: %1)</translation>
        </message>
        <message>
            <source>匯出逐包結果</source>
            <translation>Export the per-packet results</translation>
        </message>
        <message>
            <source>無法寫入 %1: %2</source>
            <translation>Cannot write %1: %2</translation>
        </message>
        <message>
            <source>寫入 %1 失敗</source>
            <translation>Writing %1 failed</translation>
        </message>
        <message>
            <source>把最近一次封包測試每個封包編號的結果 (或檔案傳輸每一片的結果) 存成 CSV 檔</source>
            <translation>Save the fate of every packet number of the latest packet test (or of every slice of a file transfer) as a CSV file</translation>
        </message>
        <message>
            <source>逐片結果: %1 片, 收到 %2, 遺失 %3, 損壞 %4</source>
            <translation>Per slice: %1 slices, received %2, missing %3, damaged %4</translation>
        </message>
    </context>
    <context>
        <name>FieldHelp</name>
        <message>
            <source>請輸入 %1 到 %2 的整數</source>
            <translation>enter a whole number from %1 to %2</translation>
        </message>
        <message>
            <source>請輸入 %1 到 %2 的數字 (可有小數)</source>
            <translation>enter a number from %1 to %2 (decimals allowed)</translation>
        </message>
        <message>
            <source>請輸入像 90s、30m、8h 或 1h30m 的長度,或留空表示不限</source>
            <translation>enter a length like 90s, 30m, 8h or 1h30m, or leave it empty for no limit</translation>
        </message>
        <message>
            <source>請輸入 %1 到 %2 之間的大小,以逗號分隔</source>
            <translation>enter sizes from %1 to %2, separated by commas</translation>
        </message>
        <message>
            <source>%1是空的: %2</source>
            <translation>%1 is empty; %2</translation>
        </message>
        <message>
            <source>%1「%2」不對: %3</source>
            <translation>%1: "%2" is wrong; %3</translation>
        </message>
    </context>
    <context>
        <name>FileTransferTab</name>
        <message>
            <source>傳送 (使用角色為 TX 的裝置)</source>
            <translation>Send (with the device whose role is TX)</translation>
        </message>
        <message>
            <source>選擇檔案...</source>
            <translation>Choose file...</translation>
        </message>
        <message>
            <source>開始傳送</source>
            <translation>Start sending</translation>
        </message>
        <message>
            <source>切片大小(bytes):</source>
            <translation>Slice size (bytes):</translation>
        </message>
        <message>
            <source>傳送間隔(ms):</source>
            <translation>Send interval (ms):</translation>
        </message>
        <message>
            <source>尚未傳送</source>
            <translation>Nothing sent yet</translation>
        </message>
        <message>
            <source>接收 (使用角色為 RX 的裝置)</source>
            <translation>Receive (with the device whose role is RX)</translation>
        </message>
        <message>
            <source>瀏覽...</source>
            <translation>Browse...</translation>
        </message>
        <message>
            <source>儲存資料夾:</source>
            <translation>Save folder:</translation>
        </message>
        <message>
            <source>尚未接收</source>
            <translation>Nothing received yet</translation>
        </message>
        <message>
            <source>選擇要傳送的檔案</source>
            <translation>Choose the file to send</translation>
        </message>
        <message>
            <source>選擇接收檔案儲存位置</source>
            <translation>Choose where received files are saved</translation>
        </message>
        <message>
            <source>提醒</source>
            <translation>Notice</translation>
        </message>
        <message>
            <source>請先開啟一個角色為 TX 的裝置</source>
            <translation>Open a device whose role is TX first</translation>
        </message>
        <message>
            <source>請先選擇要傳送的檔案</source>
            <translation>Choose the file to send first</translation>
        </message>
        <message>
            <source>傳送中...</source>
            <translation>Sending...</translation>
        </message>
        <message>
            <source>傳送完成,等待對方確認接收結果...</source>
            <translation>Sent; waiting for the receiving side to confirm...</translation>
        </message>
        <message>
            <source>傳送失敗: %1</source>
            <translation>Sending failed: %1</translation>
        </message>
        <message>
            <source>已送出</source>
            <translation>Sent</translation>
        </message>
        <message>
            <source>接收失敗: %1</source>
            <translation>Receiving failed: %1</translation>
        </message>
        <message>
            <source>已收到</source>
            <translation>Received</translation>
        </message>
        <message>
            <source>接收完成: %1</source>
            <translation>Received: %1</translation>
        </message>
        <message>
            <source>接收完成,但檔案沒有存成: %1</source>
            <translation>Received, but the file was not saved: %1</translation>
        </message>
        <message>
            <source>提示: 傳送間隔一定要 &gt;= LoRa 模組實際送出一包所需的 airtime,不然模組緩衝區會塞爆開始丟包,而且通常要到傳輸快結束才會被發現。建議先在「封包測試」分頁用同樣的切片大小測出仍能 100% 成功的最小間隔,再拿來設定這裡。</source>
            <translation>Tip: the send interval must be at least the air time the LoRa module needs to send one packet; otherwise its buffer fills up and starts dropping packets, usually noticed only near the end of the transfer. Find the smallest interval that still gives 100% on the "Packet test" tab with the same slice size first, then use it here.</translation>
        </message>
        <message>
            <source>請先開啟一個角色為 RX 的裝置(同一台 PC 上另一個裝置)</source>
            <translation>Open a device whose role is RX first (the other device on this PC)</translation>
        </message>
        <message>
            <source>無法傳送這個檔案: %1</source>
            <translation>This file cannot be sent: %1</translation>
        </message>
        <message>
            <source>等待線路安靜...</source>
            <translation>Waiting for a quiet line...</translation>
        </message>
        <message>
            <source>傳送完成,對方收到完整的檔案。</source>
            <translation>Sent; the receiving side got the whole file.</translation>
        </message>
        <message>
            <source>傳送完成,但對方收到的檔案不完整。</source>
            <translation>Sent, but the file the receiving side got is not whole.</translation>
        </message>
        <message>
            <source>傳送完成,但沒有等到對方的接收結果。</source>
            <translation>Sent, but no word came from the receiving side.</translation>
        </message>
        <message>
            <source>取消傳送</source>
            <translation>Stop sending</translation>
        </message>
        <message>
            <source>停止傳送(Esc),接收端隨即判定收到了什麼</source>
            <translation>Stop sending (Esc); the receiving side then says what it got</translation>
        </message>
        <message>
            <source>預計傳送時間 %1(%2 個切片)</source>
            <translation>Expected sending time %1 (%2 slices)</translation>
        </message>
        <message>
            <source>取消中...</source>
            <translation>Cancelling...</translation>
        </message>
        <message>
            <source>儲存資料夾不能用,沒有開始傳送: %1</source>
            <translation>The save folder cannot be used; nothing was sent: %1</translation>
        </message>
        <message>
            <source>傳送時間很長</source>
            <translation>A long transfer</translation>
        </message>
        <message>
            <source>以這個切片大小和間隔,傳送這個檔案預計要 %1。要開始嗎?</source>
            <translation>At this slice size and interval, sending this file is expected to take %1. Start it?</translation>
        </message>
        <message>
            <source>,剩餘約 %1</source>
            <translation>, about %1 left</translation>
        </message>
        <message>
            <source>傳送已取消</source>
            <translation>Sending cancelled</translation>
        </message>
        <message>
            <source>接收未完成,已收到的部分存成: %1</source>
            <translation>Not received whole; what arrived was kept as: %1</translation>
        </message>
        <message>
            <source>接收未完成</source>
            <translation>Not received whole</translation>
        </message>
        <message>
            <source>選擇檔案,或在這裡貼上檔案路徑</source>
            <translation>Choose a file, or paste its path here</translation>
        </message>
        <message>
            <source>要送出的檔案 (可貼上或輸入路徑)</source>
            <translation>The file to send (a path may be pasted or typed)</translation>
        </message>
        <message>
            <source>選擇要送出的檔案</source>
            <translation>Choose the file to send</translation>
        </message>
        <message>
            <source>每個 DATA 封包帶多少檔案資料,bytes (封包另加 8 bytes 標頭與檢查碼)</source>
            <translation>File bytes carried by each DATA packet (the packet adds 8 bytes of header and checksum)</translation>
        </message>
        <message>
            <source>從一包開始送出到下一包開始的時間,ms (0 以上,可有小數);應不小於一個 DATA 封包的 airtime</source>
            <translation>From the start of one packet to the start of the next, ms (0 or more, decimals allowed); should be no less than one DATA packet's airtime</translation>
        </message>
        <message>
            <source>送出檔案並在 RX 端接收、比對 MD5 (F5)</source>
            <translation>Send the file, receive it on RX and compare MD5 (F5)</translation>
        </message>
        <message>
            <source>收到的檔案存在這裡 (不存在會自動建立);同名的檔案不會被覆蓋</source>
            <translation>Received files are saved here (created if missing); a file of the same name is never overwritten</translation>
        </message>
        <message>
            <source>選擇儲存資料夾</source>
            <translation>Choose the save folder</translation>
        </message>
        <message>
            <source>檔案傳輸</source>
            <translation>File transfer</translation>
        </message>
        <message>
            <source>檔案傳輸 %1: %2, 切片 %3 bytes, 間隔 %4 ms</source>
            <translation>File transfer %1: %2, slice %3 bytes, interval %4 ms</translation>
        </message>
        <message>
            <source>切片大小</source>
            <translation>Slice size</translation>
        </message>
        <message>
            <source>傳送間隔</source>
            <translation>Send interval</translation>
        </message>
        <message>
            <source>RX 模組附加 RSSI byte 時,每個訊框都要放得進一個子封包,但 %1 訊框有 %2 bytes,子封包只有 %3 bytes: 模組會把它分成幾包送出,每包後面都附加自己的 RSSI byte。</source>
            <translation>With the RX module appending an RSSI byte, every frame must fit in one sub-packet, but the %1 frame has %2 bytes and a sub-packet only %3: the module sends it as several packets and appends an RSSI byte behind each. </translation>
        </message>
        <message>
            <source>請選 %1 bytes 以下的切片,或在無線參數關掉 RSSI 附加。</source>
            <translation>Choose a slice of at most %1 bytes, or turn the RSSI byte off in the radio settings.</translation>
        </message>
        <message>
            <source>請在無線參數選較大的子封包,或關掉 RSSI 附加。</source>
            <translation>Choose a larger sub-packet in the radio settings, or turn the RSSI byte off.</translation>
        </message>
        <message>
            <source>沒有開始傳送</source>
            <translation>Transfer not started</translation>
        </message>
    </context>
    <context>
        <name>HistoryTab</name>
        <message>
            <source>標籤、備註或摘要裡的文字</source>
            <translation>Text in the label, notes or summary</translation>
        </message>
        <message>
            <source>全部</source>
            <translation>All</translation>
        </message>
        <message>
            <source>名稱的一部分</source>
            <translation>Part of the name</translation>
        </message>
        <message>
            <source>標籤的一部分</source>
            <translation>Part of the label</translation>
        </message>
        <message>
            <source>搜尋:</source>
            <translation>Find:</translation>
        </message>
        <message>
            <source>種類:</source>
            <translation>Kind:</translation>
        </message>
        <message>
            <source>連接埠:</source>
            <translation>Port:</translation>
        </message>
        <message>
            <source>標籤含:</source>
            <translation>Label has:</translation>
        </message>
        <message>
            <source>從 (日期):</source>
            <translation>From (date):</translation>
        </message>
        <message>
            <source>到 (日期):</source>
            <translation>To (date):</translation>
        </message>
        <message>
            <source>重新整理(&amp;R)</source>
            <translation>&amp;Refresh</translation>
        </message>
        <message>
            <source>開啟(&amp;O)</source>
            <translation>&amp;Open</translation>
        </message>
        <message>
            <source>再看一次這筆紀錄的設定、數據、每個封包與圖表</source>
            <translation>See this run's settings, figures, packets and charts again</translation>
        </message>
        <message>
            <source>比較(&amp;C)</source>
            <translation>&amp;Compare</translation>
        </message>
        <message>
            <source>選 2 到 4 筆紀錄 (Ctrl+點選) 並排比較</source>
            <translation>Select 2 to 4 runs (Ctrl+click) to compare them side by side</translation>
        </message>
        <message>
            <source>刪除(&amp;D)</source>
            <translation>&amp;Delete</translation>
        </message>
        <message>
            <source>例如 天線 A, 3 m, 室內</source>
            <translation>for example antenna A, 3 m, indoors</translation>
        </message>
        <message>
            <source>儲存標籤與備註(&amp;S)</source>
            <translation>&amp;Save label and notes</translation>
        </message>
        <message>
            <source>標籤:</source>
            <translation>Label:</translation>
        </message>
        <message>
            <source>備註:</source>
            <translation>Note:</translation>
        </message>
        <message>
            <source>無法列出紀錄: %1</source>
            <translation>Cannot list the runs: %1</translation>
        </message>
        <message>
            <source>紀錄: %1 筆</source>
            <translation>Runs: %1</translation>
        </message>
        <message>
            <source>紀錄已不在歷史紀錄裡</source>
            <translation>the run is no longer in the history</translation>
        </message>
        <message>
            <source>歷史紀錄</source>
            <translation>History</translation>
        </message>
        <message>
            <source>無法讀取紀錄</source>
            <translation>Cannot read the run</translation>
        </message>
        <message>
            <source>比較</source>
            <translation>Compare</translation>
        </message>
        <message>
            <source>請選 2 到 4 筆紀錄 (Ctrl+點選) 再按「比較」</source>
            <translation>Select 2 to 4 runs (Ctrl+click), then press "Compare"</translation>
        </message>
        <message>
            <source>刪除紀錄</source>
            <translation>Delete runs</translation>
        </message>
        <message>
            <source>要刪除 %1 嗎?刪除後無法復原。</source>
            <translation>Delete %1? This cannot be undone.</translation>
        </message>
        <message>
            <source>無法刪除紀錄</source>
            <translation>Cannot delete the runs</translation>
        </message>
        <message>
            <source>無法儲存標籤與備註</source>
            <translation>Cannot save the label and notes</translation>
        </message>
        <message>
            <source>PDF 報告(&amp;B)…</source>
            <translation>PDF r&amp;eport…</translation>
        </message>
        <message>
            <source>HTML 報告(&amp;W)…</source>
            <translation>Report as &amp;web page…</translation>
        </message>
        <message>
            <source>選 1 筆紀錄做它的報告,或選 2 到 4 筆做並排比較的報告</source>
            <translation>Select one run for its report, or 2 to 4 for a report that compares them side by side</translation>
        </message>
        <message>
            <source>報告</source>
            <translation>Report</translation>
        </message>
        <message>
            <source>儲存 PDF 報告</source>
            <translation>Save the PDF report</translation>
        </message>
        <message>
            <source>儲存 HTML 報告</source>
            <translation>Save the HTML report</translation>
        </message>
        <message>
            <source>PDF 文件 (*.pdf)</source>
            <translation>PDF documents (*.pdf)</translation>
        </message>
        <message>
            <source>HTML 網頁 (*.html)</source>
            <translation>HTML pages (*.html)</translation>
        </message>
        <message>
            <source>正在製作報告…</source>
            <translation>Making the report…</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>報告已寫入:
%1</source>
            <translation>The report was written to:
%1</translation>
        </message>
        <message>
            <source>報告失敗</source>
            <translation>Report failed</translation>
        </message>
        <message>
            <source>無法寫入 %1: %2</source>
            <translation>Cannot write %1: %2</translation>
        </message>
    </context>
    <context>
        <name>HistoryTableModel</name>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>已停止</source>
            <translation>Stopped</translation>
        </message>
        <message>
            <source>傳送失敗</source>
            <translation>Sending failed</translation>
        </message>
        <message>
            <source>接收失敗</source>
            <translation>Receive failed</translation>
        </message>
        <message>
            <source>匯入自 %1</source>
            <translation>Imported from %1</translation>
        </message>
        <message>
            <source>日期</source>
            <translation>Date</translation>
        </message>
        <message>
            <source>種類</source>
            <translation>Kind</translation>
        </message>
        <message>
            <source>連接埠</source>
            <translation>Ports</translation>
        </message>
        <message>
            <source>無線電</source>
            <translation>Radio</translation>
        </message>
        <message>
            <source>標籤</source>
            <translation>Label</translation>
        </message>
        <message>
            <source>執行結果</source>
            <translation>Outcome</translation>
        </message>
        <message>
            <source>主要數據</source>
            <translation>Key figures</translation>
        </message>
    </context>
    <context>
        <name>LiveChart</name>
        <message>
            <source>延遲 (ms)</source>
            <translation>Delay (ms)</translation>
        </message>
        <message>
            <source>每段中位延遲</source>
            <translation>Median delay per interval</translation>
        </message>
        <message>
            <source>每段最大延遲</source>
            <translation>Maximum delay per interval</translation>
        </message>
        <message>
            <source>遺失</source>
            <translation>Lost</translation>
        </message>
        <message>
            <source>成功率 (%)</source>
            <translation>Success rate (%)</translation>
        </message>
        <message>
            <source>時間 (s)</source>
            <translation>Time (s)</translation>
        </message>
        <message>
            <source>RSSI (dBm)</source>
            <translation>RSSI (dBm)</translation>
        </message>
        <message>
            <source>延遲分布 (ms)</source>
            <translation>Delays (ms)</translation>
        </message>
        <message>
            <source>RSSI 分布 (dBm)</source>
            <translation>RSSI (dBm)</translation>
        </message>
        <message>
            <source>包數</source>
            <translation>Packets</translation>
        </message>
        <message>
            <source> 包</source>
            <translation> packets</translation>
        </message>
        <message>
            <source>成功率的移動平均取最近多少個封包</source>
            <translation>How many of the latest packets the moving success rate is taken over</translation>
        </message>
        <message>
            <source>移動平均 </source>
            <translation>Moving over </translation>
        </message>
        <message>
            <source>移動成功率 %1 包</source>
            <translation>Moving rate, %1</translation>
        </message>
    </context>
    <context>
        <name>LogTableModel</name>
        <message>
            <source>時間</source>
            <translation>Time</translation>
        </message>
        <message>
            <source>方向</source>
            <translation>Direction</translation>
        </message>
        <message>
            <source>大小</source>
            <translation>Size</translation>
        </message>
        <message>
            <source>狀態</source>
            <translation>Status</translation>
        </message>
        <message>
            <source>備註</source>
            <translation>Note</translation>
        </message>
        <message>
            <source>延遲 (ms)</source>
            <translation>Delay (ms)</translation>
        </message>
        <message>
            <source>診斷</source>
            <translation>Diagnosis</translation>
        </message>
        <message>
            <source>終端機 %1</source>
            <translation>Terminal %1</translation>
        </message>
    </context>
    <context>
        <name>MainWindow</name>
        <message>
            <source>LoRa UART 收發測試工具 - Helvarin co.</source>
            <translation>LoRa UART Link Tester - Helvarin co.</translation>
        </message>
        <message>
            <source>裝置 A</source>
            <translation>Device A</translation>
        </message>
        <message>
            <source>裝置 B</source>
            <translation>Device B</translation>
        </message>
        <message>
            <source>提示: 兩個裝置都插在這台 PC 上,一邊設為 TX、另一邊設為 RX,分別按「開啟」後即可測試。</source>
            <translation>Tip: plug both devices into this PC, set one to TX and the other to RX, press "Open" on each, and test.</translation>
        </message>
        <message>
            <source>封包測試</source>
            <translation>Packet test</translation>
        </message>
        <message>
            <source>檔案傳輸</source>
            <translation>File transfer</translation>
        </message>
        <message>
            <source>速率掃描</source>
            <translation>Rate sweep</translation>
        </message>
        <message>
            <source>「%1」正在進行: 一次只能進行一項工作 (它們共用同一條連線)</source>
            <translation>"%1" is running: one activity at a time (they share the one link)</translation>
        </message>
        <message>
            <source>關閉視窗</source>
            <translation>Close the window</translation>
        </message>
        <message>
            <source>「%1」正在進行。要中斷它並關閉視窗嗎?</source>
            <translation>"%1" is running. Stop it and close the window?</translation>
        </message>
        <message>
            <source>使用說明</source>
            <translation>User guide</translation>
        </message>
        <message>
            <source>這台電腦沒有設定可以開啟使用說明的瀏覽器。請用瀏覽器自行開啟:
%1</source>
            <translation>No browser is set up on this computer to open the user guide. Open it in a browser yourself:
%1</translation>
        </message>
        <message>
            <source>設定檔裡有不合理的值,已改用預設值: %1</source>
            <translation>The settings file held values that make no sense; the defaults are used instead: %1</translation>
        </message>
        <message>
            <source>歷史紀錄</source>
            <translation>History</translation>
        </message>
        <message>
            <source>%1;改用預設的歷史紀錄檔</source>
            <translation>%1; using the default history file instead</translation>
        </message>
        <message>
            <source>歷史紀錄檔已損壞,已改名為 %1 保留,並開始新的紀錄檔 (%2)</source>
            <translation>The history file was damaged: it was kept as %1 and a new history file was started (%2)</translation>
        </message>
        <message>
            <source>歷史紀錄檔被其他程式鎖住,已改名為 %1 保留,並開始新的紀錄檔 (%2)</source>
            <translation>The history file was locked by another program: it was kept as %1 and a new history file was started (%2)</translation>
        </message>
        <message>
            <source>這次的結果無法存入歷史紀錄 (%1);已存成 %2,可用 lora-uart-cli history import 匯入</source>
            <translation>This result could not be stored in the history (%1); it was saved as %2, which lora-uart-cli history import takes in</translation>
        </message>
        <message>
            <source>這次的結果無法存入歷史紀錄,也無法存成檔案: %1</source>
            <translation>This result could not be stored in the history, nor saved as a file: %1</translation>
        </message>
        <message>
            <source>重播%1</source>
            <translation>Replay of %1</translation>
        </message>
        <message>
            <source>終端機</source>
            <translation>Terminal</translation>
        </message>
    </context>
    <context>
        <name>PacketRecordModel</name>
        <message>
            <source>封包編號</source>
            <translation>Packet number</translation>
        </message>
        <message>
            <source>片段</source>
            <translation>Slice</translation>
        </message>
        <message>
            <source>結果</source>
            <translation>Fate</translation>
        </message>
        <message>
            <source>延遲 (ms)</source>
            <translation>Delay (ms)</translation>
        </message>
        <message>
            <source>RSSI (dBm)</source>
            <translation>RSSI (dBm)</translation>
        </message>
    </context>
    <context>
        <name>PacketTestTab</name>
        <message>
            <source>開始測試</source>
            <translation>Start test</translation>
        </message>
        <message>
            <source>封包大小 (bytes):</source>
            <translation>Packet size (bytes):</translation>
        </message>
        <message>
            <source>送出數量:</source>
            <translation>Packets to send:</translation>
        </message>
        <message>
            <source>間隔 (ms):</source>
            <translation>Interval (ms):</translation>
        </message>
        <message>
            <source>即時統計</source>
            <translation>Live statistics</translation>
        </message>
        <message>
            <source>尚未開始測試</source>
            <translation>No test run yet</translation>
        </message>
        <message>
            <source>提醒</source>
            <translation>Notice</translation>
        </message>
        <message>
            <source>建議先用 4 byte 測試連線是否正常,若成功率不佳再逐步放大到 8/16/32 byte,藉此判斷問題是出在封包大小(airtime/切片)還是整體連線。
注意: 封包測試與檔案傳輸共用同一條實體線路,請不要同時進行,否則兩邊的資料會在傳輸過程中互相干擾。</source>
            <translation>Start with 4-byte packets to see that the link works; if the success rate is poor, go up step by step to 8/16/32 bytes to tell whether the packet size (air time/slicing) or the link as a whole is the problem.
Note: the packet test and the file transfer share one physical link; do not run them at the same time, or their data will disturb each other.</translation>
        </message>
        <message>
            <source>仍要開始</source>
            <translation>Start anyway</translation>
        </message>
        <message>
            <source>RX 線路一直有資料進來(可能是上一次測試的封包還在模組裡)。仍要開始的話,結果會註明線路沒有安靜下來。</source>
            <translation>Data keeps arriving on the RX line (perhaps an earlier test's packets still in the module). If you start anyway, the result will say the line never went quiet.</translation>
        </message>
        <message>
            <source>停止測試</source>
            <translation>Stop test</translation>
        </message>
        <message>
            <source>送出編號的測試封包並在 RX 端計數 (F5)</source>
            <translation>Send numbered test packets and count them on RX (F5)</translation>
        </message>
        <message>
            <source>每個測試封包的大小: 4、8、16 或 32 bytes (含 3 bytes 的編號與檢查碼)</source>
            <translation>Size of each test packet: 4, 8, 16 or 32 bytes (including 3 bytes of number and checksum)</translation>
        </message>
        <message>
            <source>從一包開始送出到下一包開始的時間,ms (0 以上,可有小數);應不小於模組送出一包的 airtime</source>
            <translation>From the start of one packet to the start of the next, ms (0 or more, decimals allowed); should be no less than the module's airtime for one packet</translation>
        </message>
        <message>
            <source>立即結束</source>
            <translation>End now</translation>
        </message>
        <message>
            <source>不再等待途中的封包,立即結束 (Esc)</source>
            <translation>Stop waiting for packets on their way and end now (Esc)</translation>
        </message>
        <message>
            <source>結束中...</source>
            <translation>Ending...</translation>
        </message>
        <message>
            <source>封包測試 %1: %2 bytes × %3 包, 間隔 %4 ms</source>
            <translation>Packet test %1: %2 bytes × %3 packets, interval %4 ms</translation>
        </message>
        <message>
            <source>封包測試</source>
            <translation>Packet test</translation>
        </message>
        <message>
            <source>停止送出,等待途中的封包後結束 (Esc)</source>
            <translation>Stop sending; end once the packets on their way have arrived (Esc)</translation>
        </message>
        <message>
            <source>不限</source>
            <translation>no limit</translation>
        </message>
        <message>
            <source>要送出的封包數;0 表示一直送到按停止或到達測試時間</source>
            <translation>Number of packets to send; 0 sends until Stop or until the test time is up</translation>
        </message>
        <message>
            <source>測試多久: 例如 90s、30m、8h、1h30m (只寫數字是秒);空白表示不限。和送出數量一起時,先到者為準</source>
            <translation>How long to test: for example 90s, 30m, 8h, 1h30m (a bare number is seconds); empty for no limit. With a packet count, whichever comes first ends the test</translation>
        </message>
        <message>
            <source>時間:</source>
            <translation>Time:</translation>
        </message>
        <message>
            <source>匯出圖表 PNG...</source>
            <translation>Export chart PNG...</translation>
        </message>
        <message>
            <source>匯出每段統計 CSV...</source>
            <translation>Export intervals CSV...</translation>
        </message>
        <message>
            <source>串流到 CSV...</source>
            <translation>Stream to CSV...</translation>
        </message>
        <message>
            <source>把圖表存成 PNG (至少 1600 px 寬)</source>
            <translation>Save the chart as PNG (at least 1600 px wide)</translation>
        </message>
        <message>
            <source>每 10 秒一段: 送出、正確、損壞、遺失、成功率與延遲</source>
            <translation>One row per 10 s: sent, good, damaged, lost, success rate and delays</translation>
        </message>
        <message>
            <source>, 時間 %1</source>
            <translation>, time %1</translation>
        </message>
        <message>
            <source>串流失敗</source>
            <translation>Streaming failed</translation>
        </message>
        <message>
            <source>無法寫入 %1;這次測試不會串流到檔案</source>
            <translation>Cannot write %1; this test is not streamed to the file</translation>
        </message>
        <message>
            <source>寫入 %1 時失敗,檔案裡的紀錄不完整</source>
            <translation>Writing %1 failed; the records in the file are incomplete</translation>
        </message>
        <message>
            <source>串流到 CSV</source>
            <translation>Stream to CSV</translation>
        </message>
        <message>
            <source>CSV 檔案 (*.csv)</source>
            <translation>CSV files (*.csv)</translation>
        </message>
        <message>
            <source>每一包即時附加到: %1</source>
            <translation>Every packet is appended to: %1</translation>
        </message>
        <message>
            <source>匯出圖表</source>
            <translation>Export chart</translation>
        </message>
        <message>
            <source>PNG 圖片 (*.png)</source>
            <translation>PNG images (*.png)</translation>
        </message>
        <message>
            <source>匯出失敗</source>
            <translation>Export failed</translation>
        </message>
        <message>
            <source>無法寫入 %1</source>
            <translation>Cannot write %1</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>已匯出至:
%1</source>
            <translation>Exported to:
%1</translation>
        </message>
        <message>
            <source>匯出每段統計</source>
            <translation>Export the intervals</translation>
        </message>
        <message>
            <source>校正...</source>
            <translation>Calibrate...</translation>
        </message>
        <message>
            <source>拿掉模組、把兩個轉接器 TX→RX 直接對接,量出轉接器本身的延遲 (200 包);之後這一對連接埠的延遲會扣掉它</source>
            <translation>Take the modules off and wire the two adapters TX→RX: measures the adapters' own delay (200 packets), which is then taken off the delays of this pair of ports</translation>
        </message>
        <message>
            <source>清除校正</source>
            <translation>Clear calibration</translation>
        </message>
        <message>
            <source>忘記這一對連接埠的校正,延遲照量到的顯示</source>
            <translation>Forget this pair of ports' calibration: delays are shown as measured</translation>
        </message>
        <message>
            <source>請先開啟要校正的兩個連接埠: 一個角色設為 TX,另一個設為 RX</source>
            <translation>Open the two ports to calibrate first: one with the role TX, the other RX</translation>
        </message>
        <message>
            <source>校正</source>
            <translation>Calibration</translation>
        </message>
        <message>
            <source>校正會量出兩個 USB 轉接器本身的延遲: 送出 %1 包 %2 bytes 的測試封包。

請先拿掉 LoRa 模組,把 TX 轉接器的 TX 腳直接接到 RX 轉接器的 RX 腳 (GND 相連,兩邊 baud rate 相同)。

結果保存給 %3;之後這一對連接埠的封包測試,延遲會扣掉轉接器的部分。要開始嗎?</source>
            <translation>The calibration measures the two USB adapters' own delay: it sends %1 test packets of %2 bytes.

Take the LoRa modules off first and wire the TX pin of the TX adapter straight to the RX pin of the RX adapter (GND joined, the same baud rate on both).

The result is kept for %3; later packet tests over this pair of ports take the adapters' part off their delays. Start?</translation>
        </message>
        <message>
            <source>校正 %1: %2, %3 bytes × %4 包 (轉接器直接對接)</source>
            <translation>Calibration %1: %2, %3 bytes × %4 packets (adapters wired directly)</translation>
        </message>
        <message>
            <source>選一個 CSV 檔,之後每次測試的每一包都會即時附加到檔案 (長時間測試不佔記憶體)</source>
            <translation>Choose a CSV file: every packet of every later test is appended to it as it happens (a long test takes no memory)</translation>
        </message>
        <message>
            <source>停止串流</source>
            <translation>Stop streaming</translation>
        </message>
        <message>
            <source>不再把之後的測試附加到 %1</source>
            <translation>Stop appending later tests to %1</translation>
        </message>
        <message>
            <source>封包大小</source>
            <translation>Packet size</translation>
        </message>
        <message>
            <source>送出數量</source>
            <translation>Packets to send</translation>
        </message>
        <message>
            <source>間隔</source>
            <translation>Interval</translation>
        </message>
        <message>
            <source>時間</source>
            <translation>Time</translation>
        </message>
    </context>
    <context>
        <name>PortPanel</name>
        <message>
            <source>刷新</source>
            <translation>Refresh</translation>
        </message>
        <message>
            <source>開啟</source>
            <translation>Open</translation>
        </message>
        <message>
            <source>角色:</source>
            <translation>Role:</translation>
        </message>
        <message>
            <source>提醒</source>
            <translation>Notice</translation>
        </message>
        <message>
            <source>請先選擇 COM Port</source>
            <translation>Choose a COM port first</translation>
        </message>
        <message>
            <source>Baud rate 必須是數字</source>
            <translation>The baud rate must be a number</translation>
        </message>
        <message>
            <source>開啟失敗</source>
            <translation>Open failed</translation>
        </message>
        <message>
            <source>關閉</source>
            <translation>Close</translation>
        </message>
        <message>
            <source>UART 速率 (bits/s),要和模組的設定相同;開啟後不能更改</source>
            <translation>UART speed (bits/s), the same as the module's setting; fixed while the port is open</translation>
        </message>
        <message>
            <source>TX 送出、RX 接收:兩個裝置一邊一個</source>
            <translation>TX sends, RX receives: one device on each side</translation>
        </message>
        <message>
            <source>重新列出連接埠 (每秒也會自動更新)</source>
            <translation>List the ports again (the list also refreshes every second)</translation>
        </message>
        <message>
            <source>開啟或關閉這個連接埠</source>
            <translation>Open or close this port</translation>
        </message>
        <message>
            <source>● 開啟中...</source>
            <translation>● Opening...</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>不再等待這個連接埠開啟</source>
            <translation>Stop waiting for this port to open</translation>
        </message>
        <message>
            <source>通道…</source>
            <translation>Channel…</translation>
        </message>
        <message>
            <source>內建模擬器的通道: 一般、重播一筆存下的測試,或通道模型檔</source>
            <translation>The built-in simulator's channel: normal, a stored test replayed, or a channel model file</translation>
        </message>
    </context>
    <context>
        <name>RadioDialog</name>
        <message>
            <source>無線參數未設定, 地區: %1</source>
            <translation>Radio parameters not set, region: %1</translation>
        </message>
        <message>
            <source>無線參數</source>
            <translation>Radio parameters</translation>
        </message>
        <message>
            <source>不知道模組的無線參數 (不預估 airtime)</source>
            <translation>The modules' radio parameters are not known (no air time is predicted)</translation>
        </message>
        <message>
            <source>explicit (有標頭)</source>
            <translation>explicit (with header)</translation>
        </message>
        <message>
            <source>implicit (無標頭)</source>
            <translation>implicit (no header)</translation>
        </message>
        <message>
            <source>開</source>
            <translation>on</translation>
        </message>
        <message>
            <source>關</source>
            <translation>off</translation>
        </message>
        <message>
            <source>自動 (symbol ≥ 16 ms 時開)</source>
            <translation>automatic (on when a symbol lasts 16 ms or more)</translation>
        </message>
        <message>
            <source>展頻因子 SF 7–12</source>
            <translation>Spreading factor SF 7–12</translation>
        </message>
        <message>
            <source>頻寬,kHz</source>
            <translation>Bandwidth, kHz</translation>
        </message>
        <message>
            <source>前導符號數,6 到 65535</source>
            <translation>Preamble symbols, 6 to 65535</translation>
        </message>
        <message>
            <source>SF:</source>
            <translation>SF:</translation>
        </message>
        <message>
            <source>頻寬 (kHz):</source>
            <translation>Bandwidth (kHz):</translation>
        </message>
        <message>
            <source>編碼率:</source>
            <translation>Coding rate:</translation>
        </message>
        <message>
            <source>前導:</source>
            <translation>Preamble:</translation>
        </message>
        <message>
            <source>標頭:</source>
            <translation>Header:</translation>
        </message>
        <message>
            <source>CRC:</source>
            <translation>CRC:</translation>
        </message>
        <message>
            <source>低速率最佳化:</source>
            <translation>Low data rate optimisation:</translation>
        </message>
        <message>
            <source>無限制</source>
            <translation>no limit</translation>
        </message>
        <message>
            <source>工作週期 1 % (歐洲 863–870 MHz 部分子頻段)</source>
            <translation>duty cycle 1 % (European 863–870 MHz sub-bands)</translation>
        </message>
        <message>
            <source>工作週期 10 % (歐洲 869.4–869.65 MHz)</source>
            <translation>duty cycle 10 % (European 869.4–869.65 MHz)</translation>
        </message>
        <message>
            <source>每次發射最多 400 ms (美國 902–928 MHz)</source>
            <translation>at most 400 ms a transmission (US 902–928 MHz)</translation>
        </message>
        <message>
            <source>自訂工作週期 %</source>
            <translation>custom duty cycle %</translation>
        </message>
        <message>
            <source>所在地區對發射的限制: 各分頁會算出符合限制的最小間隔</source>
            <translation>Your region's limit on transmitting: the tabs work out the shortest interval that keeps to it</translation>
        </message>
        <message>
            <source>自訂的工作週期上限,%,大於 0、最多 100</source>
            <translation>The custom duty-cycle limit, %, above 0 and at most 100</translation>
        </message>
        <message>
            <source>地區限制:</source>
            <translation>Regional rule:</translation>
        </message>
        <message>
            <source>自訂工作週期 (%):</source>
            <translation>Custom duty cycle (%):</translation>
        </message>
        <message>
            <source>不附加</source>
            <translation>Off</translation>
        </message>
        <message>
            <source>附加, −(256 − x) dBm (較新的模組)</source>
            <translation>On, −(256 − x) dBm (newer modules)</translation>
        </message>
        <message>
            <source>附加, −x/2 dBm (較舊的模組)</source>
            <translation>On, −x/2 dBm (older modules)</translation>
        </message>
        <message>
            <source>附加, 原始值</source>
            <translation>On, raw value</translation>
        </message>
        <message>
            <source>RX 模組在每包後附加的 1 byte RSSI 與它的換算: 解析前拿掉,記為那一包的 RSSI</source>
            <translation>The one RSSI byte the RX module appends behind every packet, and how it converts: taken off before parsing and kept as that packet's RSSI</translation>
        </message>
        <message>
            <source>RX 模組附加 RSSI byte:</source>
            <translation>RX module appends an RSSI byte:</translation>
        </message>
        <message>
            <source>SF%1 / %2 kHz / CR 4/%3 / 前導 %4 / 子封包 %5, 地區: %6</source>
            <translation>SF%1 / %2 kHz / CR 4/%3 / preamble %4 / sub-packet %5, region: %6</translation>
        </message>
        <message>
            <source>模組一次送上空中的最多 bytes (常見 32、64、128、200、240): 較長的資料分成幾包,每包有自己的前導與標頭</source>
            <translation>The most bytes the module puts on the air at once (commonly 32, 64, 128, 200, 240): longer data goes as several packets, each with its own preamble and header</translation>
        </message>
        <message>
            <source>子封包:</source>
            <translation>Sub-packet:</translation>
        </message>
    </context>
    <context>
        <name>RateSweepTab</name>
        <message>
            <source>加上檔案 DATA 封包 (切片 + 8)</source>
            <translation>Also file DATA packets (slice + 8)</translation>
        </message>
        <message>
            <source>開始掃描</source>
            <translation>Start sweep</translation>
        </message>
        <message>
            <source>封包大小 (bytes):</source>
            <translation>Packet size (bytes):</translation>
        </message>
        <message>
            <source>模組緩衝 (bytes):</source>
            <translation>Module buffer (bytes):</translation>
        </message>
        <message>
            <source>餘裕 (%):</source>
            <translation>Margin (%):</translation>
        </message>
        <message>
            <source>大小</source>
            <translation>Size</translation>
        </message>
        <message>
            <source>種類</source>
            <translation>Kind</translation>
        </message>
        <message>
            <source>安全間隔 (ms)</source>
            <translation>Safe interval (ms)</translation>
        </message>
        <message>
            <source>每包成本 (ms)</source>
            <translation>Cost per packet (ms)</translation>
        </message>
        <message>
            <source>傳輸率 (B/s)</source>
            <translation>Throughput (B/s)</translation>
        </message>
        <message>
            <source>遺失</source>
            <translation>Lost</translation>
        </message>
        <message>
            <source>預估 airtime (ms)</source>
            <translation>Predicted air time (ms)</translation>
        </message>
        <message>
            <source>備註</source>
            <translation>Note</translation>
        </message>
        <message>
            <source>安全間隔與每包成本</source>
            <translation>Safe interval and cost per packet</translation>
        </message>
        <message>
            <source>套用到檔案傳輸</source>
            <translation>Use for file transfer</translation>
        </message>
        <message>
            <source>匯出圖表 PNG...</source>
            <translation>Export chart PNG...</translation>
        </message>
        <message>
            <source>匯出 CSV...</source>
            <translation>Export CSV...</translation>
        </message>
        <message>
            <source>匯出 JSON...</source>
            <translation>Export JSON...</translation>
        </message>
        <message>
            <source>提醒</source>
            <translation>Notice</translation>
        </message>
        <message>
            <source>請至少選一個封包大小</source>
            <translation>Choose at least one packet size</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>取消中...</source>
            <translation>Cancelling...</translation>
        </message>
        <message>
            <source>掃描已取消,連線已停止傳送。</source>
            <translation>Sweep cancelled; the link has stopped sending.</translation>
        </message>
        <message>
            <source>檔案 DATA</source>
            <translation>File DATA</translation>
        </message>
        <message>
            <source>測試封包</source>
            <translation>Test packet</translation>
        </message>
        <message>
            <source>安全間隔</source>
            <translation>Safe interval</translation>
        </message>
        <message>
            <source>每包成本</source>
            <translation>Cost per packet</translation>
        </message>
        <message>
            <source>預估 airtime</source>
            <translation>Predicted air time</translation>
        </message>
        <message>
            <source>封包大小 (bytes)</source>
            <translation>Packet size (bytes)</translation>
        </message>
        <message>
            <source>掃描時的切片大小是 %1 bytes,檔案傳輸分頁現在是 %2 bytes;請重新掃描</source>
            <translation>The sweep used a slice size of %1 bytes, the file transfer tab now has %2 bytes; sweep again</translation>
        </message>
        <message>
            <source>匯出失敗</source>
            <translation>Export failed</translation>
        </message>
        <message>
            <source>無法寫入 %1: %2</source>
            <translation>Cannot write %1: %2</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>已匯出至:
%1</source>
            <translation>Exported to:
%1</translation>
        </message>
        <message>
            <source>匯出掃描結果</source>
            <translation>Export sweep results</translation>
        </message>
        <message>
            <source>CSV 檔案 (*.csv)</source>
            <translation>CSV files (*.csv)</translation>
        </message>
        <message>
            <source>JSON 檔案 (*.json)</source>
            <translation>JSON files (*.json)</translation>
        </message>
        <message>
            <source>匯出圖表</source>
            <translation>Export chart</translation>
        </message>
        <message>
            <source>PNG 圖片 (*.png)</source>
            <translation>PNG images (*.png)</translation>
        </message>
        <message>
            <source>無法寫入 %1</source>
            <translation>Cannot write %1</translation>
        </message>
        <message>
            <source>要掃描的測試封包大小,4 到 255 bytes,以逗號分隔</source>
            <translation>Test packet sizes to scan, 4 to 255 bytes, separated by commas</translation>
        </message>
        <message>
            <source>也掃描檔案傳輸分頁目前切片大小的 DATA 封包,結果可套用到檔案傳輸</source>
            <translation>Also scan DATA packets of the File Transfer tab's slice size; the answer can be applied there</translation>
        </message>
        <message>
            <source>模組的 TX 緩衝大小,bytes (16 以上):量測用的每一小串封包都比它少,不會丟包</source>
            <translation>The module's TX buffer, bytes (16 or more): every measuring burst stays below it, so none is dropped</translation>
        </message>
        <message>
            <source>在量到的每包成本上再加多少 % 來確認 (0 到 100)</source>
            <translation>How many % to add to the measured cost per packet before confirming (0 to 100)</translation>
        </message>
        <message>
            <source>找出每種封包大小的安全間隔 (F5;掃描中按 Esc 取消)</source>
            <translation>Find the safe interval for each packet size (F5; Esc cancels a scan)</translation>
        </message>
        <message>
            <source>速率掃描</source>
            <translation>Rate sweep</translation>
        </message>
        <message>
            <source>表格仍是上一次掃描的結果。</source>
            <translation>The table still shows the previous scan.</translation>
        </message>
        <message>
            <source>每個大小先送幾小串封包(少於模組緩衝,不會丟包;從 10 ms 起,連線跟得上就縮小間隔)量出連線每包的實際成本,再以成本加上餘裕送一段夠長的測試,確認延遲沒有增加、遺失不多於寬鬆間隔時;沒通過就依量到的需要加大間隔再確認。</source>
            <translation>For each size, short bursts (fewer bytes than the module buffer, so nothing is lost; from 10 ms, closer while the link keeps up) measure the link's real cost per packet; then a run long enough at cost + margin confirms that the delay does not grow and no more is lost than at a generous interval; if it fails, the interval grows to what the link was measured to need.</translation>
        </message>
        <message>
            <source>無線參數 (用來預估 airtime): %1</source>
            <translation>Radio parameters (for the predicted air time): %1</translation>
        </message>
        <message>
            <source>地區最小間隔 (ms)</source>
            <translation>Region minimum (ms)</translation>
        </message>
        <message>
            <source>超過限制</source>
            <translation>beyond the limit</translation>
        </message>
        <message>
            <source>封包大小</source>
            <translation>Packet size</translation>
        </message>
        <message>
            <source>模組緩衝</source>
            <translation>Module buffer</translation>
        </message>
        <message>
            <source>餘裕</source>
            <translation>Margin</translation>
        </message>
    </context>
    <context>
        <name>RunDialog</name>
        <message>
            <source>紀錄</source>
            <translation>Run</translation>
        </message>
        <message>
            <source>連接埠</source>
            <translation>Ports</translation>
        </message>
        <message>
            <source>無線電</source>
            <translation>Radio</translation>
        </message>
        <message>
            <source>設定</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>數據</source>
            <translation>Figures</translation>
        </message>
        <message>
            <source>時序</source>
            <translation>Timing</translation>
        </message>
        <message>
            <source>類別</source>
            <translation>Group</translation>
        </message>
        <message>
            <source>欄位</source>
            <translation>Field</translation>
        </message>
        <message>
            <source>值</source>
            <translation>Value</translation>
        </message>
        <message>
            <source>紀錄 #%1  %2</source>
            <translation>Run #%1  %2</translation>
        </message>
        <message>
            <source>設定與數據</source>
            <translation>Settings and figures</translation>
        </message>
        <message>
            <source>每個封包 (%1)</source>
            <translation>Every packet (%1)</translation>
        </message>
        <message>
            <source>延遲分布 (CDF)</source>
            <translation>Delay distribution (CDF)</translation>
        </message>
        <message>
            <source>延遲 (ms)</source>
            <translation>Delay (ms)</translation>
        </message>
        <message>
            <source>封包 (%)</source>
            <translation>Packets (%)</translation>
        </message>
        <message>
            <source>RSSI 分布</source>
            <translation>RSSI distribution</translation>
        </message>
        <message>
            <source>RSSI (dBm)</source>
            <translation>RSSI (dBm)</translation>
        </message>
        <message>
            <source>安全間隔</source>
            <translation>Safe interval</translation>
        </message>
        <message>
            <source>封包大小 (bytes)</source>
            <translation>Packet size (bytes)</translation>
        </message>
        <message>
            <source>安全間隔 (ms)</source>
            <translation>Safe interval (ms)</translation>
        </message>
        <message>
            <source>這筆紀錄沒有可畫的圖表</source>
            <translation>This run has nothing to chart</translation>
        </message>
        <message>
            <source>圖表</source>
            <translation>Charts</translation>
        </message>
    </context>
    <context>
        <name>SimChannelDialog</name>
        <message>
            <source>重播%1</source>
            <translation>Replay of %1</translation>
        </message>
        <message>
            <source>通道模型 %1</source>
            <translation>Channel model %1</translation>
        </message>
        <message>
            <source>內建模擬器的通道</source>
            <translation>The built-in simulator's channel</translation>
        </message>
        <message>
            <source>一般: 模擬器自己的通道 (兩個模組相距 10 m,不遺失)</source>
            <translation>Normal: the simulator's own channel (the modules 10 m apart, nothing lost)</translation>
        </message>
        <message>
            <source>重播一筆存下的測試 (同一時間送出的封包遺失就遺失、延遲就延遲):</source>
            <translation>Replay a stored test (a packet sent when the recorded one was lost or held up is lost or held up):</translation>
        </message>
        <message>
            <source>通道模型檔 (lora-uart-cli history model … --out 檔案.json):</source>
            <translation>Channel model file (lora-uart-cli history model … --out file.json):</translation>
        </message>
        <message>
            <source>選擇…</source>
            <translation>Choose…</translation>
        </message>
        <message>
            <source>下次開啟內建模擬器時生效;重播時模擬器用那次測試的無線設定。</source>
            <translation>Takes effect the next time the built-in simulator is opened; a replay uses the recorded test's radio.</translation>
        </message>
        <message>
            <source>選擇通道模型檔</source>
            <translation>Choose a channel model file</translation>
        </message>
        <message>
            <source>正在讀取歷史紀錄…</source>
            <translation>Reading the history…</translation>
        </message>
        <message>
            <source>無法列出紀錄: %1</source>
            <translation>Cannot list the runs: %1</translation>
        </message>
        <message>
            <source>歷史紀錄裡沒有可以重播的測試</source>
            <translation>The history holds no test to replay</translation>
        </message>
        <message>
            <source>通道模型 %1 不能用: %2</source>
            <translation>channel model %1 cannot be used: %2</translation>
        </message>
        <message>
            <source>正在讀取紀錄…</source>
            <translation>Reading the run…</translation>
        </message>
        <message>
            <source>紀錄已不在歷史紀錄裡</source>
            <translation>the run is no longer in the history</translation>
        </message>
    </context>
    <context>
        <name>TerminalTab</name>
        <message>
            <source>裝置 A</source>
            <translation>Device A</translation>
        </message>
        <message>
            <source>裝置 B</source>
            <translation>Device B</translation>
        </message>
        <message>
            <source>終端機使用的裝置: 在它的面板開啟的那一個 (終端機不另開連接埠)</source>
            <translation>The device the terminal uses: the one opened in its panel (the terminal opens no port of its own)</translation>
        </message>
        <message>
            <source>裝置:</source>
            <translation>Device:</translation>
        </message>
        <message>
            <source>設定 RTS 控制線 (很多轉接器把模組的模式腳接在這裡)</source>
            <translation>Sets the RTS control line (many adapters wire the module's mode pin to it)</translation>
        </message>
        <message>
            <source>設定 DTR 控制線 (很多轉接器把模組的模式腳接在這裡)</source>
            <translation>Sets the DTR control line (many adapters wire the module's mode pin to it)</translation>
        </message>
        <message>
            <source>文字 (UTF-8)</source>
            <translation>Text (UTF-8)</translation>
        </message>
        <message>
            <source>文字 (Latin-1)</source>
            <translation>Text (Latin-1)</translation>
        </message>
        <message>
            <source>十六進位</source>
            <translation>Hex</translation>
        </message>
        <message>
            <source>依行尾分行</source>
            <translation>Line per line ending</translation>
        </message>
        <message>
            <source>每段資料一行</source>
            <translation>Line per chunk</translation>
        </message>
        <message>
            <source>依收到的行尾 (CR、LF、CR+LF) 分行,或每次收到的一段資料一行</source>
            <translation>A line per line ending received (CR, LF, CR+LF), or a line per chunk as it arrived</translation>
        </message>
        <message>
            <source>清除</source>
            <translation>Clear</translation>
        </message>
        <message>
            <source>儲存...</source>
            <translation>Save...</translation>
        </message>
        <message>
            <source>把畫面上的內容存成文字檔</source>
            <translation>Saves what the view shows as a text file</translation>
        </message>
        <message>
            <source>顯示:</source>
            <translation>Show:</translation>
        </message>
        <message>
            <source>要送出的內容 (Enter 送出,Shift+Enter 換行,↑/↓ 之前送過的)</source>
            <translation>What to send (Enter sends, Shift+Enter a new line, ↑/↓ what was sent before)</translation>
        </message>
        <message>
            <source>文字</source>
            <translation>Text</translation>
        </message>
        <message>
            <source>十六進位: 例如 C1 00 06 或 0xC1,0x00</source>
            <translation>Hex: for example C1 00 06 or 0xC1,0x00</translation>
        </message>
        <message>
            <source>無行尾</source>
            <translation>No line ending</translation>
        </message>
        <message>
            <source>不限</source>
            <translation>no limit</translation>
        </message>
        <message>
            <source>模組緩衝一次收得下的一行長度 (含行尾);0: 不限</source>
            <translation>The longest line the module's buffer takes at once (its ending included); 0: no limit</translation>
        </message>
        <message>
            <source>傳送</source>
            <translation>Send</translation>
        </message>
        <message>
            <source>停止</source>
            <translation>Stop</translation>
        </message>
        <message>
            <source>每行上限:</source>
            <translation>Line limit:</translation>
        </message>
        <message>
            <source>名稱</source>
            <translation>Name</translation>
        </message>
        <message>
            <source>依序執行時,這一步之後等多久再送下一步</source>
            <translation>In a sequence, how long to wait after this step before the next</translation>
        </message>
        <message>
            <source>存為指令</source>
            <translation>Save as command</translation>
        </message>
        <message>
            <source>把送出列的內容 (文字或十六進位) 存成一個指令</source>
            <translation>Saves what the send line holds (text or hex) as a command</translation>
        </message>
        <message>
            <source>送出指令</source>
            <translation>Send command</translation>
        </message>
        <message>
            <source>刪除</source>
            <translation>Delete</translation>
        </message>
        <message>
            <source>依序執行</source>
            <translation>Run in sequence</translation>
        </message>
        <message>
            <source>依序送出所有存下的指令,每一步之後等它設定的時間</source>
            <translation>Sends every saved command in turn, waiting after each step as long as it says</translation>
        </message>
        <message>
            <source>這個連接埠無法回報控制線的狀態 (—)</source>
            <translation>This port cannot report the state of its control lines (—)</translation>
        </message>
        <message>
            <source>● 有訊號  ○ 沒有訊號  — 無法回報</source>
            <translation>● signal  ○ no signal  — cannot be reported</translation>
        </message>
        <message>
            <source>%1 尚未開啟: 請先在上方「%1」面板按「開啟」</source>
            <translation>%1 is not open: press "Open" in the "%1" panel above first</translation>
        </message>
        <message>
            <source>唯讀: %1</source>
            <translation>Read-only: %1</translation>
        </message>
        <message>
            <source>%1 (%2 baud)</source>
            <translation>%1 (%2 baud)</translation>
        </message>
        <message>
            <source>送出送出列的內容 (Enter、F5)</source>
            <translation>Sends what the send line holds (Enter, F5)</translation>
        </message>
        <message>
            <source>要存成指令,請先在送出列輸入內容,並在「名稱」填上名字</source>
            <translation>To save a command, type it in the send line and give it a name under "Name"</translation>
        </message>
        <message>
            <source>%1 — %2: %3 (之後等 %4 s)</source>
            <translation>%1 — %2: %3 (then wait %4 s)</translation>
        </message>
        <message>
            <source>儲存終端機內容</source>
            <translation>Save the terminal's view</translation>
        </message>
        <message>
            <source>文字檔 (*.txt)</source>
            <translation>Text files (*.txt)</translation>
        </message>
        <message>
            <source>儲存失敗</source>
            <translation>Saving failed</translation>
        </message>
        <message>
            <source>無法寫入 %1</source>
            <translation>Cannot write %1</translation>
        </message>
        <message>
            <source>%1/%2 步</source>
            <translation>step %1/%2</translation>
        </message>
        <message>
            <source>終端機</source>
            <translation>Terminal</translation>
        </message>
    </context>
    <context>
        <name>cli</name>
        <message>
            <source>lora-uart-cli: 不開視窗測試 LoRa UART 連線

用法: lora-uart-cli 指令 [選項]      (各指令的說明: lora-uart-cli 指令 --help)
      lora-uart-cli --version

--lang en|zh_TW 選擇語言 (也可用環境變數 LORA_UI_LANG;預設繁體中文)

指令:
</source>
            <translation>lora-uart-cli: LoRa UART link tests without the window

usage: lora-uart-cli COMMAND [options]      (lora-uart-cli COMMAND --help for each)
       lora-uart-cli --version

--lang en|zh_TW chooses the language (or the environment variable LORA_UI_LANG; Traditional Chinese by default)

commands:
</translation>
        </message>
        <message>
            <source>lora-uart-cli: 沒有 '%1' 這個指令</source>
            <translation>lora-uart-cli: unknown command '%1'</translation>
        </message>
        <message>
            <source>多餘的參數 '%1'</source>
            <translation>unexpected argument '%1'</translation>
        </message>
        <message>
            <source>SF%1, %2 kHz, CR 4/%3, 前導 %4, %5, CRC %6, 低速率最佳化 %7, 符號 %8 ms</source>
            <translation>SF%1, %2 kHz, CR 4/%3, preamble %4, %5, CRC %6, low data rate optimisation %7, symbol %8 ms</translation>
        </message>
        <message>
            <source>顯式標頭</source>
            <translation>explicit header</translation>
        </message>
        <message>
            <source>隱式標頭</source>
            <translation>implicit header</translation>
        </message>
        <message>
            <source>開</source>
            <translation>on</translation>
        </message>
        <message>
            <source>關</source>
            <translation>off</translation>
        </message>
        <message>
            <source>地區限制: %1</source>
            <translation>Region's limit: %1</translation>
        </message>
        <message>
            <source>%1 bytes: %2 ms (酬載 %3 個符號), 間隔至少 %4 ms</source>
            <translation>%1 bytes: %2 ms (%3 payload symbols), interval at least %4 ms</translation>
        </message>
        <message>
            <source>, 間隔 %1 ms 時工作週期 %2 %</source>
            <translation>, duty cycle %2 % at an interval of %1 ms</translation>
        </message>
        <message>
            <source>, 超過%1</source>
            <translation>, breaks %1</translation>
        </message>
        <message>
            <source>傳送間隔至少要大於一包的 airtime;檔案傳輸的 DATA 封包比切片大小多 8 bytes。</source>
            <translation>The send interval must be longer than one packet's air time; a file transfer's DATA packet is 8 bytes longer than its slice.</translation>
        </message>
        <message>
            <source>一包的 LoRa airtime,用來選擇傳送間隔</source>
            <translation>LoRa time on air for a packet, to choose a send interval</translation>
        </message>
        <message>
            <source>--%1 必須是至少 0.1 秒的時間,例如 90s、30m、8h 或 1h30m (收到 '%2')</source>
            <translation>--%1 must be a time of at least 0.1 s, as 90s, 30m, 8h or 1h30m (got '%2')</translation>
        </message>
        <message>
            <source>--json 與 --json-lines 不能一起使用</source>
            <translation>--json and --json-lines cannot be used together</translation>
        </message>
        <message>
            <source>無法寫入 %1: %2</source>
            <translation>Cannot write %1: %2</translation>
        </message>
        <message>
            <source>%1 (測試照常進行,結果照樣印出)</source>
            <translation>%1 (the test runs and its result is printed all the same)</translation>
        </message>
        <message>
            <source>等待在途封包 (再按 Ctrl-C 立即結束)... %1</source>
            <translation>Waiting for the packets on their way (Ctrl-C again ends at once)... %1</translation>
        </message>
        <message>
            <source>已送出 %1  %2</source>
            <translation>Sent %1  %2</translation>
        </message>
        <message>
            <source>已送出 %1/%2  %3</source>
            <translation>Sent %1/%2  %3</translation>
        </message>
        <message>
            <source>寫入 %1 失敗</source>
            <translation>Writing %1 failed</translation>
        </message>
        <message>
            <source>CSV 沒有寫成: %1</source>
            <translation>the CSV file was not written: %1</translation>
        </message>
        <message>
            <source>從一個序列埠送出編號的測試封包,在另一個計數</source>
            <translation>send numbered test packets from one port and count them at the other</translation>
        </message>
        <message>
            <source>(沒有序列埠)</source>
            <translation>(no serial ports)</translation>
        </message>
        <message>
            <source>列出序列埠 (模擬器的排在作業系統的之後)</source>
            <translation>list the serial ports (simulated ones after the platform's)</translation>
        </message>
        <message>
            <source>請給一個要送出的檔案</source>
            <translation>give exactly one FILE to send</translation>
        </message>
        <message>
            <source>'%1' 不是可以讀取的檔案</source>
            <translation>'%1' is not a readable file</translation>
        </message>
        <message>
            <source>儲存資料夾不能用: %1</source>
            <translation>the save folder cannot be used: %1</translation>
        </message>
        <message>
            <source>預計傳送時間 %1 (%2 個切片)</source>
            <translation>Expected sending time %1 (%2 slices)</translation>
        </message>
        <message>
            <source>%1 | %2 | 剩餘 %3</source>
            <translation>%1 | %2 | %3 left</translation>
        </message>
        <message>
            <source>已送出</source>
            <translation>Sent</translation>
        </message>
        <message>
            <source>已收到</source>
            <translation>Received</translation>
        </message>
        <message>
            <source>傳送被中斷</source>
            <translation>Sending was interrupted</translation>
        </message>
        <message>
            <source>傳送完成</source>
            <translation>Sending finished</translation>
        </message>
        <message>
            <source>傳送失敗: %1</source>
            <translation>Sending failed: %1</translation>
        </message>
        <message>
            <source>接收失敗: %1</source>
            <translation>Receiving failed: %1</translation>
        </message>
        <message>
            <source>收到不屬於這次傳送的檔案(未採計): %1</source>
            <translation>Files received that are not this transfer's (not counted): %1</translation>
        </message>
        <message>
            <source>接收完成: %1</source>
            <translation>Received: %1</translation>
        </message>
        <message>
            <source>接收未完成,已收到的部分存成: %1</source>
            <translation>Not received whole; what arrived was kept as: %1</translation>
        </message>
        <message>
            <source>從一個序列埠送出檔案,在另一個接收並驗證</source>
            <translation>send a file from one port, receive and verify it at the other</translation>
        </message>
        <message>
            <source>--ports 需要兩個序列埠名稱: --ports A B</source>
            <translation>--ports needs two port names: --ports A B</translation>
        </message>
        <message>
            <source>埠清單資料夾不能用 (%1): 模擬器照常執行,但不會列在埠清單中</source>
            <translation>the port list folder cannot be used (%1): the simulator runs, but is not listed with the ports</translation>
        </message>
        <message>
            <source>LoRa 模組模擬器執行中: SF%1, %2 kHz, CR 4/%3, 前導 %4, 緩衝 %5 bytes</source>
            <translation>LoRa module simulator running: SF%1, %2 kHz, CR 4/%3, preamble %4, buffer %5 bytes</translation>
        </message>
        <message>
            <source>按 Ctrl-C 結束。</source>
            <translation>Ctrl-C ends it.</translation>
        </message>
        <message>
            <source>%1 包, 遺失 %2, 溢位丟棄 %3 B, 錯誤位元 %4</source>
            <translation>%1 packets, %2 lost, %3 B dropped on overflow, %4 bits flipped</translation>
        </message>
        <message>
            <source>在兩個虛擬序列埠上執行一對模擬的 LoRa 模組</source>
            <translation>run a simulated pair of LoRa modules on two virtual serial ports</translation>
        </message>
        <message>
            <source>--sizes 是 4 到 255 之間的大小,以逗號分隔 (收到 '%1')</source>
            <translation>--sizes takes sizes from 4 to 255, comma separated (got '%1')</translation>
        </message>
        <message>
            <source>--duty 與 --dwell 需要無線參數 (--sf、--bw、--cr 或 --preamble)</source>
            <translation>--duty and --dwell need the radio's parameters (--sf, --bw, --cr or --preamble)</translation>
        </message>
        <message>
            <source>結果 (連線時間 %1 s):</source>
            <translation>Results (link time %1 s):</translation>
        </message>
        <message>
            <source>為每種封包大小找出最小的安全傳送間隔</source>
            <translation>find the smallest safe send interval for each packet size</translation>
        </message>
        <message>
            <source>需要 --tx 序列埠 與 --rx 序列埠</source>
            <translation>both --tx PORT and --rx PORT are needed</translation>
        </message>
        <message>
            <source>--%1 需要一個值</source>
            <translation>--%1 needs a value</translation>
        </message>
        <message>
            <source>沒有 --%1 這個選項</source>
            <translation>unknown option --%1</translation>
        </message>
        <message>
            <source>--%1 必須是 %2 到 %3 之間的整數 (收到 '%4')</source>
            <translation>--%1 must be a whole number from %2 to %3 (got '%4')</translation>
        </message>
        <message>
            <source>--%1 必須是 %2 到 %3 之間的數字 (收到 '%4')</source>
            <translation>--%1 must be a number from %2 to %3 (got '%4')</translation>
        </message>
        <message>
            <source>--bw 必須是 125、250 或 500</source>
            <translation>--bw must be 125, 250 or 500</translation>
        </message>
        <message>
            <source>--duty 與 --dwell 不能一起使用</source>
            <translation>--duty and --dwell cannot be used together</translation>
        </message>
        <message>
            <source>--ports 的 '%1' 要寫成 序列埠 或 模擬器的序列埠=另一端</source>
            <translation>--ports: write '%1' as PORT or SIMULATOR_PORT=FAR_END</translation>
        </message>
        <message>
            <source>--ports: 兩端都寫出另一端 (A=另一端 B=另一端),或都不寫</source>
            <translation>--ports: name the far end of both (A=FAR B=FAR) or of neither</translation>
        </message>
        <message>
            <source>模擬器使用 %1 與 %2 (其他程式不能再開啟它們)</source>
            <translation>The simulator holds %1 and %2 (no other program can open them now)</translation>
        </message>
        <message>
            <source>請在測試工具中開啟與 %1 和 %2 成對的另一端;寫成 --ports %1=另一端 %2=另一端 時,這裡會直接列出它們。</source>
            <translation>Open the other ends of the pairs of %1 and %2 in the testing tool; with --ports %1=FAR %2=FAR they are listed here.</translation>
        </message>
        <message>
            <source>用法: lora-uart-cli calibrate --tx 序列埠 --rx 序列埠 [選項]

量出兩個 USB 轉接器本身的延遲: 先拿掉 LoRa 模組,把 TX 轉接器的 TX 腳直接接到 RX 轉接器的
RX 腳 (GND 相連)。送出 200 包測試封包,印出延遲的最小值、中位數與 p95。之後用
packet-test --adapter-delay 中位數 測試同一對序列埠時,時間那一行的延遲會扣掉它,顯示無線連
線本身的延遲 (視窗的「校正...」會自動保存給這一對連接埠)。

選項:
  --size N     封包大小, bytes, 至少 4 (預設 4;用和之後測試相同的大小最準)
  --baud N     兩個序列埠的鮑率 (預設 115200)
  --json       以 JSON 印出結果
  --label TEXT 存入歷史紀錄時的標籤;--note TEXT 備註;--no-history 不存入

結束碼: 0 校正完成;1 沒有完成 (有封包沒有正確到達,或線路一直有資料進來);2 用法錯誤;
3 序列埠無法開啟;4 裝置故障使校正結束 (送出失敗,或 RX 序列埠不再送出資料);130 被中斷
(Ctrl-C)。
</source>
            <translation>usage: lora-uart-cli calibrate --tx PORT --rx PORT [options]

Measures the two USB adapters' own delay: take the LoRa modules off first and wire the TX
pin of the TX adapter straight to the RX pin of the RX adapter (GND joined). Sends 200 test
packets and prints the least, median and p95 delay. A later packet-test --adapter-delay
MEDIAN over the same pair of ports takes it off the delays of its timing line, which then
shows the radio link's own delay (the window's "Calibrate..." keeps it for the pair itself).

options:
  --size N     packet size, bytes, at least 4 (default 4; the size of the later tests is
               the most exact)
  --baud N     baud rate of both ports (default 115200)
  --json       print the result as JSON
  --label TEXT label to store the run under in the history; --note TEXT a note; --no-history not to store it

exit status: 0 calibrated; 1 not (a packet did not arrive good, or the line kept talking);
2 usage error; 3 a port would not open; 4 a device failure ended it (send failed, or the RX
port stopped delivering); 130 interrupted (Ctrl-C).
</translation>
        </message>
        <message>
            <source>之後測試這一對序列埠時加上: --adapter-delay %1</source>
            <translation>When testing this pair of ports, add: --adapter-delay %1</translation>
        </message>
        <message>
            <source>量出兩個直接對接的 USB 轉接器本身的延遲 (不接模組)</source>
            <translation>measure two directly wired USB adapters' own delay (no modules)</translation>
        </message>
        <message>
            <source>用法: lora-uart-cli ports

列出作業系統列舉的序列埠,再列出執行中的模擬器的序列埠。USB 轉接器的延遲計時器
(Linux 與 Windows 的 FTDI 驅動程式會說) 寫在它的說明後面,高於 1 ms 時附上降低的方法。
</source>
            <translation>usage: lora-uart-cli ports

Lists the serial ports the platform enumerates, then those of running simulators. A USB
adapter's latency timer (where Linux or the FTDI driver on Windows tells it) follows its
description, with how to lower it when it is above 1 ms.
</translation>
        </message>
        <message>
            <source>--rssi-byte 要是 dbm256、half、raw 或 off (收到 '%1')</source>
            <translation>--rssi-byte must be dbm256, half, raw or off (got '%1')</translation>
        </message>
        <message>
            <source>歷史紀錄檔已損壞,已改名為 %1 保留,並開始新的紀錄檔 (%2)</source>
            <translation>The history file was damaged: it was kept as %1 and a new history file was started (%2)</translation>
        </message>
        <message>
            <source>歷史紀錄檔被其他程式鎖住,已改名為 %1 保留,並開始新的紀錄檔 (%2)</source>
            <translation>The history file was locked by another program: it was kept as %1 and a new history file was started (%2)</translation>
        </message>
        <message>
            <source>已存入歷史紀錄: 第 %1 筆 (%2)</source>
            <translation>Stored in the history: run %1 (%2)</translation>
        </message>
        <message>
            <source>無法存入歷史紀錄 (%1);這次的結果存成 %2,可用 history import 匯入</source>
            <translation>Could not store in the history (%1); this result was saved as %2, which history import takes in</translation>
        </message>
        <message>
            <source>無法存入歷史紀錄,也無法存成檔案: %1</source>
            <translation>Could not store in the history, nor save as a file: %1</translation>
        </message>
        <message>
            <source>無法開啟歷史紀錄 %1: %2</source>
            <translation>Cannot open the history %1: %2</translation>
        </message>
        <message>
            <source>紀錄編號必須是正整數 (收到 '%1')</source>
            <translation>a run number must be a positive whole number (got '%1')</translation>
        </message>
        <message>
            <source>--kind 必須是 packet_test、file_transfer、sweep 或 calibration (收到 '%1')</source>
            <translation>--kind must be packet_test, file_transfer, sweep or calibration (got '%1')</translation>
        </message>
        <message>
            <source>(沒有紀錄)</source>
            <translation>(no runs)</translation>
        </message>
        <message>
            <source>沒有第 %1 筆紀錄</source>
            <translation>There is no run %1</translation>
        </message>
        <message>
            <source>history show 需要一個紀錄編號</source>
            <translation>history show needs a run number</translation>
        </message>
        <message>
            <source>history export 需要一個紀錄編號與一個檔名</source>
            <translation>history export needs a run number and a file name</translation>
        </message>
        <message>
            <source>第 %1 筆紀錄已匯出到 %2</source>
            <translation>Run %1 exported to %2</translation>
        </message>
        <message>
            <source>history import 需要至少一個檔案</source>
            <translation>history import needs at least one file</translation>
        </message>
        <message>
            <source>拒絕匯入 %1: %2 (歷史紀錄沒有改變)</source>
            <translation>Refused to import %1: %2 (the history is unchanged)</translation>
        </message>
        <message>
            <source>無法存入 %1: %2</source>
            <translation>Could not store %1: %2</translation>
        </message>
        <message>
            <source>%1 已匯入為第 %2 筆紀錄</source>
            <translation>%1 imported as run %2</translation>
        </message>
        <message>
            <source>history label 需要一個紀錄編號與標籤</source>
            <translation>history label needs a run number and a label</translation>
        </message>
        <message>
            <source>history note 需要一個紀錄編號與備註</source>
            <translation>history note needs a run number and a note</translation>
        </message>
        <message>
            <source>history delete 需要至少一個紀錄編號</source>
            <translation>history delete needs at least one run number</translation>
        </message>
        <message>
            <source>第 %1 筆紀錄已刪除</source>
            <translation>Run %1 deleted</translation>
        </message>
        <message>
            <source>--replay: 無法讀取 %1: %2</source>
            <translation>--replay: cannot read %1: %2</translation>
        </message>
        <message>
            <source>重播%1: %2 包 (遺失 %3), 每 %4 ms 一包</source>
            <translation>Replaying %1: %2 packets (%3 lost), one every %4 ms</translation>
        </message>
        <message>
            <source>重播%1</source>
            <translation>Replay of %1</translation>
        </message>
        <message>
            <source>用法: lora-uart-cli term --port 序列埠 [選項]
      lora-uart-cli term --port 序列埠 --send 文字|--send-hex 十六進位 [--expect 文字] [--timeout 秒]

模組本身的終端機: 設定模組 (空中速率、頻道、位址、子封包大小…) 或看它說了什麼。打的每一行送出
(加上 --eol 的行尾),收到的 bytes 印出來;按 Ctrl-C 結束,標準輸入結束時等線路安靜 1 秒後結束。
很長的輸入依鮑率分段送出。

給腳本用: --send 送出一行後等回應,收到 --expect 的文字就以 0 結束,等了 --timeout 秒還沒收到就
以 1 結束;兩種情形都印出收到的內容。沒有 --expect 時印出 --timeout 秒內收到的內容。

選項:
  --port P          序列埠 (模擬器的 A 或 B 也可以)
  --baud N          鮑率 (預設 115200)
  --hex             打的每一行是十六進位 (48 65 6C、0x48,0x65 或 48656C),收到的以十六進位印出
  --latin1          文字以 Latin-1 送出與顯示 (預設 UTF-8)
  --eol E           行尾: none、cr、lf 或 crlf (預設 crlf;--hex 與 --send-hex 預設 none)
  --buffer N        模組緩衝區, bytes: 比它長的一行不送出 (預設 512;0 不限)
  --send TEXT       送出這一行文字
  --send-hex HEX    送出這些十六進位 bytes
  --expect TEXT     等這段文字回來
  --timeout S       等回應的秒數 (預設 2)

結束碼: 0 完成 (有 --expect 時: 收到了);1 沒有收到 --expect 的文字;2 用法錯誤或無法送出的輸
入;3 序列埠無法開啟;4 送出失敗;130 被中斷 (Ctrl-C)。
</source>
            <translation>usage: lora-uart-cli term --port PORT [options]
       lora-uart-cli term --port PORT --send TEXT|--send-hex HEX [--expect TEXT] [--timeout S]

A terminal for the modules themselves: configure a module (air data rate, channel, address,
sub-packet size...) or see what it says. Each line typed is sent (with the --eol line ending)
and the bytes received are printed; Ctrl-C ends it, and when the standard input ends it ends
once the line has been quiet for 1 s. A long input is sent in slices paced at the baud rate.

For scripts: --send sends one line and waits for the reply: exit 0 as soon as the --expect text
came back, 1 when it did not within --timeout seconds; what came back is printed either way.
Without --expect it prints what came back within --timeout seconds.

options:
  --port P          the serial port (a simulator's A or B too)
  --baud N          baud rate (default 115200)
  --hex             each line typed is hex (48 65 6C, 0x48,0x65 or 48656C), what is received
                    is printed in hex
  --latin1          text is sent and shown as Latin-1 (default UTF-8)
  --eol E           line ending: none, cr, lf or crlf (default crlf; none with --hex and
                    --send-hex)
  --buffer N        the module's buffer, bytes: a longer line is not sent (default 512; 0: no
                    limit)
  --send TEXT       send this line of text
  --send-hex HEX    send these hex bytes
  --expect TEXT     wait for this text to come back
  --timeout S       seconds to wait for the reply (default 2)

exit codes: 0 done (with --expect: it came back); 1 the --expect text did not come back; 2 wrong
options or input that cannot be sent; 3 the port would not open; 4 sending failed; 130
interrupted (Ctrl-C).
</translation>
        </message>
        <message>
            <source>--eol 必須是 none、cr、lf 或 crlf (收到 '%1')</source>
            <translation>--eol must be none, cr, lf or crlf (got '%1')</translation>
        </message>
        <message>
            <source>需要 --port</source>
            <translation>--port is needed</translation>
        </message>
        <message>
            <source>--send 與 --send-hex 只能給一個</source>
            <translation>give --send or --send-hex, not both</translation>
        </message>
        <message>
            <source>--expect 與 --timeout 要搭配 --send 或 --send-hex</source>
            <translation>--expect and --timeout go with --send or --send-hex</translation>
        </message>
        <message>
            <source>--expect 的文字不能是空的</source>
            <translation>the --expect text cannot be empty</translation>
        </message>
        <message>
            <source>lora-uart-cli term: %1 秒內沒有收到 '%2'%3</source>
            <translation>lora-uart-cli term: '%2' did not come back within %1 s%3</translation>
        </message>
        <message>
            <source> (什麼都沒有收到)</source>
            <translation> (nothing came back)</translation>
        </message>
        <message>
            <source>終端機: %1 @ %2;打一行按 Enter 送出,Ctrl-C 結束</source>
            <translation>Terminal: %1 @ %2; type a line and press Enter to send it, Ctrl-C ends</translation>
        </message>
        <message>
            <source>模組的終端機: 送出打的每一行,印出收到的 bytes</source>
            <translation>the modules' terminal: sends each line typed, prints the bytes received</translation>
        </message>
        <message>
            <source>history report 需要至少一個紀錄編號,以及 --pdf 檔案 或 --html 檔案</source>
            <translation>history report takes at least one run ID, and --pdf FILE or --html FILE</translation>
        </message>
        <message>
            <source>報告已寫入 %1</source>
            <translation>Report written to %1</translation>
        </message>
        <message>
            <source>history compare 需要 2 到 4 個紀錄編號 (收到 %1 個)</source>
            <translation>history compare takes 2 to 4 run ids (got %1)</translation>
        </message>
        <message>
            <source>* 各筆紀錄的值不同</source>
            <translation>* the runs differ here</translation>
        </message>
        <message>
            <source>列出、查看、比較、匯出、匯入、刪除存下的測試紀錄,或寫成報告</source>
            <translation>list, show, compare, export, import and delete the runs kept, or make reports of them</translation>
        </message>
        <message>
            <source>用法: lora-uart-cli history 動作 [選項]

每次封包測試、檔案傳送、速率掃描與校正結束時 (完成、停止或失敗) 都存入歷史紀錄,視窗與命令
列共用同一份。紀錄在使用者的應用程式資料夾裡的 SQLite 檔;環境變數 LORA_HISTORY_DB 可指定
別的檔案,或實驗室共用的 PostgreSQL 伺服器: postgresql://使用者@主機[:埠]/資料庫 (密碼放
在 PGPASSWORD 或 ~/.pgpass,不寫在位址裡)。

動作:
  list [篩選] [--json]      列出紀錄,最新的在前。篩選: --kind packet_test|file_transfer|
                            sweep|calibration、--port 名稱的一部分、--label 標籤的一部分、
                            --search 標籤、備註或摘要裡的文字、--since 日期、--until 日期
                            (2026-12-19 或 2026-12-19T08:30:00Z)、--limit N
  show 編號 [--json]        一筆紀錄的全部內容 (--json: 與匯出檔相同的格式;封包測試另有
                            "channel_model": 由它擬合的通道模型)
  model 編號 --out 檔案     由一次封包測試的每一包擬合通道模型 (好/壞兩個狀態各自的遺失率與
                            平均持續時間、超出最快一包的延遲與 RSSI 的分布),存成 JSON 檔;
                            lora-uart-cli sim --channel 檔案 讓模擬器照它遺失與延遲
  export 編號 檔案          把一筆紀錄存成一個 JSON 檔,可在另一台電腦匯入
  import 檔案...            匯入匯出檔;紀錄會註明從哪裡來。格式不對、不完整或過大的檔案會被拒
                            絕並說明原因,什麼都不改
  label 編號 文字           改一筆紀錄的標籤
  note 編號 文字            改一筆紀錄的備註
  compare 編號 編號 [編號 編號] [--json]
                            2 到 4 筆紀錄並排: 設定與數據的對照表,不同的以 * 標出;--json 另有
                            延遲分布 (CDF)、成功率移動平均、RSSI 分布與掃描曲線的點
  delete 編號...            刪除紀錄
  report 編號... --pdf 檔案 | --html 檔案
                            一筆紀錄的報告,或 2 到 4 筆並排比較: 設定、無線設定、連接埠、
                            結論、數據與圖表,附日期與程式版本;兩個選項可同時給

結束碼: 0 完成;1 沒有這筆紀錄、匯入被拒絕或資料庫錯誤;2 用法錯誤。
</source>
            <translation>usage: lora-uart-cli history ACTION [options]

Every packet test, file transfer, rate sweep and calibration is kept in the history when it ends
(finished, stopped or failed); the window and the command line share it. It is an SQLite file in
the user's application-data folder; the LORA_HISTORY_DB environment variable names another
file, or a lab's shared PostgreSQL server: postgresql://user@host[:port]/database (the password
in PGPASSWORD or ~/.pgpass, never in the address).

actions:
  list [filters] [--json]   the runs, newest first. Filters: --kind packet_test|file_transfer|
                            sweep|calibration, --port part of a port's name, --label part of
                            the label, --search text in the label, notes or summary, --since
                            DATE, --until DATE (2026-12-19 or 2026-12-19T08:30:00Z), --limit N
  show ID [--json]          everything of one run (--json: the export file's format; a packet
                            test's also has "channel_model": the model fitted to it)
  model ID --out FILE       fits a channel model to a packet test's packets (a good and a bad
                            state, each with its loss rate and mean duration, the spread of the
                            delay beyond the fastest packet and of the RSSI) and writes it as
                            JSON; lora-uart-cli sim --channel FILE loses and delays packets by it
  export ID FILE            one run as one JSON file, to import on another computer
  import FILE...            imports exported runs; each says where it came from. A file that is
                            malformed, truncated or too large is refused with the reason, and
                            nothing is changed
  label ID TEXT             changes a run's label
  note ID TEXT              changes a run's notes
  compare ID ID [ID ID] [--json]
                            2 to 4 runs side by side: their settings and figures, those that
                            differ marked with *; --json adds the points of the delay
                            distribution (CDF), the moving success rate, the RSSI distribution
                            and the sweep curves
  delete ID...              deletes runs
  report ID... --pdf FILE | --html FILE
                            a report of one run, or 2 to 4 side by side: the settings, radio,
                            ports, verdict, figures and charts, with the date and the program's
                            version; both options may be given at once

exit status: 0 done; 1 no such run, an import refused, or a database error; 2 usage error.
</translation>
        </message>
        <message>
            <source>遺失 %1, 逐包獨立 (沒有突發)</source>
            <translation>lost %1, one by one (no bursts)</translation>
        </message>
        <message>
            <source>%1; 遺失 %2 (突發中 %3, 其餘 %4)</source>
            <translation>%1; lost %2 (%3 in a burst, %4 otherwise)</translation>
        </message>
        <message>
            <source>history model 需要一個紀錄編號與 --out 檔案</source>
            <translation>history model needs a run number and --out FILE</translation>
        </message>
        <message>
            <source>第 %1 筆紀錄不是有每一包紀錄與間隔的封包測試,無法擬合通道模型</source>
            <translation>run %1 is not a packet test with its packets and interval: no channel model can be fitted to it</translation>
        </message>
        <message>
            <source>第 %1 筆紀錄的通道模型已存到 %2</source>
            <translation>the channel model of run %1 was written to %2</translation>
        </message>
        <message>
            <source>history 需要一個動作: list、show、model、export、import、label、note、compare、delete 或 report</source>
            <translation>history needs an action: list, show, model, export, import, label, note, compare, delete or report</translation>
        </message>
        <message>
            <source>history 沒有 '%1' 這個動作: list、show、model、export、import、label、note、compare、delete 或 report</source>
            <translation>history has no action '%1': list, show, model, export, import, label, note, compare, delete or report</translation>
        </message>
        <message>
            <source>--channel 與 --replay 不能同時使用: 兩者都決定每一包的命運</source>
            <translation>--channel and --replay cannot be used together: both decide the fate of every packet</translation>
        </message>
        <message>
            <source>--channel 與 --loss 不能同時使用: 通道模型自己決定遺失</source>
            <translation>--channel and --loss cannot be used together: the channel model decides the losses itself</translation>
        </message>
        <message>
            <source>通道模型 %1 不能用: %2</source>
            <translation>channel model %1 cannot be used: %2</translation>
        </message>
        <message>
            <source>用法: lora-uart-cli airtime [選項]

一包的 LoRa airtime。沒有 --size 時,列出封包測試各種大小的表。無線參數預設為模擬器的 (SF7、
250 kHz、CR 4/5、前導 8)。

選項:
  --size N          酬載 bytes
  --sf N            擴頻因子 7-12 (預設 7)
  --bw KHZ          頻寬 125、250 或 500 kHz (預設 250)
  --cr N            編碼率 4/N, N = 5-8 (預設 5)
  --preamble N      前導符號數 (預設 8)
  --sub-packet N    模組的子封包大小, 1-255 bytes (預設 240;也可寫 --subpacket): 較長的封包
                    分成幾包,每包有自己的前導與標頭
  --implicit        隱式標頭 (預設顯式)
  --no-crc          沒有酬載 CRC
  --interval MS     傳送間隔: 它造成的發射時間比例 (工作週期)
  --duty PCT        地區的工作週期限制 (歐洲 863-870 MHz 子頻段為 1 或 10): 符合它的最小
                    間隔
  --dwell MS        地區的單次發射時間限制 (美國 902-928 MHz 頻段為 400): 一包是否在限制內
  --baud N          UART 鮑率,用來算一包在 UART 上的時間 (預設 115200)
  --json            以 JSON 印出 {"radio": {...}, "packets": [...]}
</source>
            <translation>usage: lora-uart-cli airtime [options]

LoRa time on air of one packet. Without --size, a table for the packet test's sizes. The
radio defaults to the simulator's (SF7, 250 kHz, CR 4/5, preamble 8).

options:
  --size N          payload bytes
  --sf N            spreading factor 7-12 (default 7)
  --bw KHZ          bandwidth 125, 250 or 500 kHz (default 250)
  --cr N            coding rate 4/N, N = 5-8 (default 5)
  --preamble N      preamble symbols (default 8)
  --sub-packet N    the module's sub-packet size, 1-255 bytes (default 240; --subpacket too):
                    a longer packet goes as several, each with its own preamble and header
  --implicit        implicit header (default explicit)
  --no-crc          no payload CRC
  --interval MS     a send interval: the share of time on air (duty cycle) it gives
  --duty PCT        a regional duty-cycle limit (1 or 10 in the European 863-870 MHz
                    sub-bands): the shortest interval that keeps to it
  --dwell MS        a regional dwell limit (400 in the US 902-928 MHz band): whether one
                    packet stays within it
  --baud N          UART baud rate, for the packet's time on the UART (default 115200)
  --json            print {"radio": {...}, "packets": [...]} as JSON
</translation>
        </message>
        <message>
            <source>, 分成 %1 個子封包</source>
            <translation>, as %1 sub-packets</translation>
        </message>
        <message>
            <source>用法: lora-uart-cli packet-test --tx 序列埠 --rx 序列埠 [選項]

從 TX 序列埠以固定間隔送出編號的測試封包,在 RX 序列埠計算正確、損壞 (CRC 或內容) 與遺失的封
包,與視窗的封包測試相同。

選項:
  --size N          封包大小, bytes, 至少 4 (預設 4)
  --count N         送出的封包數 (預設 50;0 或只給 --duration: 不限數量,直到 Ctrl-C 或
                    時間到)
  --duration D      送出這麼久: 90s、30m、8h、1h30m (只寫數字是秒);與 --count 一起時先到
                    者為準
  --interval MS     從一包開始到下一包開始的時間, ms, 可有小數 (預設 100);一包在序列埠上
                    比間隔還久時,一包接著一包送出
  --baud N          兩個序列埠的鮑率 (預設 115200)
  --csv FILE        把逐包紀錄寫成 CSV,測試進行中逐列寫入
  --packets-csv FILE
                    每個封包編號一列: 送出與收到的時間、延遲、結果 (ok、lost、damaged、
                    late、duplicate)、遺失的可能原因、診斷;測試進行中逐列寫入
  --min-rate R      成功率至少 R % 就算通過 (預設: 每一包都要正確收到)
  --settle-max S    送出第一包之前最多等 S 秒讓 RX 線路安靜下來 (預設 60);在忙碌的線路上開
                    始的測試會註明,而且不會通過
  --adapter-delay MS
                    兩個轉接器本身的延遲 (lora-uart-cli calibrate 量出的中位數): 時間那一
                    行的延遲扣掉它,顯示無線連線本身的延遲
  --sf N --bw KHZ --cr N --preamble N
                    已知的無線參數 (沒給的用 SF7、250 kHz、CR 4/5、8): 開始前線路至少要
                    安靜 2 × 一包的 airtime
  --sub-packet N    模組的子封包大小, 1-255 bytes (預設 240;也可寫 --subpacket): 較長的資料
                    在空中分成幾包,每包有自己的前導與標頭,airtime 全部算進去
  --rssi-byte M     RX 模組在每包後附加 1 byte RSSI,換算方式: dbm256 (−(256 − x) dBm)、
                    half (−x/2 dBm) 或 raw (原值);這個 byte 記為那一包的 RSSI,不算雜訊或損壞
  --json            以 JSON 印出結果
  --report-every D  每 D 印出一段的統計 (搭配 --duration、--count 0 或 --json-lines 時預設
                    10s): 這段的送出、正確、損壞與遺失、成功率、封包延遲的中位數與 p95、
                    最後一次正確收到是多久前,以及到目前為止的總計
  --json-lines      每段印成一行 JSON ("type": "interval"),最後是結果 ("type": "summary")
  --label TEXT      存入歷史紀錄時的標籤 (例如 "天線 A, 3 m, 室內")
  --note TEXT       存入歷史紀錄時的備註
  --no-history      不存入歷史紀錄 (lora-uart-cli history --help)

送出第一包之前,先丟掉 RX 序列埠還留著的資料,等 RX 線路安靜 max(0.2 秒, 2 × 間隔) (最多
2 秒),給了無線參數時至少 2 × 一包的 airtime,等待中看到的到達間隔較長時為它的 2 倍 (最多
30 秒) -- 上一次測試的封包若還陸續到達,就一直等,最多 --settle-max。送完最後一包後再等
max(0.3 秒, 3 × 間隔);本次的封包若仍陸續到達 (模組正在送出積壓),就等到
max(0.2 秒, 2 × 間隔, 3 × 平常的到達間隔) 內都沒有封包為止;還沒到也還不能算遺失的封包,模組
可能還在送,就再等每包實際的成本 × 這些封包數 (最多 120 秒,進度列會顯示)。測試進行中,在預期延遲內送出
的封包算在途,不算遺失。Ctrl-C 停止送出,同樣等待途中的封包 (再按一次 Ctrl-C 不等) 後印出結
果。

收到的每個序號 byte 都對回測試自己的封包編號 (這個 byte 每 256 包重複一次): 模組依序送出,所
以它是最新收到那一包之後、帶著這個 byte 的下一包,除非到達時間另有說明。損壞的封包只有能對應
到某一包送出的封包時才計入;其餘的位元組算雜訊,以 bytes 計。時間那一行說明連線跟得上這個間
隔、積壓持續增加,還是緩衝已滿而丟掉來不及送出的封包,以及連線每包實際的成本。

結束碼: 0 每一包都正確收到 (重複、晚到、非本次的封包與雜訊只註明,不影響結束碼),或成功率達到
--min-rate;1 未達到,或線路一直沒有安靜;2 用法
錯誤;3 序列埠無法開啟;4 裝置故障使測試結束 (送出失敗,或 RX 序列埠不再送出資料);5 結果
正確但 CSV 檔沒有寫成;130 被中斷 (Ctrl-C)。
</source>
            <translation>usage: lora-uart-cli packet-test --tx PORT --rx PORT [options]

Sends numbered test packets from the TX port at a fixed interval and counts at the RX port
the good, damaged (CRC or content) and lost packets, like the window's packet test.

options:
  --size N          packet size in bytes, at least 4 (default 4)
  --count N         packets to send (default 50; 0 or --duration alone: no limit, until
                    Ctrl-C or the time is up)
  --duration D      send for this long: 90s, 30m, 8h, 1h30m (bare numbers are seconds);
                    with --count, whichever ends first
  --interval MS     from the start of one packet to the start of the next, ms, decimals
                    allowed (default 100); a packet that takes longer on the port is
                    followed at once
  --baud N          baud rate of both ports (default 115200)
  --csv FILE        write the packet-by-packet log as CSV, row by row as the test runs
  --packets-csv FILE
                    one row per packet number: sent and received times, delay, fate (ok,
                    lost, damaged, late, duplicate), the likely cause of a loss, the
                    diagnosis; row by row as the test runs
  --min-rate R      accept a success rate of at least R percent as a pass (default: every
                    packet must arrive good)
  --settle-max S    wait at most S seconds for a quiet RX line before the first packet
                    (default 60); a test that starts on a busy line says so and never passes
  --adapter-delay MS
                    the two adapters' own delay (the median lora-uart-cli calibrate
                    measured): the timing line takes it off the delays and shows the radio
                    link's own
  --sf N --bw KHZ --cr N --preamble N
                    the radio, where known (the rest: SF7, 250 kHz, CR 4/5, 8): the line
                    must be quiet for 2 x a packet's air time before the test starts
  --sub-packet N    the module's sub-packet size, 1-255 bytes (default 240; --subpacket too):
                    longer data goes on the air as several packets, each with its own
                    preamble and header, all counted in the air time
  --rssi-byte M     the RX module appends one RSSI byte behind every packet, read as: dbm256
                    (-(256 - x) dBm), half (-x/2 dBm) or raw (the value); the byte is kept as
                    that packet's RSSI, never counted as noise or damage
  --json            print the result as JSON
  --report-every D  print the figures of every interval of D (default 10s, with --duration,
                    --count 0 or --json-lines): sent, good, damaged and lost in it, its success rate,
                    the median and p95 delay of its packets, how long ago the last good packet
                    arrived, and the totals so far
  --json-lines      print every interval as one JSON object per line ("type": "interval"),
                    then the result ("type": "summary")
  --label TEXT      the run's label in the history (for example "antenna A, 3 m, indoors")
  --note TEXT       the run's notes in the history
  --no-history      keep no record of the run (lora-uart-cli history --help)

Before the first packet, what the RX port still holds is dropped and the test waits until the
RX line has been quiet for max(0.2 s, 2 x interval) (at most 2 s), with the radio given for at
least 2 x a packet's air time, and for twice the time between arrivals seen meanwhile where
that is longer (at most 30 s) -- as long as packets of an earlier test still arrive, up to
--settle-max. After the last packet the test waits max(0.3 s, 3 x interval), and on while its
own packets still arrive (a module airing its backlog) until none came for max(0.2 s,
2 x interval, 3 x the usual time between them); packets neither arrived nor known lost may still
be aired by the module, so it waits on for what a packet really costs x their number (at most
120 s, shown on the progress line).
While a test runs, packets sent within the expected delay are on their way, not lost.
Ctrl-C ends the sending, waits the same way for the packets already on their way (a second
Ctrl-C skips it) and prints the result.

Each received sequence byte is matched to the test's own packet number (the byte repeats every
256 packets): a module sends in order, so it is the next packet after the newest received that
carries it, unless the time it arrived says otherwise. Damaged packets count only when they
can be tied to a packet sent; other bytes are noise, counted in bytes. The timing line tells
whether the link keeps up with the interval, or its backlog grows, or its full buffer drops
what it cannot air, with what a packet really costs the link.

exit codes: 0 every packet arrived good (duplicates, late or foreign packets and noise are
reported but do not change the exit code), or the rate reached --min-rate; 1 below that, or the
line never went quiet; 2 usage error; 3 a port would not open; 4 a device failure ended the
test (send failed, or the RX port stopped delivering); 5 the result was good but the CSV file
could not be written; 130 interrupted (Ctrl-C).
</translation>
        </message>
        <message>
            <source>用法: lora-uart-cli send-file --tx 序列埠 --rx 序列埠 檔案 [選項]

從 TX 序列埠以 META、DATA 切片與 END 送出檔案,在 RX 序列埠收進儲存資料夾,依序號跳號與送出
檔案的 MD5 判定結果。送出任何資料前會先確認儲存資料夾。RX 序列埠先前留著的資料會先丟掉,而
且只判定 META 指名這個檔案 (名稱、大小、MD5) 的傳輸;其間完成的其他傳輸會註明不屬於這次。沒
有 END 時,等線路安靜下來才判定: 不完整,收到的部分存成 recv_&lt;名稱&gt;.partial (缺少的切片以 0
填補)。收到的檔案不會覆蓋已經存在的檔案: recv_a.txt 會改名為 "recv_a (1).txt"。先印出預計
傳送時間 (stderr),傳送中顯示剩餘時間。

結束碼: 0 完整且 MD5 正確;1 不完整、內容有誤或沒有結束;2 用法錯誤;3 序列埠無法開啟;4 裝置
故障 (送出失敗,或 RX 序列埠不再送出資料);130 被中斷 (Ctrl-C)。

選項:
  --slice N         每個 DATA 封包的內容 bytes, 1-4096 (預設 32)
  --interval MS     從一個訊框開始到下一個訊框開始的時間, ms, 可有小數 (預設 80)
  --save-dir DIR    recv_&lt;名稱&gt; 寫到哪裡 (預設: 文件資料夾裡的 LoRa UART received,和視窗相同)
  --baud N          兩個序列埠的鮑率 (預設 115200)
  --wait S          最後一個訊框之後線路要安靜多久,接收端才在沒有 END 時判定, 秒 (預設:
                    max(0.2, 2 × 間隔, 3 × 訊框之間的時間));還沒到的訊框模組可能還在送,就
                    再等訊框之間的時間 × 這些訊框數 (最多 120 秒)
  --sf N --bw KHZ --cr N --preamble N
                    已知的無線參數 (沒給的用 SF7、250 kHz、CR 4/5、8): 開始前線路至少要
                    安靜 2 × 一個 DATA 訊框的 airtime
  --sub-packet N    模組的子封包大小, 1-255 bytes (預設 240;也可寫 --subpacket): 較長的資料
                    在空中分成幾包,每包有自己的前導與標頭,airtime 全部算進去;開著
                    --rssi-byte 時,每個訊框都要放得進一個子封包,否則不開始
  --rssi-byte M     RX 模組在每個訊框後附加 1 byte RSSI: dbm256、half 或 raw (預設不附加);
                    解析前先拿掉
  --json            以 JSON 印出結果
  --label TEXT      存入歷史紀錄時的標籤;--note TEXT 備註;--no-history 不存入
</source>
            <translation>usage: lora-uart-cli send-file --tx PORT --rx PORT FILE [options]

Sends FILE from the TX port as META, DATA slices and END, receives it at the RX port into the
save folder and judges it by sequence gaps and by the MD5 of the file sent. The save folder is
checked before anything is sent. What the RX port holds from before is dropped first, and only a
transfer whose META names this very file (name, size, MD5) is judged; any other that completes
meanwhile is reported as not ours. Without END, the verdict comes once the line has gone quiet:
incomplete, with what arrived kept as recv_&lt;name&gt;.partial (missing slices as zero bytes). A
received file never replaces one that exists: recv_a.txt becomes "recv_a (1).txt". The expected
sending time is printed first (stderr), and the time left while sending.

exit codes: 0 complete and MD5-correct; 1 incomplete, wrong or never ended; 2 usage error;
3 a port would not open; 4 a device failure (send failed, or the RX port stopped delivering);
130 interrupted (Ctrl-C).

options:
  --slice N         content bytes per DATA packet, 1-4096 (default 32)
  --interval MS     from the start of one frame to the start of the next, ms, decimals
                    allowed (default 80)
  --save-dir DIR    where recv_&lt;name&gt; is written (default: LoRa UART received in the
                    documents folder, as in the window)
  --baud N          baud rate of both ports (default 115200)
  --wait S          how long the line must be quiet after the last frame before the receiving
                    side gives its verdict without END, s (default: max(0.2, 2 x interval,
                    3 x the time between frames)); frames not arrived yet may still be aired
                    by the module, so it waits on for the time between frames x their number
                    (at most 120 s)
  --sf N --bw KHZ --cr N --preamble N
                    the radio, where known (the rest: SF7, 250 kHz, CR 4/5, 8): the line
                    must be quiet for 2 x a DATA frame's air time before the transfer starts
  --sub-packet N    the module's sub-packet size, 1-255 bytes (default 240; --subpacket too):
                    longer data goes on the air as several packets, each with its own
                    preamble and header, all counted in the air time; with --rssi-byte
                    every frame must fit in one sub-packet, or the transfer does not start
  --rssi-byte M     the RX module appends one RSSI byte behind every frame: dbm256, half or
                    raw (default: none); it is taken off before parsing
  --json            print the result as JSON
  --label TEXT      label to store the run under in the history; --note TEXT a note; --no-history not to store it
</translation>
        </message>
        <message>
            <source>--rssi-byte 開著時每個訊框都要放得進一個子封包,但 %1 訊框有 %2 bytes,子封包只有 %3 bytes: 模組會把它分成幾包送出,每包後面都附加自己的 RSSI byte</source>
            <translation>with --rssi-byte every frame must fit in one sub-packet, but the %1 frame has %2 bytes and a sub-packet only %3: the module sends it as several packets and appends an RSSI byte behind each</translation>
        </message>
        <message>
            <source>。請用 --slice %1 以下的切片,或不用 --rssi-byte</source>
            <translation>. Use --slice %1 or less, or leave out --rssi-byte</translation>
        </message>
        <message>
            <source>。請用較大的 --sub-packet,或不用 --rssi-byte</source>
            <translation>. Use a larger --sub-packet, or leave out --rssi-byte</translation>
        </message>
        <message>
            <source>用法: lora-uart-cli sim [選項]

建立兩個虛擬序列埠,中間以兩個透明模式 UART LoRa 模組的模型相連: 模組把主機寫入的資料切成無線
封包(閒置一段時間或達到子封包大小時切開),放進容量有限的 TX 緩衝(緩衝已滿時到達的位元組會遺
失),一次送出一包、每包佔用它的 LoRa airtime,另一個模組再把收到的每一包寫給它的主機。會印出兩
個序列埠的路徑;模擬器執行期間,本工具的序列埠清單也會列出它們。Ctrl-C 結束,結束時以一行
"stats: " 開頭的 JSON 印出它送出與丟掉的統計。

模組也回答自己的一小組指令 (可以用 lora-uart-cli term 或視窗的終端機試): 在模組閒置、主機
0.05 秒沒有送資料之後,單獨一行送來的 "@SIM?" 列出設定,"@SIM SF=9 BW=125" 之類設定 SF (7-12)、
BW (125/250/500)、CR (4/5-4/8)、SUB (子封包大小) 與 RSSI (off/dbm256/half/raw),兩個模組一起
改,下一包起生效;回覆 "OK ..." 或 "ERR ..." 一行給送指令的主機,不會送上空中。測試封包與檔案
訊框不會被當成指令。

選項:
  --baud N          兩個模組的 UART 鮑率 (預設 115200)
  --idle-ms X       結束一個子封包的閒置時間, ms (預設 3)
  --sub-packet N    最大子封包, bytes (預設 240; 也可寫 --subpacket)
  --buffer N        TX 緩衝大小, bytes (預設 512)
  --sf N            擴頻因子 7-12 (預設 7)
  --bw KHZ          頻寬 125、250 或 500 kHz (預設 250: 本工具的預設設定,每 100 ms 一包
                    4 bytes、每 80 ms 一個 32 bytes 切片,都綽綽有餘;--bw 125 --sf 9
                    是較慢、較難的連線)
  --cr N            編碼率 4/N, N = 5-8 (預設 5)
  --preamble N      前導符號數 (預設 8)
  --loss P          無線封包遺失的機率, 0-1 (預設 0)
  --outage-first N --outage-count M
                    一段中斷: A 送往 B 的無線封包 (從 0 算) 第 N 個起連續 M 個在空中遺失,
                    仍佔用各自的 airtime (預設 M = 0: 沒有中斷)
  --ber P           收到的封包的位元錯誤率, 0-1 (預設 0)
  --channel FILE    照通道模型 (lora-uart-cli history model 由一次封包測試擬合的 JSON 檔)
                    決定每一包: 突發遺失的好/壞兩個狀態依各自的平均持續時間輪替,每包依當時
                    狀態的遺失率遺失,收到的包再延遲模型的延遲分布、帶模型的 RSSI;兩個方向
                    各自輪替。取代 --loss 與連線預算的遺失,可一直執行下去
  --seed N          亂數種子;同樣的種子產生同樣的錯誤 (預設 1)
  --rssi-byte M     收端模組在每包後附加 1 byte RSSI: dbm256 (−(256 − x) dBm)、half
                    (−x/2 dBm) 或 raw (預設不附加)
  --tx-power DBM    發射功率, dBm (預設 20)
  --distance M      兩個模組的距離, 公尺 (預設 10);RSSI = 發射功率 − 路徑損耗,接近收端的
                    靈敏度 (依 SF 與頻寬) 時封包遺失的機率隨之升高
  --path-loss-exp N 路徑損耗指數 (預設 2.7;自由空間 2)
  --shadowing DB    每包的遮蔽效應標準差, dB (預設 0)
  --fading          每包加上 Rayleigh 衰落
  --ports A B       接上兩個現有的序列埠,不建立虛擬序列埠: 兩對虛擬 null-modem 序列埠
                    (Windows 上例如 com0com) 各取一端;A=另一端 B=另一端 (例如
                    --ports COM2=COM1 COM4=COM3) 寫出測試工具要開啟的另一端,它們就會列
                    在 A:/B: 兩行與序列埠清單中
  --stats FILE      把統計以 JSON 存在 FILE,每 0.5 秒與結束時重寫: 每個方向從主機收到的
                    bytes、緩衝已滿而丟掉的 bytes、送出與遺失的無線封包、翻轉的位元,以及交
                    給另一台主機的 bytes、模組自己回答的指令數;沒有待處理的資料時 "idle"
                    為 true
  --replay RUN|FILE 重播一筆存下的測試: RUN 是歷史紀錄的編號,FILE 是 history export 寫出的
                    檔案。A 送往 B 的每個無線封包依它上空的時間對上那次測試同一時間送出的封
                    包: 那包遺失就遺失、損壞就損壞,比那次最短的延遲多等多久就多等多久 (後面的
                    封包跟著等),RSSI 也照那次的紀錄;重播到結尾就從頭再來。--loss、--ber、
                    --outage-* 與連線預算不再作用在 A→B。沒有給 --sf/--bw/--cr/--preamble 時
                    用那次測試的無線設定。在重播的序列埠上跑的測試,歷史紀錄會記下它重播哪一
                    筆 (沒有 --label 時它就是標籤)
  --quiet           不顯示即時計數
</source>
            <translation>usage: lora-uart-cli sim [options]

Creates two virtual serial ports joined by a model of two UART LoRa modules in transparent
mode: each module cuts what its host writes into radio packets (after an idle gap or at the
sub-packet size), queues them in a TX buffer of limited size (bytes that arrive while it is
full are lost), sends them one at a time for their LoRa time on air, and the other module
writes each received packet to its host. Prints both port paths; the port lists of the tool
show them while the simulator runs. Ctrl-C stops it, and it prints its tally of what it aired
and dropped as one JSON line beginning "stats: ".

The modules also answer a small command set of their own (try it with lora-uart-cli term or
the window's terminal): a line of its own, sent while the module is idle and after 0.05 s in
which the host sent no data, "@SIM?" lists the settings, and one like "@SIM SF=9 BW=125" sets
SF (7-12), BW (125/250/500), CR (4/5-4/8), SUB (the sub-packet size) and RSSI
(off/dbm256/half/raw) for both modules, from the next packet on; the reply, one line "OK ..."
or "ERR ...", goes to the host that sent it, never on the air. Test packets and file frames
are never taken for a command.

options:
  --baud N          UART baud rate of both modules (default 115200)
  --idle-ms X       idle gap that ends a sub-packet, ms (default 3)
  --sub-packet N    largest sub-packet, bytes (default 240; --subpacket too)
  --buffer N        TX buffer size, bytes (default 512)
  --sf N            spreading factor 7-12 (default 7)
  --bw KHZ          bandwidth 125, 250 or 500 kHz (default 250: carries the tool's default
                    settings, 4-byte packets every 100 ms and 32-byte slices every 80 ms,
                    with room to spare; --bw 125 --sf 9 makes a slower, harder link)
  --cr N            coding rate 4/N, N = 5-8 (default 5)
  --preamble N      preamble symbols (default 8)
  --loss P          probability that a radio packet is lost, 0-1 (default 0)
  --outage-first N --outage-count M
                    an outage: the radio packets from A to B numbered N (from 0) to N + M - 1
                    are lost on the air, their air time spent all the same (default M = 0:
                    none)
  --ber P           bit error rate on received packets, 0-1 (default 0)
  --channel FILE    decide every packet by a channel model (the JSON file lora-uart-cli
                    history model fits to a packet test): the good and bad states of its burst
                    losses take turns for their mean durations, each packet is lost at the
                    loss rate of the state it is sent in, and one that arrives is delayed by
                    the model's delay spread and carries its RSSI; each direction takes turns
                    on its own. Takes the place of --loss and the link budget's losses; runs
                    for as long as wanted
  --seed N          random seed; the same seed gives the same faults (default 1)
  --rssi-byte M     the receiving module appends one RSSI byte behind every packet: dbm256
                    (-(256 - x) dBm), half (-x/2 dBm) or raw (default: none)
  --tx-power DBM    transmit power, dBm (default 20)
  --distance M      distance between the modules, metres (default 10); RSSI = transmit power
                    - path loss, and near the receiver's sensitivity (by SF and bandwidth)
                    packets are lost ever more often
  --path-loss-exp N path-loss exponent (default 2.7; free space 2)
  --shadowing DB    standard deviation of the shadowing per packet, dB (default 0)
  --fading          Rayleigh fading on every packet
  --ports A B       join two existing ports instead of creating virtual ones: one end of each
                    of two virtual null-modem pairs (on Windows, com0com for example);
                    A=FAR B=FAR (for example --ports COM2=COM1 COM4=COM3) names the far ends
                    the testing tool opens, and they are printed as the A: and B: lines and
                    listed with the ports
  --stats FILE      keep the tally in FILE as JSON, written anew every 0.5 s and at the end:
                    per direction the bytes taken from the host, the bytes dropped because
                    the buffer was full, the radio packets aired and lost, the bits flipped,
                    the bytes handed to the other host and the commands the module answered;
                    "idle" once nothing is pending
  --replay RUN|FILE replay a stored test: RUN is its number in the history, FILE a file
                    history export wrote. Each radio packet from A to B meets what the test
                    packet sent at the same time into the recording met: lost where it was
                    lost, damaged where it was damaged, held up by as much as it arrived
                    later than the recording's shortest delay (those behind it wait too), at
                    its recorded RSSI; at the recording's end it starts over. --loss, --ber,
                    --outage-* and the link budget no longer act on A to B. Without
                    --sf/--bw/--cr/--preamble the recorded test's radio is used. A test run
                    on the replaying ports is kept in the history as a replay of that run
                    (its label, where --label gives none)
  --quiet           no live counters line
</translation>
        </message>
        <message>
            <source>用法: lora-uart-cli sweep --tx 序列埠 --rx 序列埠 [選項]

為每種封包大小找出這對模組撐得住的最小傳送間隔。每種大小: 先送幾小串封包 (比模組緩衝少,不會
丟包),從 10 ms 開始,連線跟得上就送得更密,以連線開始落後的那一串的接收週期量出連線每包的成
本;合併抵達的封包 (模組把間隔很近的封包合成一包) 量不到成本,間隔會再放大。接著以成本加上餘
裕送一段夠長的測試 (長到 1 % 的不足也會顯示為積壓增加) 來確認。確認時遺失或損壞的封包,會與
連線在兩倍間隔下的遺失比較: 與間隔無關的遺失寫在答案旁,不當成速率上限。確認沒有通過時會說明
原因,下一次以量到的連線需求再確認。

選項:
  --sizes LIST      測試的封包大小,以逗號分隔 (預設 4,8,16,32)
  --slice N         也測這個切片的檔案傳輸 DATA 訊框 (N + 8 bytes;預設 32;0 不測)
  --buffer N        模組的 TX 緩衝, bytes (預設 512)
  --margin PCT      確認時比量到的成本多的百分比 (預設 3)
  --sf N --bw KHZ --cr N --preamble N
                    已知的無線參數: 每個答案旁顯示預估 airtime (沒給的用模擬器的: SF7、
                    250 kHz、CR 4/5、8)
  --sub-packet N    模組的子封包大小, 1-255 bytes (預設 240;也可寫 --subpacket): 較長的資料
                    在空中分成幾包,每包有自己的前導與標頭,airtime 全部算進去
  --duty PCT        搭配無線參數: 地區的工作週期限制 (歐洲 863-870 MHz 子頻段為 1 或 10);
                    每個答案附上符合它的最小間隔
  --dwell MS        搭配無線參數: 地區的單次發射時間限制 (美國頻段為 400);一包超過時答案
                    會註明
  --baud N          兩個序列埠的鮑率 (預設 115200)
  --rssi-byte M     RX 模組在每包後附加 1 byte RSSI: dbm256、half 或 raw (預設不附加)
  --json            以 JSON 印出 {"results": [...]}
  --label TEXT      存入歷史紀錄時的標籤;--note TEXT 備註;--no-history 不存入

結束碼: 0 每種大小都有答案;1 有大小沒有答案;2 用法錯誤;3 序列埠無法開啟;4 裝置故障使掃描
結束;130 被中斷 (Ctrl-C;不再送出任何資料)。
</source>
            <translation>usage: lora-uart-cli sweep --tx PORT --rx PORT [options]

Finds, for each packet size, the smallest send interval the module pair sustains. Per size:
short bursts (fewer bytes than the module buffer holds, so nothing is lost), paced at 10 ms and
then closer while the link keeps up, measure the link's cost per packet from the receive period
of the first burst it falls behind with; packets that arrive joined (the module merges packets
sent close together) measure nothing and the pacing widens again. A run at cost + margin, long
enough that a deficit of 1 % would show as a growing backlog, confirms it. Packets lost or
damaged there are set against what the link loses at twice the interval: loss that does not
depend on the interval is reported beside the answer, not taken for a limit. A failed
confirmation says why, and the next runs at what the link was measured to need.

options:
  --sizes LIST      test packet sizes, comma separated (default 4,8,16,32)
  --slice N         also the file transfer's DATA frame for this slice (N + 8 bytes;
                    default 32; 0 leaves it out)
  --buffer N        the module's TX buffer, bytes (default 512)
  --margin PCT      over the measured cost for the confirmation, per cent (default 3)
  --sf N --bw KHZ --cr N --preamble N
                    the radio's parameters, if known: the predicted air time is shown beside
                    each answer (unset ones are the simulator's: SF7, 250 kHz, CR 4/5, 8)
  --sub-packet N    the module's sub-packet size, 1-255 bytes (default 240; --subpacket too):
                    longer data goes on the air as several packets, each with its own
                    preamble and header, all counted in the air time
  --duty PCT        with the radio's parameters: a regional duty-cycle limit (1 or 10 in the
                    European 863-870 MHz sub-bands); each answer gives the shortest interval
                    that keeps to it
  --dwell MS        with them: a regional dwell limit (400 in the US band); an answer says when
                    one packet outlasts it
  --baud N          baud rate of both ports (default 115200)
  --rssi-byte M     the RX module appends one RSSI byte behind every packet: dbm256, half or
                    raw (default: none)
  --json            print {"results": [...]} as JSON
  --label TEXT      label to store the run under in the history; --note TEXT a note; --no-history not to store it

exit codes: 0 every size answered; 1 a size was not answered; 2 usage error; 3 a port would not
open; 4 a device failure ended the sweep; 130 interrupted (Ctrl-C; nothing more is sent).
</translation>
        </message>
        <message>
            <source>--sub-packet 與 --subpacket 是同一個選項,只能給一次</source>
            <translation>--sub-packet and --subpacket are the same option: give it once</translation>
        </message>
        <message>
            <source>通道模型 %1: 遺失 %2</source>
            <translation>Channel model %1: loss %2</translation>
        </message>
        <message>
            <source>通道模型 %1: 遺失 %2, %3</source>
            <translation>Channel model %1: loss %2, %3</translation>
        </message>
    </context>
    <context>
        <name>link</name>
        <message>
            <source>位元錯誤</source>
            <translation>bit errors</translation>
        </message>
        <message>
            <source>掉位元組</source>
            <translation>lost bytes</translation>
        </message>
        <message>
            <source>多位元組</source>
            <translation>extra bytes</translation>
        </message>
        <message>
            <source>兩包合併</source>
            <translation>two packets merged</translation>
        </message>
        <message>
            <source>一包拆開</source>
            <translation>packet split</translation>
        </message>
        <message>
            <source>無法判斷</source>
            <translation>unknown</translation>
        </message>
        <message>
            <source>: byte %1 起少 %2 byte,尾端取自下一包</source>
            <translation>: %2 bytes missing from byte %1, the tail taken from the next packet</translation>
        </message>
        <message>
            <source>: byte %1 起多 %2 byte</source>
            <translation>: %2 extra bytes from byte %1</translation>
        </message>
        <message>
            <source>: 前 %1 bytes 後接下一包開頭</source>
            <translation>: first %1 bytes, then the start of the next packet</translation>
        </message>
        <message>
            <source>: 前 %1 bytes 後接另一包開頭</source>
            <translation>: first %1 bytes, then the start of another packet</translation>
        </message>
        <message>
            <source>、</source>
            <translation>, </translation>
        </message>
        <message>
            <source>無法寫入 %1: %2</source>
            <translation>Cannot write %1: %2</translation>
        </message>
        <message>
            <source>寫入 %1 失敗</source>
            <translation>Writing %1 failed</translation>
        </message>
        <message>
            <source>無法讀取 %1: %2</source>
            <translation>Cannot read %1: %2</translation>
        </message>
        <message>
            <source>無法讀取 %1</source>
            <translation>Cannot read %1</translation>
        </message>
        <message>
            <source>傳送已取消</source>
            <translation>Sending cancelled</translation>
        </message>
        <message>
            <source>切片大小必須在 1 到 %1 bytes 之間 (目前 %2)</source>
            <translation>The slice size must be 1 to %1 bytes (now %2)</translation>
        </message>
        <message>
            <source>無法建立資料夾 %1: %2</source>
            <translation>Cannot create folder %1: %2</translation>
        </message>
        <message>
            <source>CRC或內容不符</source>
            <translation>CRC or content mismatch</translation>
        </message>
        <message>
            <source>✅ 完整無誤 (MD5 相符,無遺失封包)</source>
            <translation>✅ Complete and correct (MD5 matches, no packet lost)</translation>
        </message>
        <message>
            <source>偵測到 %1 個封包遺失(seq 跳號)</source>
            <translation>%1 packets lost (gaps in seq)</translation>
        </message>
        <message>
            <source>收到超出宣告大小的資料 %1 bytes(已捨棄)</source>
            <translation>%1 bytes beyond the announced size received (discarded)</translation>
        </message>
        <message>
            <source>⚠️ 儲存失敗: %1</source>
            <translation>⚠️ Saving failed: %1</translation>
        </message>
        <message>
            <source>; 另外: %1</source>
            <translation>; also: %1</translation>
        </message>
        <message>
            <source>⚠️ 檔案不完整: %1</source>
            <translation>⚠️ File incomplete: %1</translation>
        </message>
        <message>
            <source>重複收到(已忽略)</source>
            <translation>received again (ignored)</translation>
        </message>
        <message>
            <source>● 已開啟 %1 @ %2 (%3)</source>
            <translation>● Open %1 @ %2 (%3)</translation>
        </message>
        <message>
            <source>製造商: %1</source>
            <translation>Manufacturer: %1</translation>
        </message>
        <message>
            <source>序號: %1</source>
            <translation>Serial number: %1</translation>
        </message>
        <message>
            <source>● 連線中斷: %1</source>
            <translation>● Connection lost: %1</translation>
        </message>
        <message>
            <source>送出 %1  |  收到正確 %2  |  CRC/內容錯誤 %3  |  推估遺失 %4  |  成功率 %5%</source>
            <translation>Sent %1  |  Good %2  |  CRC/content errors %3  |  Estimated lost %4  |  Success rate %5%</translation>
        </message>
        <message>
            <source>● 未連線</source>
            <translation>● Not connected</translation>
        </message>
        <message>
            <source>傳送週期 %1 ms  |  接收週期 %2 ms</source>
            <translation>Send period %1 ms  |  Receive period %2 ms</translation>
        </message>
        <message>
            <source>  |  沒有可量測延遲的封包</source>
            <translation>  |  no packet whose delay could be measured</translation>
        </message>
        <message>
            <source>  |  延遲 最小 %1 / 中位 %2 / p95 %3 / 最大 %4 ms</source>
            <translation>  |  Delay min %1 / median %2 / p95 %3 / max %4 ms</translation>
        </message>
        <message>
            <source>  |  趨勢 %1 ms/包</source>
            <translation>  |  Trend %1 ms/packet</translation>
        </message>
        <message>
            <source>  →  連線跟得上這個間隔。</source>
            <translation>  →  The link keeps up with this interval.</translation>
        </message>
        <message>
            <source>模擬器設定不合理: %1</source>
            <translation>Simulator setting out of range: %1</translation>
        </message>
        <message>
            <source>測試封包大小至少要 %1 bytes (目前 %2)</source>
            <translation>A test packet needs at least %1 bytes (now %2)</translation>
        </message>
        <message>
            <source>檔案封包內容最多 65535 bytes (目前 %1)</source>
            <translation>A file packet carries at most 65535 bytes (now %1)</translation>
        </message>
        <message>
            <source>成功率未達 100%,可切換到「Debug Log」分頁查看逐包比對細節。</source>
            <translation>The success rate is below 100%; the "Debug Log" tab compares every packet. </translation>
        </message>
        <message>
            <source>全部封包正確收到。</source>
            <translation>All packets received correctly.</translation>
        </message>
        <message>
            <source>送出的封包都已正確收到。</source>
            <translation>Every packet sent was received correctly. </translation>
        </message>
        <message>
            <source>損壞: %1。</source>
            <translation>Damage: %1. </translation>
        </message>
        <message>
            <source>重複收到 %1 包</source>
            <translation>%1 packets received twice</translation>
        </message>
        <message>
            <source>非本次測試的封包 %1 包(未計入)</source>
            <translation>%1 packets not from this test (not counted)</translation>
        </message>
        <message>
            <source>另有%1。</source>
            <translation>Also %1. </translation>
        </message>
        <message>
            <source>測試被中斷,結果只到中斷為止。</source>
            <translation>The test was interrupted; the result covers only what ran until then. </translation>
        </message>
        <message>
            <source>重複收到(已計入過)</source>
            <translation>received again (already counted)</translation>
        </message>
        <message>
            <source>非本次測試(序號尚未送出)</source>
            <translation>not from this test (number not sent yet)</translation>
        </message>
        <message>
            <source>量測 %1 bytes: %2 包, 間隔 %3 ms → 收到 %4/%5</source>
            <translation>Measure %1 bytes: %2 packets, interval %3 ms → received %4/%5</translation>
        </message>
        <message>
            <source>確認 %1 bytes: %2 包, 間隔 %3 ms → 收到 %4/%5</source>
            <translation>Confirm %1 bytes: %2 packets, interval %3 ms → received %4/%5</translation>
        </message>
        <message>
            <source>, 接收週期 %1 ms</source>
            <translation>, receive period %1 ms</translation>
        </message>
        <message>
            <source>, 趨勢 %1 ms/包</source>
            <translation>, trend %1 ms/packet</translation>
        </message>
        <message>
            <source>, 錯誤: %1</source>
            <translation>, error: %1</translation>
        </message>
        <message>
            <source>量測封包沒有收到(至少要收到 2 包)</source>
            <translation>The measuring packets did not arrive (at least 2 are needed)</translation>
        </message>
        <message>
            <source>確認 %1 次都沒有通過</source>
            <translation>Not confirmed in %1 tries</translation>
        </message>
        <message>
            <source> (檔案 DATA 封包)</source>
            <translation> (file DATA packet)</translation>
        </message>
        <message>
            <source>沒有答案: %1</source>
            <translation>no answer: %1</translation>
        </message>
        <message>
            <source>安全間隔 %1 ms, 每包成本 %2 ms, 傳輸率 %3 B/s, 遺失 %4</source>
            <translation>safe interval %1 ms, cost per packet %2 ms, throughput %3 B/s, lost %4</translation>
        </message>
        <message>
            <source>, 預估 airtime %1 ms</source>
            <translation>, predicted air time %1 ms</translation>
        </message>
        <message>
            <source>已取消</source>
            <translation>Cancelled</translation>
        </message>
        <message>
            <source>開啟 %1 失敗: %2</source>
            <translation>Opening %1 failed: %2</translation>
        </message>
        <message>
            <source>%1 尚未開啟,無法送出</source>
            <translation>%1 is not open; nothing can be sent</translation>
        </message>
        <message>
            <source>寫入逾時: %1 ms 內沒有送完</source>
            <translation>Write timed out: not sent within %1 ms</translation>
        </message>
        <message>
            <source>裝置已關閉</source>
            <translation>The device is closed</translation>
        </message>
        <message>
            <source>on_data callback 例外: %1</source>
            <translation>on_data callback exception: %1</translation>
        </message>
        <message>
            <source>裝置已移除或無回應</source>
            <translation>Device removed or not responding</translation>
        </message>
        <message>
            <source>不是資料夾(可能是連結)</source>
            <translation>not a folder (perhaps a link)</translation>
        </message>
        <message>
            <source>擁有者不是目前的使用者</source>
            <translation>owned by another user</translation>
        </message>
        <message>
            <source>群組或其他使用者有存取權限</source>
            <translation>group or other users have access</translation>
        </message>
        <message>
            <source>寫入失敗</source>
            <translation>write failed</translation>
        </message>
        <message>
            <source>送出失敗: %1</source>
            <translation>Sending failed: %1</translation>
        </message>
        <message>
            <source>TX 裝置沒有開啟中的連線</source>
            <translation>The TX device has no open connection</translation>
        </message>
        <message>
            <source>RX 裝置已關閉</source>
            <translation>The RX device is closed</translation>
        </message>
        <message>
            <source>  →  封包還太少,看不出連線是否跟得上這個間隔。</source>
            <translation>  →  Too few packets yet to tell whether the link keeps up with this interval.</translation>
        </message>
        <message>
            <source>校正失敗: 線上多了 %1 bytes 不屬於任何封包的資料,不像一條乾淨的直接對接線。</source>
            <translation>Calibration failed: the line carried %1 bytes that belong to no packet, which a clean direct wire does not.</translation>
        </message>
        <message>
            <source>校正失敗: 收到 %1 包重複或不是這次送出的封包,不像一條直接對接的線。</source>
            <translation>Calibration failed: %1 packets arrived twice or were not sent by this run, which a direct wire does not do.</translation>
        </message>
        <message>
            <source>校正失敗: 太多封包比它們的 %1 bytes 在線上所需的 %2 ms 還早到 (最快的 5% 也只要 %3 ms),是送出的時間戳記晚了,電腦可能太忙;請稍後再校正一次。</source>
            <translation>Calibration failed: too many packets arrived sooner than their %1 bytes take on the line, %2 ms (even the fastest 5% took only %3 ms): the stamps of their sends came late, the PC may be too busy; calibrate again later.</translation>
        </message>
        <message>
            <source>最快的一包 %1 ms 比 %2 bytes 在線上所需的 %3 ms 還短,是送出的時間戳記晚了,不是更快的封包;以最快的 5% 封包 (%4 ms) 為準。</source>
            <translation>The fastest packet, %1 ms, took less than the %3 ms its %2 bytes need on the line: the stamp of its send came late, it was no faster packet; the fastest 5% of the packets (%4 ms) count instead.</translation>
        </message>
        <message>
            <source>測試中電腦一度來不及 (晚讀到一批封包或補送封包),那些延遲的上升算在電腦上,不是模組積壓。</source>
            <translation>The PC fell behind for a while during the test (it read a batch of packets late, or sent packets to catch up): that rise of the delays is the PC's, not a backlog in the module.</translation>
        </message>
        <message>
            <source>傳輸被中斷,未完成</source>
            <translation>The transfer was interrupted and is not complete</translation>
        </message>
        <message>
            <source>RX 裝置停止接收,傳輸未完成: %1</source>
            <translation>The RX device stopped receiving; the transfer is not complete: %1</translation>
        </message>
        <message>
            <source>  →  跟不上: 模組緩衝已滿,來不及送上空中的封包被模組丟掉(延遲停在比最小值高 %1 ms);連線每包實際成本約 %2 ms,間隔至少要這麼長才不會丟包。</source>
            <translation>  →  Does not keep up: the module's buffer is full and it drops the packets it cannot put on the air (the delay sits %1 ms above its least); a packet really costs about %2 ms on the link, the least interval that loses nothing.</translation>
        </message>
        <message>
            <source>另有 1 次停頓 %2 ms (SEQ %3)。</source>
            <translation> Also 1 stall of %2 ms (SEQ %3).</translation>
        </message>
        <message>
            <source>另有 %1 次停頓,最長 %2 ms (SEQ %3)。</source>
            <translation> Also %1 stalls, the longest %2 ms (SEQ %3).</translation>
        </message>
        <message>
            <source>晚到 %1 包(已計入)</source>
            <translation>%1 packets late (counted)</translation>
        </message>
        <message>
            <source>雜訊 %1 bytes(不屬於任何送出的封包)</source>
            <translation>noise of %1 bytes (part of no packet sent)</translation>
        </message>
        <message>
            <source>測試開始前 RX 線路一直沒有安靜下來(等了 %1 s),結果可能混入先前的封包。</source>
            <translation>The RX line never went quiet before the test began (waited %1 s): the result may hold an earlier test's packets. </translation>
        </message>
        <message>
            <source>雜訊(不像任何送出的封包)</source>
            <translation>noise (like no packet sent)</translation>
        </message>
        <message>
            <source>晚到(比後送的封包晚)</source>
            <translation>late (behind a packet sent after it)</translation>
        </message>
        <message>
            <source>送出 %1  |  收到正確 %2  |  CRC/內容錯誤 %3  |  推估遺失 %4  |  在途 %5  |  成功率 %6%</source>
            <translation>Sent %1  |  Good %2  |  CRC/content errors %3  |  Estimated lost %4  |  On their way %5  |  Success rate %6%</translation>
        </message>
        <message>
            <source>等待 RX 線路安靜...</source>
            <translation>Waiting for the RX line to go quiet...</translation>
        </message>
        <message>
            <source>等待 RX 線路安靜... 已等 %1 s: 線路一直有資料進來(可能是上一次測試的封包還在模組裡)</source>
            <translation>Waiting for the RX line to go quiet... %1 s so far: data keeps arriving (perhaps an earlier test's packets still in the module)</translation>
        </message>
        <message>
            <source>  →  測試開始前線路沒有安靜下來,這些延遲可能是先前的封包,看不出連線是否跟得上這個間隔。</source>
            <translation>  →  The line never went quiet before the test: these delays may be an earlier test's packets, so they cannot tell whether the link keeps up with this interval.</translation>
        </message>
        <message>
            <source>沒有收到 END(%1),已收到 %2/%3 bytes</source>
            <translation>no END arrived (%1), %2/%3 bytes received</translation>
        </message>
        <message>
            <source>MD5 不符(內容有誤)</source>
            <translation>MD5 mismatch (the content is wrong)</translation>
        </message>
        <message>
            <source>收到的內容與送出的檔案不同(MD5 不符)</source>
            <translation>the content received is not the file sent (MD5 mismatch)</translation>
        </message>
        <message>
            <source>  -&gt; 請加大傳送間隔(可在「速率掃描」分頁找出安全的間隔)後重傳;逐包細節見 Debug Log 分頁</source>
            <translation>  -&gt; send again with a longer interval (the "Rate sweep" tab finds a safe one); the Debug Log tab has every packet</translation>
        </message>
        <message>
            <source>  -&gt; 沒有遺失封包但內容有誤,可能是切片大小過大導致資料損毀,請改用較小的切片大小重傳</source>
            <translation>  -&gt; no packet was lost but the content is wrong, perhaps slices too large for the link: send again with a smaller slice size</translation>
        </message>
        <message>
            <source>  -&gt; 請切到 Debug Log 分頁查詢細節</source>
            <translation>  -&gt; the Debug Log tab has the details</translation>
        </message>
        <message>
            <source>%1 秒</source>
            <translation>%1 s</translation>
        </message>
        <message>
            <source>%1 分 %2 秒</source>
            <translation>%1 min %2 s</translation>
        </message>
        <message>
            <source>%1 小時 %2 分</source>
            <translation>%1 h %2 min</translation>
        </message>
        <message>
            <source>資料夾 %1 不能寫入</source>
            <translation>The folder %1 cannot be written to</translation>
        </message>
        <message>
            <source>⚠️ 沒有收到 META: 收到 %1 個檔案封包,卻不知道屬於哪個檔案,傳輸未完成</source>
            <translation>⚠️ No META arrived: %1 file packets came without knowing their file; the transfer is not complete</translation>
        </message>
        <message>
            <source>⚠️ 沒有收到任何檔案封包,傳輸未完成</source>
            <translation>⚠️ No file packet arrived; the transfer is not complete</translation>
        </message>
        <message>
            <source>RX 裝置停止接收: %1</source>
            <translation>the RX device stopped receiving: %1</translation>
        </message>
        <message>
            <source>傳送失敗,沒有送完: %1</source>
            <translation>sending failed before the end: %1</translation>
        </message>
        <message>
            <source>線路已安靜,END 沒有到</source>
            <translation>the line went quiet without END</translation>
        </message>
        <message>
            <source>%1 % 的封包與前一包同時抵達: 模組把間隔這麼近的封包合成一個無線封包送出。</source>
            <translation>%1 % of the packets arrived together with the one before: the module joins packets sent this close into one radio packet.</translation>
        </message>
        <message>
            <source>  電腦來不及照設定的間隔 %1 ms 送出 (實際傳送週期 %2 ms),以上結論是就實際傳送週期而言。</source>
            <translation>  The PC could not send at the set interval of %1 ms (actual send period %2 ms): the verdict is about the actual send period.</translation>
        </message>
        <message>
            <source>基準 %1 bytes: %2 包, 間隔 %3 ms → 收到 %4/%5</source>
            <translation>baseline %1 bytes: %2 packets, interval %3 ms → received %4/%5</translation>
        </message>
        <message>
            <source>: 間隔寬鬆時仍有 %1 % 遺失或損壞</source>
            <translation>: at a generous interval %1 % are still lost or damaged</translation>
        </message>
        <message>
            <source> ✗ 開始前線路沒有安靜下來,這次不算</source>
            <translation> ✗ the line was not quiet before it began: this one does not count</translation>
        </message>
        <message>
            <source> ✗ 模組積壓持續增加,連線每包約需 %1 ms</source>
            <translation> ✗ the module's backlog keeps growing; the link needs about %1 ms per packet</translation>
        </message>
        <message>
            <source> ✗ 模組緩衝已滿而丟包,連線每包約需 %1 ms</source>
            <translation> ✗ the module's buffer was full and dropped packets; the link needs about %1 ms per packet</translation>
        </message>
        <message>
            <source> ✗ 遺失或損壞 %1 包,多於間隔寬鬆時 (%2 %)</source>
            <translation> ✗ %1 packets lost or damaged, more than at a generous interval (%2 %)</translation>
        </message>
        <message>
            <source>: 遺失或損壞 %1 包,先量測間隔寬鬆時的遺失</source>
            <translation>: %1 packets lost or damaged; measuring the loss at a generous interval first</translation>
        </message>
        <message>
            <source> ✗ 一包也沒有收到</source>
            <translation> ✗ not one packet arrived</translation>
        </message>
        <message>
            <source>封包一直合併抵達 (間隔到 %1 ms 也一樣),量不到每包成本</source>
            <translation>packets kept arriving joined (up to an interval of %1 ms): no cost per packet could be measured</translation>
        </message>
        <message>
            <source>確認 %1 bytes, 間隔 %2 ms: %3</source>
            <translation>confirm %1 bytes, interval %2 ms: %3</translation>
        </message>
        <message>
            <source>遺失與間隔寬鬆時相當 ✓</source>
            <translation>loss as at a generous interval ✓</translation>
        </message>
        <message>
            <source>遺失多於間隔寬鬆時 ✗</source>
            <translation>more loss than at a generous interval ✗</translation>
        </message>
        <message>
            <source>間隔 %1 ms 的確認一包也沒有收到</source>
            <translation>the confirmation at %1 ms received not one packet</translation>
        </message>
        <message>
            <source>此連線另有 %1 % 隨機遺失或損壞,與間隔無關</source>
            <translation>this link also loses or damages %1 % at random, whatever the interval</translation>
        </message>
        <message>
            <source>此連線另有 %1 % 隨機遺失,與間隔無關</source>
            <translation>this link also loses %1 % at random, whatever the interval</translation>
        </message>
        <message>
            <source>間隔 %1 ms 以下的封包被模組合併送出</source>
            <translation>packets sent %1 ms apart or closer are joined by the module</translation>
        </message>
        <message>
            <source>連線比 UART 還快,間隔只受 UART 限制</source>
            <translation>the link is faster than the UART: only the UART limits the interval</translation>
        </message>
        <message>
            <source>連接埠正被其他程式使用,或沒有權限開啟: 請關閉使用它的程式 (終端機、另一個測試工具);Linux 上請把使用者加入 dialout 群組後重新登入</source>
            <translation>The port is in use by another program, or you may not open it: close the program using it (a terminal, another test tool); on Linux add your user to the dialout group and log in again</translation>
        </message>
        <message>
            <source>找不到這個連接埠: 請確認轉接器已插上,按「刷新」重新列出</source>
            <translation>This port was not found: check that the adapter is plugged in and press "Refresh" to list the ports again</translation>
        </message>
        <message>
            <source>這個連接埠已經開啟</source>
            <translation>This port is already open</translation>
        </message>
        <message>
            <source>連接埠不接受這些設定: 請換一個 baud rate</source>
            <translation>The port does not accept these settings: choose another baud rate</translation>
        </message>
        <message>
            <source>%1: 成功率 %2  遺失 %3  損壞 %4  延遲 中位 %5 / p95 %6 ms</source>
            <translation>%1: success rate %2  lost %3  damaged %4  delay median %5 / p95 %6 ms</translation>
        </message>
        <message>
            <source>最近 %1 包</source>
            <translation>Last %1 packets</translation>
        </message>
        <message>
            <source>最近 1 分鐘</source>
            <translation>Last minute</translation>
        </message>
        <message>
            <source>最後一次收到: 尚未收到</source>
            <translation>Last received: nothing yet</translation>
        </message>
        <message>
            <source>最後一次收到: %1 s 前</source>
            <translation>Last received: %1 s ago</translation>
        </message>
        <message>
            <source>無限制</source>
            <translation>no limit</translation>
        </message>
        <message>
            <source>工作週期 %1 %</source>
            <translation>duty cycle %1 %</translation>
        </message>
        <message>
            <source>每次發射最多 %1 ms</source>
            <translation>at most %1 ms a transmission</translation>
        </message>
        <message>
            <source>預估 airtime %1 ms, 工作週期 %2 % (每 %3 ms 一包)</source>
            <translation>Predicted air time %1 ms, duty cycle %2 % (a packet every %3 ms)</translation>
        </message>
        <message>
            <source>; %1: 間隔至少 %2 ms</source>
            <translation>; %1: an interval of at least %2 ms</translation>
        </message>
        <message>
            <source>; 一包在空中 %1 ms,超過%2,任何間隔都不合規定: 請用較小的封包或較快的 SF/頻寬</source>
            <translation>; a packet is on the air for %1 ms, beyond %2: no interval keeps to the rule; use a smaller packet or a faster SF/bandwidth</translation>
        </message>
        <message>
            <source>, 地區限制下間隔至少 %1 ms</source>
            <translation>, at least %1 ms under the regional rule</translation>
        </message>
        <message>
            <source>, 一包的發射時間超過地區限制</source>
            <translation>, one packet outlasts the regional dwell limit</translation>
        </message>
        <message>
            <source>找不到這個連接埠: 請確認轉接器已插上,用 lora-uart-cli ports 重新列出</source>
            <translation>Port not found: check that the adapter is plugged in and list the ports again with lora-uart-cli ports</translation>
        </message>
        <message>
            <source>  -&gt; 請加大傳送間隔(lora-uart-cli sweep 可找出安全的間隔)後重傳</source>
            <translation>  -&gt; Use a longer send interval (lora-uart-cli sweep finds a safe one) and send again</translation>
        </message>
        <message>
            <source>成功率未達 100%,加上 --csv 檔案 可存下逐包比對細節。</source>
            <translation>The success rate is below 100%; --csv FILE keeps every packet's comparison. </translation>
        </message>
        <message>
            <source>[%1-%2 s] 送出 %3  正確 %4  損壞 %5  遺失 %6  成功率 %7  延遲 中位 %8 / p95 %9 ms</source>
            <translation>[%1-%2 s] sent %3  good %4  damaged %5  lost %6  success rate %7  delay median %8 / p95 %9 ms</translation>
        </message>
        <message>
            <source>  最後一次收到: %1 s 前</source>
            <translation>  last received: %1 s ago</translation>
        </message>
        <message>
            <source>  最後一次收到: 尚未收到</source>
            <translation>  last received: nothing yet</translation>
        </message>
        <message>
            <source>  |  累計 %1 包, 成功率 %2%</source>
            <translation>  |  total %1 packets, success rate %2%</translation>
        </message>
        <message>
            <source>延遲計時器 %1 ms</source>
            <translation>latency timer %1 ms</translation>
        </message>
        <message>
            <source>轉接器的延遲計時器是 %1 ms: 它收到的位元組最多要等 %1 ms 才交給程式,量到的每個延遲都可能多出這麼多,更細的時間看不出來。</source>
            <translation>The adapter's latency timer is %1 ms: the bytes it receives may wait up to %1 ms before the program gets them, so every measured delay may be that much longer, and nothing finer shows. </translation>
        </message>
        <message>
            <source>降低方法: sudo sh -c 'echo 1 &gt; %1' (拔插轉接器後會恢復原值);要一直有效,加一條 udev 規則,例如 /etc/udev/rules.d/99-usb-serial-latency.rules 寫入 ACTION=="add", SUBSYSTEM=="usb-serial", DRIVER=="ftdi_sio", ATTR{latency_timer}="1"</source>
            <translation>To lower it: sudo sh -c 'echo 1 &gt; %1' (back to its old value when the adapter is plugged in again); to keep it, add a udev rule, for instance /etc/udev/rules.d/99-usb-serial-latency.rules holding ACTION=="add", SUBSYSTEM=="usb-serial", DRIVER=="ftdi_sio", ATTR{latency_timer}="1"</translation>
        </message>
        <message>
            <source>降低方法: 裝置管理員 → 連接埠 (COM 和 LPT) → 這個連接埠的內容 → 連接埠設定 → 進階 → 延遲計時器 (Latency Timer) 設為 1 ms,再重新開啟連接埠。</source>
            <translation>To lower it: Device Manager → Ports (COM &amp; LPT) → this port's Properties → Port Settings → Advanced → Latency Timer: 1 ms, then open the port again.</translation>
        </message>
        <message>
            <source>轉接器延遲 最小 %1 / 中位 %2 / p95 %3 ms (%4 包, %5 bytes)</source>
            <translation>adapter delay min %1 / median %2 / p95 %3 ms (%4 packets, %5 bytes)</translation>
        </message>
        <message>
            <source>沒有保存校正結果。</source>
            <translation>No calibration was kept.</translation>
        </message>
        <message>
            <source>校正已停止,</source>
            <translation>The calibration was stopped. </translation>
        </message>
        <message>
            <source>校正沒有完成: %1。</source>
            <translation>The calibration did not finish: %1. </translation>
        </message>
        <message>
            <source>請把兩個轉接器的 TX 與 RX 直接對接 (不接 LoRa 模組,兩邊 baud rate 相同) 後再校正一次。</source>
            <translation>Wire the two adapters TX to RX directly (no LoRa modules, the same baud rate on both) and calibrate again. </translation>
        </message>
        <message>
            <source>校正開始前 RX 線路一直有資料進來,不像一條直接對接的線。</source>
            <translation>Data kept arriving on the RX line before the calibration began: that is not a bare wire. </translation>
        </message>
        <message>
            <source>校正失敗: %1 包中只有 %2 包正確到達。</source>
            <translation>Calibration failed: only %2 of %1 packets arrived good. </translation>
        </message>
        <message>
            <source>校正完成: %1。之後這一對連接埠的封包測試,時間那一行的延遲會扣掉中位數 %2 ms,顯示無線連線本身的延遲。</source>
            <translation>Calibrated: %1. Later packet tests over this pair of ports take the median %2 ms off the delays of their timing line, which then shows the radio link's own delay.</translation>
        </message>
        <message>
            <source>  |  無線延遲 (已扣除轉接器校正的 %5 ms) 最小 %1 / 中位 %2 / p95 %3 / 最大 %4 ms</source>
            <translation>  |  Radio delay (the adapters' calibrated %5 ms taken off) min %1 / median %2 / p95 %3 / max %4 ms</translation>
        </message>
        <message>
            <source>%1 秒內沒有回應 (驅動程式卡住了: 藍牙序列埠或故障的 USB 轉接器常這樣)。請拔插轉接器或換一個連接埠;這個連接埠在程式重新啟動前可能都打不開</source>
            <translation>no answer within %1 s (the driver is stuck, as Bluetooth serial ports and faulty USB adapters often are). Unplug and replug the adapter or choose another port; this port may not open again until the program is restarted</translation>
        </message>
        <message>
            <source>程式內建的模擬 LoRa 模組 (SF7, 250 kHz),不需要模組或虛擬序列埠</source>
            <translation>simulated LoRa module built into the program (SF7, 250 kHz): no modules or virtual serial ports needed</translation>
        </message>
        <message>
            <source>模擬器的另一端以 %1 baud 開啟,兩端要用相同的 baud rate</source>
            <translation>the simulator's other end is open at %1 baud: both ends need the same baud rate</translation>
        </message>
        <message>
            <source>LoRa 模擬器 (內建) A</source>
            <translation>LoRa simulator (built-in) A</translation>
        </message>
        <message>
            <source>LoRa 模擬器 (內建) B</source>
            <translation>LoRa simulator (built-in) B</translation>
        </message>
        <message>
            <source>轉接器已校正 (%1): %2。延遲會扣掉中位數。</source>
            <translation>Adapters calibrated (%1): %2. The median is taken off the delays.</translation>
        </message>
        <message>
            <source>校正失敗: 最快的一包也要 %1 ms 才到 (中位 %2 ms),直接對接的線會有封包在幾 ms 內到達;模組可能還接著,量到的是無線連線的延遲。</source>
            <translation>Calibration failed: even the fastest packet took %1 ms (median %2 ms), while on a bare wire some packets arrive within a few ms; the modules may still be attached, and this is the radio link's delay. </translation>
        </message>
        <message>
            <source>找不到這個連接埠: 請確認轉接器已插上</source>
            <translation>This port was not found: check that the adapter is plugged in</translation>
        </message>
        <message>
            <source>沒有收到 END,傳輸未完成</source>
            <translation>No END arrived; the transfer is not complete</translation>
        </message>
        <message>
            <source>電腦跟不上: 丟掉 %1 bytes 未評估</source>
            <translation>The PC could not keep up: %1 bytes dropped unevaluated</translation>
        </message>
        <message>
            <source>最後一次收到: 沒有收到 (測試已結束)</source>
            <translation>Last received: nothing (the test has ended)</translation>
        </message>
        <message>
            <source>最後一次收到: %1 (測試已結束)</source>
            <translation>Last received: %1 (the test has ended)</translation>
        </message>
        <message>
            <source>  →  已飽和,積壓持續增加: 模組積壓每包增加 %1 ms,這個間隔撐不久;連線每包實際成本約 %2 ms。</source>
            <translation>  →  Saturated, the backlog keeps growing: the module's backlog grows %1 ms per packet, this interval will not hold; a packet really costs about %2 ms on the link. </translation>
        </message>
        <message>
            <source>模組每秒多積壓 %1 bytes: 以這個間隔,%2 bytes 的 TX 緩衝從空的開始約 %3 秒就滿,之後模組開始丟包。</source>
            <translation>The module takes in %1 bytes a second more than it airs: at this interval a %2-byte TX buffer fills from empty in about %3 s, and then the module drops packets. </translation>
        </message>
        <message>
            <source>等待模組送完積壓的 %1 包,最多再等 %2 (%3)</source>
            <translation>Waiting for the module to air its backlog of %1 packets, at most %2 more (%3)</translation>
        </message>
        <message>
            <source>按 Ctrl-C 可不再等</source>
            <translation>press Ctrl-C to stop waiting</translation>
        </message>
        <message>
            <source>按「停止」可不再等</source>
            <translation>press Stop to stop waiting</translation>
        </message>
        <message>
            <source>每包後都多 1 byte: RX 模組可能開了 RSSI 附加</source>
            <translation>one extra byte after every packet: the RX module may have RSSI appending on</translation>
        </message>
        <message>
            <source>: byte %1 起少 %2 byte</source>
            <translation>: %2 bytes missing from byte %1</translation>
        </message>
        <message>
            <source>這個連接埠沒有可設定的控制線 (RTS/DTR)</source>
            <translation>This port has no control lines (RTS/DTR) to set</translation>
        </message>
        <message>
            <source>%1 尚未開啟</source>
            <translation>%1 is not open</translation>
        </message>
        <message>
            <source>%1 沒有記下大於 0 的間隔,無法重播</source>
            <translation>%1 keeps no interval above 0 and cannot be replayed</translation>
        </message>
        <message>
            <source>%1 沒有逐包的紀錄,無法重播</source>
            <translation>%1 keeps no record per packet and cannot be replayed</translation>
        </message>
        <message>
            <source>紀錄 %1 (%2)</source>
            <translation>run %1 (%2)</translation>
        </message>
        <message>
            <source>匯出的紀錄 (%1)</source>
            <translation>an exported run (%1)</translation>
        </message>
        <message>
            <source>延遲在最後 %1 包內增加了 %2 ms (之前沒有增加)。</source>
            <translation>The delay grew %2 ms over the last %1 packets (it did not grow before). </translation>
        </message>
        <message>
            <source>延遲在 %1 包內增加了 %2 ms。</source>
            <translation>The delay grew %2 ms over %1 packets. </translation>
        </message>
        <message>
            <source>最後這段的接收週期 %1 ms (%2–%3) 比傳送週期 %4 ms 長 %5 %,</source>
            <translation>Over that last stretch the receive period %1 ms (%2–%3) is %5 % longer than the send period %4 ms. </translation>
        </message>
        <message>
            <source>接收週期 %1 ms (%2–%3) 比傳送週期 %4 ms 長 %5 %,</source>
            <translation>The receive period %1 ms (%2–%3) is %5 % longer than the send period %4 ms. </translation>
        </message>
        <message>
            <source>在途</source>
            <translation>In flight</translation>
        </message>
        <message>
            <source>正確</source>
            <translation>Good</translation>
        </message>
        <message>
            <source>遺失</source>
            <translation>Lost</translation>
        </message>
        <message>
            <source>損壞</source>
            <translation>Damaged</translation>
        </message>
        <message>
            <source>晚到</source>
            <translation>Late</translation>
        </message>
        <message>
            <source>重複</source>
            <translation>Duplicate</translation>
        </message>
        <message>
            <source>原因不明</source>
            <translation>cause unknown</translation>
        </message>
        <message>
            <source>模組緩衝區滿</source>
            <translation>module's buffer full</translation>
        </message>
        <message>
            <source>空中遺失</source>
            <translation>lost on the air</translation>
        </message>
        <message>
            <source>UART 上被截斷或合併</source>
            <translation>cut or merged on the UART</translation>
        </message>
        <message>
            <source>電腦來不及讀取</source>
            <translation>the PC fell behind reading</translation>
        </message>
        <message>
            <source>遺失的可能原因: %1。</source>
            <translation>Likely causes of the losses: %1. </translation>
        </message>
        <message>
            <source>  RSSI 中位 %1 / 最低 %2 (原值)</source>
            <translation>  RSSI median %1 / min %2 (raw)</translation>
        </message>
        <message>
            <source>  RSSI 中位 %1 / 最低 %2 dBm</source>
            <translation>  RSSI median %1 / min %2 dBm</translation>
        </message>
        <message>
            <source>送出: %1 / 收到: %2</source>
            <translation>Sent: %1 / Received: %2</translation>
        </message>
        <message>
            <source>  (待處理 %1)</source>
            <translation>  (%1 pending)</translation>
        </message>
        <message>
            <source>模擬器 %1 (pid %2)</source>
            <translation>Simulator %1 (pid %2)</translation>
        </message>
        <message>
            <source>模擬器 %1 (pid %2), 重播%3</source>
            <translation>Simulator %1 (pid %2), replaying %3</translation>
        </message>
        <message>
            <source>突發遺失: 平均每次 %1 包, 每 %2 s 一次</source>
            <translation>Burst loss: %1 packets each time, one every %2 s</translation>
        </message>
        <message>
            <source>; 分成 %1 個子封包在空中傳送</source>
            <translation>; on the air as %1 sub-packets</translation>
        </message>
        <message>
            <source>框的 CRC 錯誤</source>
            <translation>the frame's CRC failed</translation>
        </message>
        <message>
            <source>框的 CRC 錯誤,看不出是哪一片</source>
            <translation>the frame's CRC failed; it names no slice</translation>
        </message>
        <message>
            <source>測試提前結束: 送出失敗: %1。</source>
            <translation>The test ended early: sending failed: %1. </translation>
        </message>
        <message>
            <source>測試提前結束: RX 裝置停止接收: %1。</source>
            <translation>The test ended early: the RX device stopped receiving: %1. </translation>
        </message>
        <message>
            <source>外來封包</source>
            <translation>Foreign packet</translation>
        </message>
        <message>
            <source>雜訊</source>
            <translation>Noise</translation>
        </message>
        <message>
            <source>成功率未達 100%,逐包比對細節在 %1。</source>
            <translation>The success rate is below 100%; every packet's comparison is in %1. </translation>
        </message>
    </context>
    <context>
        <name>lora::gui</name>
        <message>
            <source>提醒</source>
            <translation>Notice</translation>
        </message>
        <message>
            <source>請先開啟一個角色設為 TX 的裝置</source>
            <translation>Open a device whose role is set to TX first</translation>
        </message>
        <message>
            <source>請先開啟一個角色設為 RX 的裝置(同一台 PC 上另一個裝置)</source>
            <translation>Open a device whose role is set to RX first (the other device on this PC)</translation>
        </message>
    </context>
    <context>
        <name>lora::gui::PacketRecordsModel</name>
        <message>
            <source>封包</source>
            <translation>Packet</translation>
        </message>
        <message>
            <source>送出時間</source>
            <translation>Sent at</translation>
        </message>
        <message>
            <source>收到時間</source>
            <translation>Received at</translation>
        </message>
        <message>
            <source>延遲 (ms)</source>
            <translation>Delay (ms)</translation>
        </message>
        <message>
            <source>結果</source>
            <translation>Fate</translation>
        </message>
        <message>
            <source>可能原因</source>
            <translation>Likely cause</translation>
        </message>
        <message>
            <source>診斷</source>
            <translation>Diagnosis</translation>
        </message>
    </context>
    <context>
        <name>report</name>
        <message>
            <source>封包大小 (bytes)</source>
            <translation>Packet size (bytes)</translation>
        </message>
        <message>
            <source>封包數</source>
            <translation>Packets</translation>
        </message>
        <message>
            <source>間隔 (ms)</source>
            <translation>Interval (ms)</translation>
        </message>
        <message>
            <source>測試時間 (s)</source>
            <translation>Test duration (s)</translation>
        </message>
        <message>
            <source>等待線路安靜最多 (s)</source>
            <translation>Longest wait for a quiet line (s)</translation>
        </message>
        <message>
            <source>轉接器延遲 (ms)</source>
            <translation>Adapter delay (ms)</translation>
        </message>
        <message>
            <source>連線判定</source>
            <translation>Link verdict</translation>
        </message>
        <message>
            <source>檔案</source>
            <translation>File</translation>
        </message>
        <message>
            <source>切片大小 (bytes)</source>
            <translation>Slice size (bytes)</translation>
        </message>
        <message>
            <source>儲存資料夾</source>
            <translation>Save folder</translation>
        </message>
        <message>
            <source>MD5</source>
            <translation>MD5</translation>
        </message>
        <message>
            <source>收到的檔案</source>
            <translation>Received file</translation>
        </message>
        <message>
            <source>展頻因子 (SF)</source>
            <translation>Spreading factor (SF)</translation>
        </message>
        <message>
            <source>頻寬 (kHz)</source>
            <translation>Bandwidth (kHz)</translation>
        </message>
        <message>
            <source>編碼率</source>
            <translation>Coding rate</translation>
        </message>
        <message>
            <source>前導碼長度</source>
            <translation>Preamble length</translation>
        </message>
        <message>
            <source>標頭</source>
            <translation>Header</translation>
        </message>
        <message>
            <source>CRC</source>
            <translation>CRC</translation>
        </message>
        <message>
            <source>低速率最佳化</source>
            <translation>Low data rate optimisation</translation>
        </message>
        <message>
            <source>送出 (包)</source>
            <translation>Sent (packets)</translation>
        </message>
        <message>
            <source>正確</source>
            <translation>Good</translation>
        </message>
        <message>
            <source>損壞</source>
            <translation>Damaged</translation>
        </message>
        <message>
            <source>遺失</source>
            <translation>Lost</translation>
        </message>
        <message>
            <source>成功率 (%)</source>
            <translation>Success rate (%)</translation>
        </message>
        <message>
            <source>重複</source>
            <translation>Duplicate</translation>
        </message>
        <message>
            <source>不屬於這次測試</source>
            <translation>Not of this test</translation>
        </message>
        <message>
            <source>遲到</source>
            <translation>Late</translation>
        </message>
        <message>
            <source>雜訊 (bytes)</source>
            <translation>Noise (bytes)</translation>
        </message>
        <message>
            <source>全部正確</source>
            <translation>All good</translation>
        </message>
        <message>
            <source>開始前線路已安靜</source>
            <translation>Line quiet before the start</translation>
        </message>
        <message>
            <source>等待線路安靜 (s)</source>
            <translation>Waited for a quiet line (s)</translation>
        </message>
        <message>
            <source>檔案大小 (bytes)</source>
            <translation>File size (bytes)</translation>
        </message>
        <message>
            <source>已送出 (bytes)</source>
            <translation>Sent (bytes)</translation>
        </message>
        <message>
            <source>已收到 (bytes)</source>
            <translation>Received (bytes)</translation>
        </message>
        <message>
            <source>切片數</source>
            <translation>Slices</translation>
        </message>
        <message>
            <source>收齊</source>
            <translation>Complete</translation>
        </message>
        <message>
            <source>內容與送出的相同</source>
            <translation>Content as sent</translation>
        </message>
        <message>
            <source>傳送週期 (ms)</source>
            <translation>Send period (ms)</translation>
        </message>
        <message>
            <source>接收週期 (ms)</source>
            <translation>Receive period (ms)</translation>
        </message>
        <message>
            <source>延遲 最小 (ms)</source>
            <translation>Delay min (ms)</translation>
        </message>
        <message>
            <source>延遲 中位 (ms)</source>
            <translation>Delay median (ms)</translation>
        </message>
        <message>
            <source>延遲 p95 (ms)</source>
            <translation>Delay p95 (ms)</translation>
        </message>
        <message>
            <source>延遲 最大 (ms)</source>
            <translation>Delay max (ms)</translation>
        </message>
        <message>
            <source>延遲趨勢 (ms/包)</source>
            <translation>Delay trend (ms/packet)</translation>
        </message>
        <message>
            <source>延遲停在 (ms)</source>
            <translation>Delay plateau (ms)</translation>
        </message>
        <message>
            <source>每包實際成本 (ms)</source>
            <translation>Cost per packet (ms)</translation>
        </message>
        <message>
            <source>合併送出的比例</source>
            <translation>Share aired joined</translation>
        </message>
        <message>
            <source>停頓次數</source>
            <translation>Stalls</translation>
        </message>
        <message>
            <source>%1 bytes: 有答案</source>
            <translation>%1 bytes: answered</translation>
        </message>
        <message>
            <source>%1 bytes: 安全間隔 (ms)</source>
            <translation>%1 bytes: safe interval (ms)</translation>
        </message>
        <message>
            <source>%1 bytes: 傳輸量 (bytes/s)</source>
            <translation>%1 bytes: throughput (bytes/s)</translation>
        </message>
        <message>
            <source>%1 bytes: 每包成本 (ms)</source>
            <translation>%1 bytes: cost per packet (ms)</translation>
        </message>
        <message>
            <source>封包測試</source>
            <translation>Packet test</translation>
        </message>
        <message>
            <source>檔案傳輸</source>
            <translation>File transfer</translation>
        </message>
        <message>
            <source>速率掃描</source>
            <translation>Rate sweep</translation>
        </message>
        <message>
            <source>轉接器校正</source>
            <translation>Adapter calibration</translation>
        </message>
        <message>
            <source>完成</source>
            <translation>Done</translation>
        </message>
        <message>
            <source>被使用者停止</source>
            <translation>Stopped by the user</translation>
        </message>
        <message>
            <source>傳送失敗</source>
            <translation>Sending failed</translation>
        </message>
        <message>
            <source>RX 裝置停止接收</source>
            <translation>The RX device stopped receiving</translation>
        </message>
        <message>
            <source>跟得上這個間隔</source>
            <translation>keeps up with this interval</translation>
        </message>
        <message>
            <source>積壓持續增加,這個間隔撐不久</source>
            <translation>the backlog keeps growing: this interval cannot last</translation>
        </message>
        <message>
            <source>模組緩衝已滿,丟掉來不及送的封包</source>
            <translation>the module's buffer is full: it drops what it cannot air</translation>
        </message>
        <message>
            <source>封包太少,看不出來</source>
            <translation>too few packets to tell</translation>
        </message>
        <message>
            <source>是</source>
            <translation>yes</translation>
        </message>
        <message>
            <source>否</source>
            <translation>no</translation>
        </message>
        <message>
            <source>編號</source>
            <translation>ID</translation>
        </message>
        <message>
            <source>種類</source>
            <translation>Kind</translation>
        </message>
        <message>
            <source>開始時間 (UTC)</source>
            <translation>Started (UTC)</translation>
        </message>
        <message>
            <source>時間長度 (s)</source>
            <translation>Duration (s)</translation>
        </message>
        <message>
            <source>結果</source>
            <translation>Outcome</translation>
        </message>
        <message>
            <source>標籤</source>
            <translation>Label</translation>
        </message>
        <message>
            <source>備註</source>
            <translation>Note</translation>
        </message>
        <message>
            <source>電腦</source>
            <translation>Computer</translation>
        </message>
        <message>
            <source>程式版本</source>
            <translation>Program version</translation>
        </message>
        <message>
            <source>匯入自</source>
            <translation>Imported from</translation>
        </message>
        <message>
            <source>%1 連接埠</source>
            <translation>%1 port</translation>
        </message>
        <message>
            <source>%1 裝置</source>
            <translation>%1 device</translation>
        </message>
        <message>
            <source>%1 VID:PID</source>
            <translation>%1 VID:PID</translation>
        </message>
        <message>
            <source>%1 序號</source>
            <translation>%1 serial number</translation>
        </message>
        <message>
            <source>%1 延遲計時器 (ms)</source>
            <translation>%1 latency timer (ms)</translation>
        </message>
        <message>
            <source>鮑率</source>
            <translation>Baud rate</translation>
        </message>
        <message>
            <source>(沒有)</source>
            <translation>(none)</translation>
        </message>
        <message>
            <source>切片編號</source>
            <translation>Slice number</translation>
        </message>
        <message>
            <source>封包編號</source>
            <translation>Packet number</translation>
        </message>
        <message>
            <source>每包延遲</source>
            <translation>Delay of each packet</translation>
        </message>
        <message>
            <source>延遲 (ms)</source>
            <translation>Delay (ms)</translation>
        </message>
        <message>
            <source>延遲</source>
            <translation>Delay</translation>
        </message>
        <message>
            <source>延遲分布 (CDF)</source>
            <translation>Delay distribution (CDF)</translation>
        </message>
        <message>
            <source>累計比例 (%)</source>
            <translation>Cumulative share (%)</translation>
        </message>
        <message>
            <source>成功率 (移動平均)</source>
            <translation>Success rate (moving average)</translation>
        </message>
        <message>
            <source>RSSI 分布 (CDF)</source>
            <translation>RSSI distribution (CDF)</translation>
        </message>
        <message>
            <source>RSSI (dBm)</source>
            <translation>RSSI (dBm)</translation>
        </message>
        <message>
            <source>安全間隔與封包大小</source>
            <translation>Safe interval by packet size</translation>
        </message>
        <message>
            <source>安全間隔 (ms)</source>
            <translation>Safe interval (ms)</translation>
        </message>
        <message>
            <source>LoRa UART 比較報告</source>
            <translation>LoRa UART comparison report</translation>
        </message>
        <message>
            <source>LoRa UART 測試報告</source>
            <translation>LoRa UART test report</translation>
        </message>
        <message>
            <source>產生於 %1 (UTC),lora-uart-tester %2</source>
            <translation>Made %1 (UTC) by lora-uart-tester %2</translation>
        </message>
        <message>
            <source>各筆紀錄的值不同之處以 ≠ 標出。</source>
            <translation>Where the runs differ, the row is marked ≠.</translation>
        </message>
        <message>
            <source>結論</source>
            <translation>Verdict</translation>
        </message>
        <message>
            <source>紀錄</source>
            <translation>Run</translation>
        </message>
        <message>
            <source>連接埠</source>
            <translation>Ports</translation>
        </message>
        <message>
            <source>無線設定</source>
            <translation>Radio</translation>
        </message>
        <message>
            <source>設定</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>數據</source>
            <translation>Figures</translation>
        </message>
        <message>
            <source>時序</source>
            <translation>Timing</translation>
        </message>
        <message>
            <source>圖表</source>
            <translation>Charts</translation>
        </message>
        <message>
            <source>報告至少要有一筆紀錄</source>
            <translation>A report needs at least one run</translation>
        </message>
        <message>
            <source>一份報告最多比較 %1 筆紀錄 (收到 %2 筆)</source>
            <translation>A report compares at most %1 runs (%2 given)</translation>
        </message>
        <message>
            <source>檔案無法寫入</source>
            <translation>the file cannot be written</translation>
        </message>
        <message>
            <source>子封包 (bytes)</source>
            <translation>Sub-packet (bytes)</translation>
        </message>
    </context>
    <context>
        <name>terminal</name>
        <message>
            <source>第 %1 行第 %2 個字元</source>
            <translation>line %1, character %2</translation>
        </message>
        <message>
            <source>第 %1 個字元</source>
            <translation>character %1</translation>
        </message>
        <message>
            <source>十六進位數字要成對: %1起的一組有 %2 個數字</source>
            <translation>Hex digits go in pairs: the group at %1 has %2 digit(s)</translation>
        </message>
        <message>
            <source>%1 '%2' 不是十六進位數字 (0–9、A–F,以空白分隔)</source>
            <translation>%1 '%2' is not a hex digit (0–9, A–F, separated by blanks)</translation>
        </message>
        <message>
            <source>%1 '%2' 不在 Latin-1 之內: 改用 UTF-8 或十六進位輸入</source>
            <translation>%1 '%2' is outside Latin-1: use UTF-8 or hex input</translation>
        </message>
        <message>
            <source>第 %1 行有 %2 bytes,超過模組緩衝區的 %3 bytes</source>
            <translation>Line %1 is %2 bytes, more than the module's buffer of %3 bytes</translation>
        </message>
        <message>
            <source>這一行有 %1 bytes,超過模組緩衝區的 %2 bytes</source>
            <translation>This line is %1 bytes, more than the module's buffer of %2 bytes</translation>
        </message>
        <message>
            <source>已送出 %1 bytes</source>
            <translation>Sent %1 bytes</translation>
        </message>
        <message>
            <source>已停止 (送出 %1 / %2 bytes)</source>
            <translation>Stopped (sent %1 / %2 bytes)</translation>
        </message>
        <message>
            <source>送出失敗 (已送出 %1 bytes): %2</source>
            <translation>Sending failed (%1 bytes sent): %2</translation>
        </message>
        <message>
            <source>第 %1 步無法送出: %2</source>
            <translation>Step %1 cannot be sent: %2</translation>
        </message>
        <message>
            <source>—— %1 s 無資料 ——</source>
            <translation>—— %1 s without data ——</translation>
        </message>
    </context>
</TS>
