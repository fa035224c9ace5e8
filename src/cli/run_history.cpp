#include "run_history.h"

#include "terminal.h"

#include "serial_lib/base/texts.h"
#include "serial_lib/base/format.h"
#include "serial_lib/history/history_writer.h"
#include "serial_lib/sim/sim_registry.h"

namespace lora::cli {

std::set<std::string> with_history_values(std::set<std::string> names)
{
    names.insert({"label", "note"});
    return names;
}

std::set<std::string> with_history_flags(std::set<std::string> flags)
{
    flags.insert("no-history");
    return flags;
}

RunHistory::RunHistory(const Options& o, const char* kind, const std::string& command)
    : keep_(!o.flag("no-history")), command_(command), started_(std::chrono::system_clock::now())
{
    record_ = history::begin_record(kind, started_, LORA_VERSION, o.text("tx", ""), o.text("rx", ""),
                                    static_cast<int>(o.integer("baud", 115200, 1, 100000000)));
    record_.label = o.text("label", "");
    record_.notes = o.text("note", "");
    mark_replay(record_, o.text("tx", ""), o.text("rx", ""));
}

void mark_replay(history::RunRecord& record, const std::string& tx, const std::string& rx)
{
    const auto replayed = replay_between(tx, rx);
    if (!replayed)
        return;
    record.settings.emplace_back("replay_of", *replayed);
    if (record.label.empty())
        record.label = fill(ltr("cli", "重播%1"), {*replayed});
}

namespace {

// the history at `where`, what its opening had to tell printed for `command`'s user; null where it
// could not be opened, the system's reason in `why`
std::unique_ptr<history::HistoryStore> open_at(const history::HistoryLocation& where, const std::string& command,
                                               std::string& why)
{
    history::OpenNotice notice;
    std::unique_ptr<history::HistoryStore> store;
    try {
        store = history::HistoryStore::open(where, &notice);
    } catch (const LinkLibraryError& e) {
        why = e.system_text();
    }
    if (const std::string told = notice_text(notice); !told.empty())
        err_printf("lora-uart-cli %s: %s\n", command.c_str(), told.c_str());
    return store;
}

}  // namespace

std::unique_ptr<history::HistoryStore> open_history_for(const std::string& command)
{
    const auto where = history::history_location_from_environment();
    if (!where)
        throw UsageError(where.why());
    std::string why;
    std::unique_ptr<history::HistoryStore> store = open_at(*where, command, why);
    if (!store)
        throw HistoryFailed(fill(ltr("cli", "無法開啟歷史紀錄 %1: %2"), {where->describe(), why}));
    return store;
}

long long run_id(const std::string& text)
{
    const auto id = parse_number(text);
    if (!id || *id < 1 || *id > 9e15 || *id != static_cast<double>(static_cast<long long>(*id)))
        throw UsageError(fill(ltr("cli", "紀錄編號必須是正整數 (收到 '%1')"), {text}));
    return static_cast<long long>(*id);
}

history::RunRecord load_run(history::HistoryStore& store, long long id)
{
    std::optional<history::RunRecord> run;
    try {
        run = store.load(id);
    } catch (const LinkLibraryError& e) {
        throw HistoryFailed(e.system_text());
    }
    if (!run)
        throw HistoryFailed(fill(ltr("cli", "沒有第 %1 筆紀錄"), {std::to_string(id)}));
    return std::move(*run);
}

std::string notice_text(const history::OpenNotice& n)
{
    switch (n.kind) {
    case history::OpenNotice::Kind::none: return {};
    case history::OpenNotice::Kind::damaged:
        return fill(ltr("cli", "歷史紀錄檔已損壞,已改名為 %1 保留,並開始新的紀錄檔 (%2)"), {n.set_aside, n.detail});
    case history::OpenNotice::Kind::locked:
        return fill(ltr("cli", "歷史紀錄檔被其他程式鎖住,已改名為 %1 保留,並開始新的紀錄檔 (%2)"), {n.set_aside, n.detail});
    }
    return {};
}

void RunHistory::store(const RunOutcome& outcome)
{
    if (!keep_)
        return;
    history::end_record(record_, started_, outcome);
    const auto where = history::history_location_from_environment();
    std::string why = where.why();
    std::unique_ptr<history::HistoryStore> store;
    if (where)
        store = open_at(*where, command_, why);
    const history::SaveResult r = history::save_or_keep(store.get(), record_, why, history::fallback_folder());
    if (r.id > 0)
        err_printf("lora-uart-cli %s: %s\n", command_.c_str(),
                   fill(ltr("cli", "已存入歷史紀錄: 第 %1 筆 (%2)"), {std::to_string(r.id), r.location}).c_str());
    else if (!r.kept_in.empty())
        err_printf("lora-uart-cli %s: %s\n", command_.c_str(),
                   fill(ltr("cli", "無法存入歷史紀錄 (%1);這次的結果存成 %2,可用 history import 匯入"), {r.why, r.kept_in})
                       .c_str());
    else
        err_printf("lora-uart-cli %s: %s\n", command_.c_str(),
                   fill(ltr("cli", "無法存入歷史紀錄,也無法存成檔案: %1"), {r.why}).c_str());
}

}  // namespace lora::cli
