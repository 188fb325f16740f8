#include "orbo/usb/Identifications.h"

#include <algorithm>
#include <cstdint>

#include "orbo/usb/DeviceQuery.h"

namespace Orbo::USB {

namespace {

using Jobs = std::vector<std::unique_ptr<CIdentifications::Job>>;

Jobs::iterator FindId(Jobs& jobs, uint64_t id)
{
    return std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j->id == id; });
}

}  // namespace

CIdentifications::CIdentifications(Driver::IUsbDriver& driver, std::function<void(uint64_t)> done)
    : m_driver(driver), m_done(std::move(done))
{
}

CIdentifications::~CIdentifications()
{
    EndAll();
}

void CIdentifications::Start(const std::string& path, int interfaceClass, int slot, int scanMode)
{
    auto job = std::make_unique<Job>();
    job->id = m_nextId++;
    job->path = path;
    job->interfaceClass = interfaceClass;
    job->slot = slot;
    job->scanMode = scanMode;
    job->record = CUSBDeviceInfo(static_cast<uint8_t>(slot < 0 ? 255 : slot));
    Job& started = *job;
    m_jobs.push_back(std::move(job));
    started.worker = std::thread(&CIdentifications::Run, this, std::ref(started));
}

// Worker thread. A device that failed a request is asked once more before
// it is left silent: on a busy bus (a row of instruments restarting at
// once) a reply may miss its time once, and a silent instrument would
// never be seen coming back from its restart. After resuming, the scans
// themselves ask again.
void CIdentifications::Run(Job& job)
{
    for (int attempt = 1;; ++attempt) {
        job.result = QueryDeviceCapabilities(m_driver, job.path, job.interfaceClass, job.record,
                                             job.lastError, job.cancelled);
        if (job.result != 3 || job.scanMode != 0 || attempt == kAttempts || job.cancelled.load())
            break;
    }
    m_done(job.id);
}

std::unique_ptr<CIdentifications::Job> CIdentifications::Finish(uint64_t id)
{
    for (Jobs* jobs : {&m_jobs, &m_abandoned}) {
        const auto it = FindId(*jobs, id);
        if (it == jobs->end())
            continue;
        std::unique_ptr<Job> job = std::move(*it);
        jobs->erase(it);
        if (job->worker.joinable())
            job->worker.join();  // it has called done: ends at once
        if (jobs == &m_abandoned)
            return nullptr;
        return job;
    }
    return nullptr;
}

uint64_t CIdentifications::OldestAwaited() const
{
    uint64_t oldest = UINT64_MAX;
    for (const auto& job : m_jobs)
        oldest = std::min(oldest, job->id);
    return oldest;
}

bool CIdentifications::Abandon(const std::string& path, int& slot)
{
    const auto it = std::find_if(m_jobs.begin(), m_jobs.end(),
                                 [&](const auto& j) { return j->path == path; });
    if (it == m_jobs.end())
        return false;
    (*it)->cancelled.store(true);
    slot = (*it)->slot;
    m_abandoned.push_back(std::move(*it));
    m_jobs.erase(it);
    return true;
}

void CIdentifications::EndAll()
{
    for (auto& job : m_jobs)
        job->cancelled.store(true);
    for (Jobs* jobs : {&m_jobs, &m_abandoned}) {
        for (auto& job : *jobs)
            if (job->worker.joinable())
                job->worker.join();
        jobs->clear();
    }
}

}  // namespace Orbo::USB
