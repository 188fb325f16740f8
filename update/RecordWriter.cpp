/*
 * Passes lines from any thread to one background thread that appends them to their files. Queue
 * counts a line, for its target and for the process, and stores it; Run takes the whole queue at
 * once, and WriteOneFile turns each stretch of lines for one file into one append, then raises the
 * done counts. Settle and SettleProcess wait for those counts. m_mutex guards the queue and the
 * counts, and is not held during an append.
 */
#include "update/RecordWriter.h"

#include <cstdio>

namespace {
std::atomic<CRecordWriter*> s_process{nullptr};
}  // namespace

CRecordWriter& CRecordWriter::Process()
{
    // Gone with the process's other statics, after main: the lines queued
    // until then are written first.
    static CRecordWriter writer;
    s_process.store(&writer);
    return writer;
}

void CRecordWriter::SettleProcess(std::chrono::milliseconds limit)
{
    CRecordWriter* writer = s_process.load();
    if (!writer)
        return;
    std::unique_lock<std::mutex> hold(writer->m_mutex);
    // Lines go out in queue order, so this count marks the last line to wait for: with 10 queued
    // and 8 done it waits for 10, even if two more arrive meanwhile.
    const std::uint64_t queued = writer->m_queuedLines;
    writer->m_settled.wait_for(hold, limit, [&] { return writer->m_doneLines >= queued; });
}

CRecordWriter::CRecordWriter() : m_thread([this] { Run(); }) {}

CRecordWriter::~CRecordWriter()
{
    {
        // Set under the mutex: otherwise Run could check its condition, miss the flag and sleep
        // through the notification.
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CRecordWriter::Queue(const std::shared_ptr<RecordTarget>& target, std::string line,
                          bool durable)
{
    bool wasEmpty = false;
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        ++target->queued;
        ++m_queuedLines;
        wasEmpty = m_queue.empty();
        m_queue.push_back(Pending{target, std::move(line), durable});
    }
    // The writer takes all that is queued at once: it needs waking only
    // for the first.
    if (wasEmpty)
        m_wake.notify_one();
}

bool CRecordWriter::Settle(RecordTarget& target, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(m_mutex);
    const std::uint64_t queued = target.queued;
    const bool settled =
        m_settled.wait_for(hold, limit, [&] { return target.done >= queued; });
    const bool lost = target.lost;
    // Cleared even after a time-out, so each loss is told to one caller only.
    target.lost = false;
    return settled && !lost;
}

void CRecordWriter::Run()
{
    std::vector<Pending> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(m_mutex);
            m_wake.wait(hold, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;  // stopping, and everything is written
            // Moved out so that the lock is free during the slow appends and Queue does not wait
            // for them.
            batch.assign(std::make_move_iterator(m_queue.begin()),
                         std::make_move_iterator(m_queue.end()));
            m_queue.clear();
        }
        for (std::size_t first = 0; first < batch.size();)
            first += WriteOneFile(batch, first);
        batch.clear();
    }
}

std::size_t CRecordWriter::WriteOneFile(const std::vector<Pending>& batch, std::size_t first)
{
    const RecordTarget& target = *batch[first].target;
    std::size_t end = first;
    std::string text;
    bool durable = false;
    // Only neighbours are joined, which keeps the order: lines for A, A, B, A make three appends.
    for (; end < batch.size() && batch[end].target->file == target.file; ++end) {
        if (end != first)
            text += '\n';
        text += batch[end].line;
        durable = durable || batch[end].durable;
    }
    const Orbo::Platform::AppendOutcome outcome = Orbo::Platform::AppendPrivate(
        target.file, text, target.rotation, durable, target.lockWait);
    if (!outcome.problem.empty())
        Report(target.file, outcome.problem);
    else if (outcome.appended)
        m_reported.erase(target.file);
    {
        // Lost lines count as done too, or Settle would wait for them until its limit.
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_doneLines += end - first;
        for (std::size_t i = first; i < end; ++i) {
            ++batch[i].target->done;
            if (!outcome.appended)
                batch[i].target->lost = true;
        }
    }
    m_settled.notify_all();
    return end - first;
}

void CRecordWriter::Report(const std::filesystem::path& file, const std::string& problem)
{
    if (!m_reported.insert(file).second)
        return;
    std::fprintf(stderr, "fennik5: the record of updates cannot be written (%s); the update goes on\n",
                 problem.c_str());
}
