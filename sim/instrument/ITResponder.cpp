/*
 * Plays the instrument's end of the IT protocol, through which a host erases flash and transfers
 * blocks of data. Each handler reports the message through Arrived, and a request goes no further
 * if that returns false. The work itself is done by the owner's memory object, which carries the
 * state of a transfer from begin through data to end; the handlers pass its result back in the
 * acknowledgement. Settings can force a failure at chosen steps, and the memory is then told as
 * well where its transfer state depends on it.
 */
#include "sim/instrument/ITResponder.h"

#include <algorithm>

#include "sim/instrument/Instrument.h"
#include "sim/instrument/MessageText.h"

namespace Sim {

using namespace Talq::Protocol::IT;

namespace {

// Describes a request's range for the log, with the address in hexadecimal and the other numbers
// in decimal.
std::string RangeText(int memory, std::uint16_t region, std::uint32_t address, std::uint32_t length)
{
    return "memory " + std::to_string(memory) + ", region " + std::to_string(region) + ", address " +
           HexText(address) + ", length " + std::to_string(length);
}

}  // namespace

// The log text is made from the result, so the caller has to set that first.
void CITResponder::Ack(CAckBase& ack, const char* name)
{
    m_owner.Reply(ack, name, ResultText(ack.result));
}

void CITResponder::OnQryInfo(const CQryInfo&)
{
    if (!m_owner.Arrived("CQryInfo", ""))
        return;
    const InstrumentSettings& s = m_owner.Settings();
    CRpyInfo reply(this);
    // Table 0 describes the flash and table 1 the RAM, each with a single region.
    CRpyInfo::Region& flash = reply.tables[0].regions[0];
    reply.tables[0].count = 1;
    flash.address = s.flashAddress;
    // Count times size gives the extent: 16 sectors of 65536 bytes cover 1048576 bytes.
    flash.sectorCount = s.flashSectors;
    flash.sectorSize = s.sectorSize;
    CRpyInfo::Region& ram = reply.tables[1].regions[0];
    reply.tables[1].count = 1;
    ram.address = s.ramAddress;
    // RAM is shown as one sector as large as the whole memory, so that both tables have the same
    // form.
    ram.sectorCount = 1;
    ram.sectorSize = s.ramSize;
    m_owner.Reply(reply, "CRpyInfo",
                  "flash " + HexText(s.flashAddress) + ", " + std::to_string(s.flashSectors) + " x " +
                      std::to_string(s.sectorSize) + "; RAM " + HexText(s.ramAddress) + ", " +
                      std::to_string(s.ramSize));
}

void CITResponder::OnReqErase(const CReqErase& msg)
{
    if (!m_owner.Arrived("CReqErase", "memory " + std::to_string(msg.memory) + ", region " +
                                          std::to_string(msg.region) + ", sector " + std::to_string(msg.sector)))
        return;
    const InstrumentSettings& s = m_owner.Settings();
    CAckErase ack(this);
    // Only the flash sector of that number fails; the same number in another memory is erased as
    // usual. A forced failure leaves the memory untouched, goes unrecorded and asks for no delay.
    if (s.failEraseSector && *s.failEraseSector == msg.sector && msg.memory == CInstrumentMemory::kFlash) {
        ack.result = kITRefused;
    } else {
        ack.result = m_owner.m_memory.Erase(msg.memory, msg.region, msg.sector);
        if (ack.result == kITOk) {
            auto& erased = m_owner.m_record.erasedSectors;
            // The record lists each sector number once, in the order of first erasure. It keeps
            // neither memory nor region, so the same number erased in another region adds nothing.
            if (std::find(erased.begin(), erased.end(), msg.sector) == erased.end())
                erased.push_back(msg.sector);
            // Erasing takes time; the answer comes when it is done.
            m_owner.RequestDelay(s.eraseDelayMs);
        }
    }
    Ack(ack, "CAckErase");
}

void CITResponder::OnReqXfrBegin(const CReqXfrBegin& msg)
{
    if (!m_owner.Arrived("CReqXfrBegin", RangeText(msg.memory, msg.region, msg.address, msg.length)))
        return;
    CAckXfrBegin ack(this);
    if (m_owner.Settings().refuseXfrBegin) {
        m_owner.m_memory.Abort();  // no transfer runs after a refused begin
        ack.result = kITRefused;
    } else {
        // The memory judges the range, and its verdict is passed on unchanged.
        ack.result = m_owner.m_memory.Begin(msg.memory, msg.region, msg.address, msg.length);
    }
    Ack(ack, "CAckXfrBegin");
}

void CITResponder::OnReqXfrData(const CReqXfrData& msg)
{
    if (!m_owner.Arrived("CReqXfrData", "length " + std::to_string(msg.length)))
        return;
    const InstrumentSettings& s = m_owner.Settings();
    CInstrumentMemory& memory = m_owner.m_memory;
    CAckXfrData ack(this);
    // The setting is compared with the number of the block about to arrive, so this has to come
    // before Data takes the block.
    if (s.failDataBlock && *s.failDataBlock == memory.NextBlock()) {
        // The memory has to hear of the refusal although it never sees the block's data, since it
        // keeps the state of the transfer.
        memory.RefuseBlock();
        ack.result = kITRefused;
    } else {
        ack.result = memory.Data(msg.data, msg.length);
    }
    Ack(ack, "CAckXfrData");
}

void CITResponder::OnReqXfrEnd(const CReqXfrEnd& msg)
{
    if (!m_owner.Arrived("CReqXfrEnd", "checksum " + std::to_string(msg.checksum)))
        return;
    CAckXfrEnd ack(this);
    // The end is carried out before the setting is looked at: the memory has finished the transfer
    // by its own rules even if the host is then told of a bad checksum.
    ack.result = m_owner.m_memory.End(msg.checksum);
    // Only a success is turned into a bad checksum; a real failure keeps its own code.
    if (m_owner.Settings().wrongEndChecksum && ack.result == kITOk)
        ack.result = kITBadChecksum;
    Ack(ack, "CAckXfrEnd");
}

void CITResponder::OnReqReset(const CReqReset&)
{
    if (!m_owner.Arrived("CReqReset", ""))
        return;
    // Drops a transfer under way, so that data sent after the reset does not continue it. The
    // reset is acknowledged as successful whether or not one was running.
    m_owner.m_memory.Abort();
    CAckReset ack(this, kITOk);
    Ack(ack, "CAckReset");
}

void CITResponder::OnReqIdentify(const CReqIdentify&)
{
    if (!m_owner.Arrived("CReqIdentify", ""))
        return;
    // Acknowledged only; nothing in the instrument changes.
    CAckIdentify ack(this, kITOk);
    Ack(ack, "CAckIdentify");
}

// Requests this instrument does not serve: a failing answer of their shape.
void CITResponder::OnReqUpdRefChecksum(const CReqUpdRefChecksum&)
{
    if (!m_owner.Arrived("CReqUpdRefChecksum", ""))
        return;
    // Refused whatever the request holds, and the memory is not consulted.
    CAckUpdRefChecksum ack(this, kITRefused);
    Ack(ack, "CAckUpdRefChecksum");
}

void CITResponder::OnReqChecksum(const CReqChecksum& msg)
{
    if (!m_owner.Arrived("CReqChecksum", RangeText(msg.memory, msg.region, msg.address, msg.length)))
        return;
    CRpyChecksum reply(this);
    // The range is logged on arrival but not checked: even a valid one is refused, and no checksum
    // is worked out.
    reply.result = kITRefused;
    m_owner.Reply(reply, "CRpyChecksum", ResultText(reply.result));
}

void CITResponder::OnReqMemWrite(const CReqMemWrite& msg)
{
    if (!m_owner.Arrived("CReqMemWrite", RangeText(msg.memory, msg.region, msg.address, msg.length)))
        return;
    CAckMemWrite reply(this);
    // Nothing is written: data reaches the memory only through a transfer.
    reply.result = kITRefused;
    m_owner.Reply(reply, "CAckMemWrite", ResultText(reply.result));
}

void CITResponder::OnReqMemDump(const CReqMemDump& msg)
{
    if (!m_owner.Arrived("CReqMemDump", RangeText(msg.memory, msg.region, msg.address, msg.length)))
        return;
    CAckMemDump reply(this);
    // The refusal is the whole answer; no memory contents follow it.
    reply.result = kITRefused;
    m_owner.Reply(reply, "CAckMemDump", ResultText(reply.result));
}

// Answers arriving from the host are only reported to the owner. They change no transfer, and the
// result of Arrived is dropped because nothing would follow it.
void CITResponder::OnAckIdentify(const CAckIdentify&) { m_owner.Arrived("CAckIdentify", ""); }
void CITResponder::OnAckUpdRefChecksum(const CAckUpdRefChecksum&) { m_owner.Arrived("CAckUpdRefChecksum", ""); }
void CITResponder::OnRpyChecksum(const CRpyChecksum&) { m_owner.Arrived("CRpyChecksum", ""); }
void CITResponder::OnAckMemWrite(const CAckMemWrite&) { m_owner.Arrived("CAckMemWrite", ""); }
void CITResponder::OnAckMemDump(const CAckMemDump&) { m_owner.Arrived("CAckMemDump", ""); }
void CITResponder::OnAckReset(const CAckReset&) { m_owner.Arrived("CAckReset", ""); }
void CITResponder::OnAckErase(const CAckErase&) { m_owner.Arrived("CAckErase", ""); }
void CITResponder::OnAckXfrEnd(const CAckXfrEnd&) { m_owner.Arrived("CAckXfrEnd", ""); }
void CITResponder::OnAckXfrData(const CAckXfrData&) { m_owner.Arrived("CAckXfrData", ""); }
void CITResponder::OnAckXfrBegin(const CAckXfrBegin&) { m_owner.Arrived("CAckXfrBegin", ""); }
void CITResponder::OnRpyInfo(const CRpyInfo&) { m_owner.Arrived("CRpyInfo", ""); }

}  // namespace Sim
