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
//
// It lives until the process exits, so that a record that goes mid-run (a
// bench releases each instrument's) never waits on the engines' thread:
// the lines it leaves queued are written meanwhile. At exit, every line
// still queued is written before the thread ends (each file's wait for its
// lock is bounded, so the exit is too).

#include <atomic>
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
    // The process's writer, made at the first call; any thread.
    static CRecordWriter& Process();

    CRecordWriter();
    // Writes what is still queued, then ends the thread.
    ~CRecordWriter();
    CRecordWriter(const CRecordWriter&) = delete;
    CRecordWriter& operator=(const CRecordWriter&) = delete;

    // Returns at once, from any thread; the line goes in later, after those
    // queued before.
    void Queue(const std::shared_ptr<RecordTarget>& target, std::string line, bool durable);
    // Blocks, at most limit, until every line that target queued before has
    // been written or lost; true when none was lost since the last Settle.
    // Any thread but the engines' (the record's end, a test).
    bool Settle(RecordTarget& target, std::chrono::milliseconds limit);
    // Blocks, at most limit, until every line queued so far in the process
    // is written or lost; at once when no record was ever written. For a
    // process about to end without its exit handlers (by a signal).
    static void SettleProcess(std::chrono::milliseconds limit);

private:
    struct Pending {
        std::shared_ptr<RecordTarget> target;
        std::string line;
        bool durable = false;
    };

    // The writer's thread: takes what is queued, writes it, until the
    // writer goes and nothing is left.
    void Run();
    // On the writer's thread: writes the lines of batch from first on that
    // go to the same file, in one append; returns how many it took.
    std::size_t WriteOneFile(const std::vector<Pending>& batch, std::size_t first);
    // On the writer's thread: the first failure of a run of them, told.
    void Report(const std::filesystem::path& file, const std::string& problem);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_settled;
    std::deque<Pending> m_queue;
    std::uint64_t m_queuedLines = 0;
    std::uint64_t m_doneLines = 0;
    bool m_stopping = false;
    // Writer thread only: the files whose failure has been told.
    std::set<std::filesystem::path> m_reported;
    std::thread m_thread;  // last: starts once the others exist
};
