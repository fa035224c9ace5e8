/*
 * Takes runs and other history jobs from its callers and works through them one at a time on a
 * thread of its own. Callers only put a Job on a mutex-guarded queue; work opens the store, takes
 * jobs from the front and either runs them or passes the run to save_or_keep, which falls back to
 * a run file. The counters queued_ and finished_ let flush wait, and the destructor lets the queue
 * run dry before it joins.
 */
#include "serial_lib/history/history_writer.h"

#include "serial_lib/history/run_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace lora::history {

std::string fallback_folder()
{
    return QFileInfo(QString::fromStdString(default_history_path())).absolutePath().toStdString();
}

SaveResult save_or_keep(HistoryStore* store, const RunRecord& run, const std::string& open_error,
                        const std::string& folder)
{
    SaveResult result;
    if (store) {
        result.location = store->location().describe();
        try {
            result.id = store->save(run);
            return result;
        } catch (const LinkLibraryError& e) {
            // The run goes on to the file below; this reason stays in the result even when that
            // write succeeds.
            result.why = e.system_text();
        }
    } else {
        result.why = open_error;
    }
    QDir().mkpath(QString::fromStdString(folder));
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString path = QDir(QString::fromStdString(folder)).filePath(QStringLiteral("unsaved-run-%1.json").arg(stamp));
    // Runs kept in the same millisecond share a stamp, so the second name ends in -2, the third in
    // -3.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(QString::fromStdString(folder)).filePath(QStringLiteral("unsaved-run-%1-%2.json").arg(stamp).arg(n));
    try {
        write_run_file(run, path.toStdString());
        result.kept_in = path.toStdString();
    } catch (const LinkLibraryError& e) {
        result.why += "; writing it to " + path.toStdString() + " failed too: " + e.system_text();
    }
    return result;
}

// The thread starts here and uses the queue at once, so thread_ has to stay the last member
// declared.
HistoryWriter::HistoryWriter(HistoryLocation where, OpenOptions options)
    : where_(std::move(where)), options_(options), thread_([this] { work(); })
{
}

HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HistoryWriter::save(RunRecord run, Done done)
{
    queue(Job{std::move(run), std::move(done), {}});
}

void HistoryWriter::use(Use job)
{
    queue(Job{{}, {}, std::move(job)});
}

void HistoryWriter::queue(Job job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++queued_;
    }
    wake_.notify_all();
}

void HistoryWriter::flush()
{
    std::unique_lock lock(mutex_);
    // Fixed at the call, so jobs queued later do not prolong the wait. A job must not call flush
    // itself, as it counts as finished only after it returns.
    const long long target = queued_;
    drained_.wait(lock, [&] { return finished_ >= target; });
}

void HistoryWriter::work()
{
    // the store is opened on this thread, which its connection belongs to, when the first job comes
    std::unique_ptr<HistoryStore> store;
    std::string open_error;
    bool opened = false;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // An empty queue gets past the wait only when stopping, so jobs still queued at
            // shutdown are done first.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Fresh for each job, so what an open found reaches just the job that caused it.
        OpenNotice notice;
        if (!opened || !store) {
            // a history that could not be opened is tried again with the next job
            open_error.clear();
            try {
                store = HistoryStore::open(where_, &notice, options_);
            } catch (const LinkLibraryError& e) {
                open_error = e.system_text();
            }
            opened = true;
        }
        if (job.use) {
            job.use(HistoryAccess{store.get(), open_error, notice});
        } else {
            SaveResult result = save_or_keep(store.get(), job.run, open_error, fallback_folder());
            result.notice = notice;
            if (result.location.empty())
                result.location = where_.describe();
            if (job.done)
                job.done(result);
        }
        {
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        drained_.notify_all();
    }
}

}  // namespace lora::history
