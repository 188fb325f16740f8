#include "orbo/usb/DeviceSlot.h"

namespace Orbo::USB {

DeviceSlot::DeviceSlot(uint8_t slotIndex)
    : index(slotIndex), readBuffer(new uint8_t[kIOBufferSize]),
      writeBuffer(new uint8_t[kIOBufferSize])
{
}

DeviceSlot::~DeviceSlot() = default;

void DeviceSlot::Free()
{
    path.clear();
    info.reset();
    eventCapable = false;
    callback.store(nullptr);
    ClearIOState();
}

void DeviceSlot::ClearIOState()
{
    handle.store(Driver::InvalidHandle);
    open.store(false);
    firstRead.store(false);
    readPending.store(false);
    EndWrite();
    closing.store(false);
    writeTag.store(0);
    writeId.store(-1);
}

void DeviceSlot::EndWrite()
{
    {
        std::lock_guard<std::mutex> lock(m_writeLock);
        writePending.store(false);
    }
    m_writeEnded.notify_all();
}

bool DeviceSlot::WaitWriteEnded(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_writeLock);
    return m_writeEnded.wait_for(lock, limit, [this] { return !writePending.load(); });
}

}  // namespace Orbo::USB
