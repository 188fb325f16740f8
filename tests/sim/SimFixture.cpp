/*
 * Plays the host that talks to a virtual instrument over a private bus folder. Start has to come
 * first, then Connect, which keeps one read pending; Send and NextRead move single frames, and Ask
 * joins them and delivers the reply to the recorders. Erase and Transfer are built on Ask and read
 * each outcome from the last acknowledgement recorded. The handle, queue and read buffer are
 * shared by all of this, so one exchange must finish before the next begins.
 */
#include "SimFixture.h"

#include <thread>

#include "orbo/usb/driver/DriverTypes.h"
#include "talq/protocol/it/QryInfo.h"
#include "update/ByteSum16.h"

namespace SimTest {

using namespace Orbo::USB::Driver;
namespace IT = Talq::Protocol::IT;

void CSimTest::TearDown()
{
    Disconnect();
    m_instrument.reset();
}

Sim::CVirtualInstrument& CSimTest::Start(InstrumentSettings settings)
{
    m_instrument = std::make_unique<Sim::CVirtualInstrument>(m_bus.Path(), std::move(settings));
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(m_instrument->Plug(), 0);
    return *m_instrument;
}

InstrumentSettings CSimTest::SmallUpdateMode()
{
    InstrumentSettings s;
    s.startMode = Mode::UpdateMode;
    s.flashSectors = 8;
    s.sectorSize = 4096;
    s.ramSize = 8192;
    return s;
}

void CSimTest::Connect()
{
    ASSERT_TRUE(m_instrument && m_instrument->IsPlugged());
    ASSERT_EQ(m_driver.Open(m_instrument->Path(), Access::Data, m_handle), 0);
    // The queue is attached before the first read starts, so that its completion arrives where
    // NextRead waits.
    ASSERT_EQ(m_driver.Associate(m_handle, m_queue, 1), 0);
    ASSERT_EQ(m_driver.StartRead(m_handle, m_readBuffer.data(), m_readBuffer.size()), 0);
}

void CSimTest::Disconnect()
{
    if (m_handle != InvalidHandle)
        m_driver.Close(m_handle);
    m_handle = InvalidHandle;
    Completion stale;
    // Drops what the closed connection left behind, so the next one starts with an empty queue.
    // Calling this without a connection does no harm.
    while (m_queue.WaitFor(stale, 0ms)) {
    }
}

std::uint32_t CSimTest::Vendor(std::uint8_t request, std::uint8_t requestType, std::uint16_t length)
{
    const std::uint8_t setup[8] = {requestType, request, 0, 0, 0, 0, static_cast<std::uint8_t>(length),
                                   static_cast<std::uint8_t>(length >> 8)};
    std::uint8_t answer[256] = {};
    std::size_t returned = 0;
    EXPECT_EQ(m_driver.Ioctl(m_handle, ControlCode::ControlTransfer, setup, sizeof setup, answer, length, returned), 0)
        << "vendor request " << int(request);
    EXPECT_EQ(returned, length) << "vendor request " << int(request);
    std::uint32_t value = 0;
    // Goes from the last byte to the first: 78 00 becomes 0x0078, or 120.
    for (std::size_t i = returned; i-- > 0;)
        value = value << 8 | answer[i];
    return value;
}

void CSimTest::Send(const Bytes& frame)
{
    ASSERT_EQ(m_driver.StartWrite(m_handle, frame.data(), frame.size()), 0);
    // One write at a time; its completion in the queue is passed over.
    std::size_t bytes = 0;
    // Waiting here also lets callers pass a temporary frame, as it lives until the write is over.
    ASSERT_EQ(m_driver.GetResult(m_handle, Operation::Write, 5s, bytes), 0);
}

Read CSimTest::NextRead()
{
    Completion done;
    while (m_queue.WaitFor(done, 5s)) {
        if (done.handle != m_handle || done.operation != Operation::Read)
            continue;
        // The frame is copied out before the next read reuses the buffer.
        Read read{done.error, Bytes(m_readBuffer.begin(), m_readBuffer.begin() + done.bytes)};
        // A lost connection refuses the next read; anything else takes it.
        m_driver.StartRead(m_handle, m_readBuffer.data(), m_readBuffer.size());
        return read;
    }
    ADD_FAILURE() << "no read completed";
    return {ETIMEDOUT, {}};
}

bool CSimTest::Ask(Talq::Port::CMsgBase& msg)
{
    Send(TalqTest::WriteFrame(msg));
    const Read read = NextRead();
    return read.error == 0 && m_port.Deliver(read.frame) == 0;
}

std::uint32_t CSimTest::LastAckResult() const
{
    if (m_it.handled.empty())
        return 0xFFFFFFFF;
    const Bytes body = TalqTest::BodyOf(m_it.handled.back().frame);
    // The result is two bytes, high byte first. 0xFFFFFFFF lies outside that range and marks a
    // missing or odd acknowledgement.
    return body.size() == 2 ? std::uint32_t(body[0]) << 8 | body[1] : 0xFFFFFFFF;
}

void CSimTest::Reconnect(const std::string& oldPath)
{
    Disconnect();
    ASSERT_TRUE(WaitFor([&] { return m_instrument->IsPlugged() && m_instrument->Path() != oldPath; }))
        << "the instrument did not come back";
    Connect();
}

std::uint32_t CSimTest::Erase(std::uint32_t first, std::uint32_t count)
{
    // Stops at the first sector that fails; 0xFFFF stands for no usable reply.
    for (std::uint32_t sector = first; sector < first + count; ++sector) {
        IT::CReqErase erase(&m_it);
        erase.sector = sector;
        if (!Ask(erase))
            return 0xFFFF;
        if (const std::uint32_t result = LastAckResult())
            return result;
    }
    return 0;
}

std::uint32_t CSimTest::Transfer(int memory, std::uint32_t address, const Bytes& data,
                                 std::optional<std::uint16_t> checksum, std::size_t block)
{
    IT::CReqXfrBegin begin(&m_it);
    begin.memory = memory;
    begin.address = address;
    begin.length = static_cast<std::uint32_t>(data.size());
    if (!Ask(begin))
        return 0xFFFF;
    if (const std::uint32_t result = LastAckResult())
        return result;
    // Block must not be 0, or the loop would never advance. With the default of 49130, 100000
    // bytes go as 49130, 49130 and 1740.
    for (std::size_t at = 0; at < data.size(); at += block) {
        IT::CReqXfrData blockMsg(&m_it);
        blockMsg.length = static_cast<std::uint32_t>(std::min(block, data.size() - at));
        blockMsg.data = data.data() + at;
        if (!Ask(blockMsg))
            return 0xFFFF;
        if (const std::uint32_t result = LastAckResult())
            return result;
    }
    IT::CReqXfrEnd end(&m_it);
    // A caller can pass a checksum of its own, even a wrong one, to see how the end of a transfer
    // is judged.
    end.checksum = checksum.value_or(ByteSum16(data.data(), static_cast<std::uint32_t>(data.size()), 0));
    if (!Ask(end))
        return 0xFFFF;
    return LastAckResult();
}

}  // namespace SimTest
