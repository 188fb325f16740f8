#pragma once

// Writes the lines of every record file of the process, on a thread of its
// own, so that the threads that run engines never wait for a file's lock,
// a disk or a sync. One writer per process, shared by the records that use
// it (a bench keeps one per instrument): its thread costs the same for one
// instrument as for sixty, and the process's own records never compete for
// the file's lock. Lines go out in the order they were queued, whole; those
// queued meanwhile for one file go in under one lock and, when one of them
// must be durable, one sync. A file that cannot be written within its lock
// wait loses those lines and says so once on standard error, until a line
// gets through again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orbo/platform/PrivateFile.h"

// One record file as the writer sees it, shared by its record and the lines
// it has queued.
struct RecordTarget {
    std::filesystem::path file;
    Orbo::Platform::LogRotation rotation;
    std::chrono::milliseconds lockWait{0};
    // Under the writer's lock.
    std::uint64_t queued = 0;
    std::uint64_t done = 0;
    bool lost = false;
};

class CRecordWriter {
public:
    // The process's writer: made for the first record, gone after the last.
    static std::shared_ptr<CRecordWriter> Shared();

    CRecordWriter();
    // Writes what is still queued (each file waits at most its lock wait),
    // then ends the thread.
    ~CRecordWriter();
    CRecordWriter(const CRecordWriter&) = delete;
    CRecordWriter& operator=(const CRecordWriter&) = delete;

    // Returns at once; the line goes in later, after those queued before.
    void Queue(const std::shared_ptr<RecordTarget>& target, std::string line, bool durable);
    // Waits at most limit until every line that target queued before has
    // been written or lost; true when none was lost since the last Settle.
    bool Settle(RecordTarget& target, std::chrono::milliseconds limit);

private:
    struct Pending {
        std::shared_ptr<RecordTarget> target;
        std::string line;
        bool durable = false;
    };

    void Run();
    // Writes the lines for one file, from the front of batch; returns how
    // many it took.
    std::size_t WriteOneFile(const std::vector<Pending>& batch, std::size_t first);
    void Report(const std::filesystem::path& file, const std::string& problem);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_settled;
    std::deque<Pending> m_queue;
    bool m_stopping = false;
    // Writer thread only: the files whose failure has been told.
    std::set<std::filesystem::path> m_reported;
    std::thread m_thread;  // last: starts once the others exist
};
