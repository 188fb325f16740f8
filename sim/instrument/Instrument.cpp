/*
 * Runs the virtual instrument: takes frames from the host, lets the protocol responders act on
 * them and carries the results out through the link. Receive dispatches a frame under m_lock; the
 * responders use Arrived and Reply, which only fill m_outcome and m_sendBuffer. Once the lock is
 * released, Carry does the waiting, sending, unplugging or rebooting that was noted. Boot picks
 * the mode and with it the protocols on offer. Log lines are queued under m_lock and reach the
 * handler through FlushLog after it is released.
 */
#include "sim/instrument/Instrument.h"

#include <cerrno>

#include "sim/instrument/MessageText.h"
#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "update/BinFile.h"
#include "update/CabFile.h"

namespace Sim {

namespace {

// Room for the largest answer (an IT memory table of version 3 or more);
// the updater's own frames are the large ones.
constexpr std::size_t kSendBufferSize = 4096;

const char* ModeText(Mode mode)
{
    return mode == Mode::UpdateMode ? "update mode" : "operating system";
}

const char* ProtocolText(std::uint32_t protocolId)
{
    switch (protocolId) {
    case 2: return "IT";
    case 6: return "UI";
    case 7: return "Ctrl";
    default: return "?";
    }
}

// The container with its first image made to report version and build:
// both lie outside the header checksum, so the image stays valid. Content
// that is not a container is taken as it is.
std::vector<std::uint8_t> StampFirstImage(std::span<const std::uint8_t> content, std::uint16_t version,
                                          std::uint16_t build)
{
    std::vector<std::uint8_t> bytes(content.begin(), content.end());
    const CCabFile cab(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // An image shorter than its header is left alone, since the bytes written below might lie
    // outside it.
    if (cab.IsValid() && cab.HasImage(0) && cab.GetImageLength(0) >= CBinFile::kHeaderSize) {
        std::uint8_t* header = bytes.data() + cab.GetImageOffset(0);
        // Both numbers are stored high byte first: version 0x0102 becomes 01 02 at offsets 0 and
        // 1. Offsets 2 and 3 are not touched.
        header[0] = static_cast<std::uint8_t>(version >> 8);
        header[1] = static_cast<std::uint8_t>(version);
        header[4] = static_cast<std::uint8_t>(build >> 8);
        header[5] = static_cast<std::uint8_t>(build);
    }
    return bytes;
}

}  // namespace

// Members are initialized in the order the header declares them, not the order written here.
// m_settings must stay declared ahead of m_memory, m_port and m_it, which read it. An IT version
// of 0 stands in when none is set; Boot then does not register m_it.
CInstrument::CInstrument(InstrumentSettings settings, std::span<const std::uint8_t> flashContent,
                         IInstrumentLink& link)
    : m_settings(std::move(settings)), m_link(link),
      m_memory(m_settings, StampFirstImage(flashContent, m_settings.flashOsVersion, m_settings.flashOsBuild)),
      m_sendBuffer(kSendBufferSize), m_port(*this, m_settings.maxMessageSize), m_ctrl(*this, &m_port),
      m_it(*this, &m_port, static_cast<std::uint32_t>(m_settings.itVersion.value_or(0))), m_ui(*this, &m_port)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Boot(m_settings.startMode, false);
}

CInstrument::~CInstrument() = default;

void CInstrument::SetLogHandler(LogHandler handler)
{
    std::lock_guard<std::mutex> lock(m_logLock);
    m_logHandler = std::move(handler);
}

// --- Plugging ---

int CInstrument::Plug()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_plugged)
            return EALREADY;
        // Clearing m_rebooting takes over from a reboot still in its delay: when that wait ends,
        // Reboot finds the flag gone and leaves the instrument as it is.
        m_cablePulled = false;
        m_rebooting = false;
    }
    return Connect();
}

// m_plugged stays set, so a Plug after a hang-up returns EALREADY.
void CInstrument::HangUp()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Log("connection hung up");
    }
    m_link.HangUp();
    FlushLog();
}

// Leaves the same state as Unplug, but ends the link with Die instead of Disconnect. An unplug is
// counted only when the instrument was plugged, so a second call does not count twice.
void CInstrument::Die()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_cablePulled = true;
        m_rebooting = false;
        if (m_plugged) {
            m_plugged = false;
            ++m_record.unplugs;
        }
        Log("process died: its socket stays on the bus");
    }
    m_link.Die();
    FlushLog();
}

void CInstrument::Unplug()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set even when m_plugged is already false: during a reboot delay the instrument is off
        // the bus, and this flag keeps Reboot from bringing it back.
        m_cablePulled = true;
        m_rebooting = false;
        if (m_plugged) {
            m_plugged = false;
            ++m_record.unplugs;
            Log("unplugged");
        }
    }
    m_link.Disconnect();
    FlushLog();
}

bool CInstrument::IsPlugged() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_plugged;
}

int CInstrument::Connect()
{
    // Identify takes m_lock itself, and the mutex is not recursive, so Connect must be called with
    // the lock free. m_plugged is set only after the link reports 0.
    const int error = m_link.Connect(Identify());
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (error == 0) {
            m_plugged = true;
            m_record.plugs.push_back(m_mode);
            const ComponentVersion running = Running();
            Log(std::string("plugged in, ") + ModeText(m_mode) + " " + VersionText(running.version, running.build));
        } else {
            Log("cannot plug in: " + std::to_string(error));
        }
    }
    FlushLog();
    return error;
}

// Goes off the bus, waits the delay and boots the target before connecting again, so the host sees
// the new mode's identification. The lock is released around the wait, which lets Plug or Unplug
// step in; the flags are therefore checked again afterwards. If the wait fails, the instrument
// stays off the bus.
void CInstrument::Reboot(Mode target)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_plugged)
            return;
        m_plugged = false;
        m_rebooting = true;
        ++m_record.unplugs;
        Log(std::string("rebooting into ") + ModeText(target));
    }
    m_link.Disconnect();
    FlushLog();
    if (!m_link.Wait(m_settings.rebootDelayMs))
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Pulled or plugged by hand meanwhile: that wins.
        if (!m_rebooting || m_cablePulled)
            return;
        m_rebooting = false;
        Boot(target, true);
    }
    Connect();
}

void CInstrument::Boot(Mode target, bool afterReboot)
{
    m_memory.Boot();
    // Erased sectors are tracked per boot; the rest of the record carries on across reboots.
    m_record.erasedSectors.clear();
    // Update mode is assumed first and replaced only when the flash passes, so a failed test needs
    // no further change of mode.
    m_mode = Mode::UpdateMode;
    ComponentVersion os;
    if (target == Mode::OperatingSystem) {
        if (FlashOs(os)) {
            m_mode = Mode::OperatingSystem;
            // The configured osAfterUpdate overrides the version and build found in flash, but
            // only on a reboot. The first boot from the constructor reports what the flash holds.
            m_runningOs = afterReboot && m_settings.osAfterUpdate ? *m_settings.osAfterUpdate : os;
        } else {
            // An interrupted update never leaves it dead.
            Log("no operating system in flash passes its tests: update mode");
        }
    }
    m_port.RegisterProtocol(&m_ctrl);
    if (m_settings.uiVersion)
        m_port.RegisterProtocol(&m_ui);
    // IT is the one protocol tied to the mode. It has to be withdrawn explicitly, because an
    // earlier boot into update mode may have registered it on the same port.
    if (m_mode == Mode::UpdateMode && m_settings.itVersion)
        m_port.RegisterProtocol(&m_it);
    else
        m_port.UnregisterProtocol(&m_it);
}

// Checks the container first, then its first image, since the image's offset and length come from
// the container. os is written only on success.
bool CInstrument::FlashOs(ComponentVersion& os) const
{
    const std::vector<std::uint8_t>& flash = m_memory.Flash();
    // The readers stay inside the bytes they are given, whatever the flash
    // holds.
    const CCabFile cab(flash.data(), static_cast<std::uint32_t>(flash.size()));
    if (!cab.IsValid() || !cab.HasImage(0))
        return false;
    const CBinFile image(flash.data() + cab.GetImageOffset(0), cab.GetImageLength(0));
    if (!image.IsValid())
        return false;
    os = {image.GetVersion(), image.GetBuild()};
    return true;
}

ComponentVersion CInstrument::Running() const
{
    // m_runningOs is taken at boot, so erasing or rewriting the flash does not change what the
    // running system reports until the next boot.
    return m_mode == Mode::OperatingSystem ? m_runningOs : m_settings.update;
}

// --- Identification ---

namespace {

// Compares against a USB setup packet: byte 0 is the request type, byte 1 the request, and for a
// descriptor request byte 3 is the descriptor type and byte 2 its index. Reading string 3 thus
// starts 80 06 03 03. The language, index and length fields are ignored.
bool Matches(const ControlRef& ref, const std::uint8_t* setup)
{
    constexpr std::uint8_t kGetDescriptor = 6;
    switch (ref.kind) {
    case ControlRef::Kind::Descriptor:
        return setup[0] == 0x80 && setup[1] == kGetDescriptor && setup[3] == 1;
    case ControlRef::Kind::String:
        return setup[0] == 0x80 && setup[1] == kGetDescriptor && setup[3] == 3 && setup[2] == ref.number;
    case ControlRef::Kind::Vendor:
        // The mask keeps only the type bits, so vendor requests to the device (0xC0) and to the
        // interface (0xC1) both match by number.
        return (setup[0] & 0x60) == 0x40 && setup[1] == ref.number;
    }
    return false;
}

// Reads exactly 8 bytes and writes them as spaced hex, such as "80 06 00 01 00 00 12 00" for an
// 18-byte device descriptor request.
std::string SetupText(const std::uint8_t* setup)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 8; ++i) {
        text += i == 0 ? "" : " ";
        text += digits[setup[i] >> 4];
        text += digits[setup[i] & 15];
    }
    return text;
}

}  // namespace

bool CInstrument::AnswerControl(const std::uint8_t* setup)
{
    // The settings are constant after construction and are read without the lock; it is taken here
    // only for the log queue.
    if (m_settings.stallControl) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            Log("control request " + SetupText(setup) + " stalled: no answer");
        }
        FlushLog();
        return false;
    }
    return m_settings.controlDelayMs <= 0 || m_link.Wait(m_settings.controlDelayMs);
}

void CInstrument::ControlAnswered(const std::uint8_t* setup)
{
    const std::optional<LeaveOnControl>& leave = m_settings.leaveOn;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // m_leftOnControl makes this happen once. Without it, the host's identification after the
        // instrument comes back would make it leave again.
        if (!leave || m_leftOnControl || !m_plugged || m_mode != leave->mode || !Matches(leave->at, setup))
            return;
        m_leftOnControl = true;
        Log("answered control request " + SetupText(setup) + ", then leaves");
    }
    // A death is final here: backAfterMs applies only to the unplugging below.
    if (leave->way == LeaveWay::Die) {
        Die();
        return;
    }
    Unplug();
    // Back unless shut down, or plugged by hand meanwhile.
    if (leave->backAfterMs && m_link.Wait(*leave->backAfterMs) && !IsPlugged())
        Plug();
}

// --- Frames ---

void CInstrument::Receive(const std::uint8_t* frame, std::size_t size)
{
    Outcome outcome;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Faults and replies belong to a single frame; left standing, the last frame's outcome
        // would be carried out again.
        m_outcome = Outcome{};
        // Arrived sets this. If it is still false after a successful receive, no responder took
        // the message and the frame counts as ignored.
        m_dispatched = false;
        // The stream counts bits in 32 bits. 0x1FFFFFFF bytes give 0xFFFFFFF8 bits, and one byte
        // more would wrap to 0. Oversized and empty frames both end as 0 here and are recorded as
        // bad without reaching the port.
        const std::uint32_t bits = size > 0x1FFFFFFF ? 0 : static_cast<std::uint32_t>(size * 8);
        Talq::CBitStreamI stream(frame, bits);
        const int code = bits == 0 ? Talq::Port::kBufferSizeError : m_port.Receive(stream);
        if (code != 0) {
            ++m_record.badFrames;
            Log("<- bad frame of " + std::to_string(size) + " bytes (" +
                Talq::Port::CPortBase::GetLayerErrorText(code).ToStdString() + "): no reply");
        } else if (!m_dispatched) {
            ++m_record.ignoredFrames;
            const Talq::Port::MsgHeader& h = m_port.Current();
            Log("<- " + std::string(ProtocolText(h.protocolId)) + " frame ignored (protocol " +
                std::to_string(h.protocolId) + ", version " + std::to_string(h.version) + ", message " +
                std::to_string(h.msgId) + ", " + std::to_string(size) + " bytes): no reply");
        }
        // Carry works on this copy after the lock is released. It still reads m_sendBuffer
        // directly, which relies on frames being received one at a time.
        outcome = m_outcome;
    }
    FlushLog();
    Carry(outcome);
}

void CInstrument::Carry(const Outcome& outcome)
{
    // The interrupt pipe fails as the message arrives; the answer still
    // comes on the bulk pipe.
    if (outcome.interruptError)
        m_link.SendInterruptError(EIO);
    // A failed wait ends everything for this frame, including a reply already written and a
    // requested reboot.
    if (outcome.delayMs > 0 && !m_link.Wait(outcome.delayMs))
        return;
    // Before the reply, so that no frame the host sends on it is taken.
    if (outcome.refuseWrites)
        m_link.RefuseWrites();
    if (outcome.bulkInError) {
        m_link.SendBulkInError(EIO);
    } else if (outcome.frameSize > 0 && !outcome.dropReply) {
        m_link.SendFrame(m_sendBuffer.data(), outcome.frameSize);
        if (outcome.repeatReply)
            m_link.SendFrame(m_sendBuffer.data(), outcome.frameSize);
    }
    // Leaving comes after sending, so the host gets the reply to a request before the reboot it
    // caused. At most one way of leaving is taken, with the cable first.
    if (outcome.pullCable)
        Unplug();
    else if (outcome.hangUp)
        HangUp();
    else if (outcome.reboot)
        Reboot(outcome.rebootTarget);
}

bool CInstrument::Arrived(const char* name, std::string summary)
{
    m_dispatched = true;
    const Talq::Port::MsgHeader& h = m_port.Current();
    // Counted from 1 for each protocol and message id, and not reset by Boot. A fault set for
    // occurrence 2 therefore strikes the second such message, even if a reboot lies between the
    // two.
    const int occurrence = ++m_arrivals[{h.protocolId, h.msgId}];
    Log("<- " + std::string(ProtocolText(h.protocolId)) + " " + name + (summary.empty() ? "" : " ") + summary);
    // The summary is moved away here, so the log line that uses it has to come first.
    m_record.messages.push_back({true, h.protocolId, h.msgId, name, std::move(summary)});

    // An unset reference matches nothing. The message is recorded before any fault is looked up,
    // so one that pulls the cable still appears in the record.
    auto meant = [&](const std::optional<MessageRef>& ref) {
        return ref && ref->protocolId == h.protocolId && ref->msgId == h.msgId && ref->occurrence == occurrence;
    };
    if (meant(m_settings.unplugOn)) {
        Log("   cable pulled");
        m_outcome.pullCable = true;
        return false;
    }
    if (meant(m_settings.hangUpOn)) {
        m_outcome.hangUp = true;
        return false;
    }
    // These are settled before the responder answers, because Reply reads them while it writes and
    // logs the frame. Several can apply to the same message.
    m_outcome.refuseWrites = meant(m_settings.refuseWritesAfter);
    m_outcome.repeatReply = meant(m_settings.repeatReplyTo);
    if (m_outcome.refuseWrites)
        Log("   takes no more frames from the host");
    m_outcome.interruptError = meant(m_settings.interruptErrorOn);
    m_outcome.bulkInError = meant(m_settings.bulkInErrorOn);
    m_outcome.dropReply = meant(m_settings.dropReplyTo);
    m_outcome.corruptCrc = meant(m_settings.corruptCrcOf);
    if (m_outcome.interruptError)
        Log("   interrupt error (EIO)");
    if (m_outcome.bulkInError)
        Log("   bulk read error (EIO) instead of the reply");
    return true;
}

void CInstrument::Reply(Talq::Port::CMsgBase& msg, const char* name, std::string summary)
{
    Talq::CBitStreamO out(m_sendBuffer.data(), static_cast<std::uint32_t>(m_sendBuffer.size() * 8));
    // The two calls signal failure differently: Write returns 0, Send returns something other than
    // 0. The frame's size arrives through OnFrameOut and is needed by the corruption below.
    if (msg.Write(out) == 0 || msg.GetProtocol()->Send(out) != 0) {
        Log(std::string("   cannot write ") + name);
        return;
    }
    if (m_outcome.bulkInError)
        return;
    const std::uint32_t protocolId = msg.GetProtocol()->GetProtocolId();
    const std::uint8_t* id = m_sendBuffer.data() + 12;
    // The message id is read back from bytes 12 to 15 of the finished frame, high byte first: 00
    // 00 01 02 gives 258.
    const std::uint32_t msgId = std::uint32_t(id[0]) << 24 | std::uint32_t(id[1]) << 16 | std::uint32_t(id[2]) << 8 | id[3];
    if (m_outcome.dropReply) {
        Log(std::string("   ") + name + " dropped");
        return;
    }
    if (m_outcome.corruptCrc) {
        // Inverts the frame's last byte in the buffer Carry sends from, so a repeated reply
        // carries the same damage both times.
        m_sendBuffer[m_outcome.frameSize - 1] ^= 0xFF;
        summary += " (CRC corrupted)";
    }
    if (m_outcome.repeatReply)
        summary += " (sent twice)";
    Log("-> " + std::string(ProtocolText(protocolId)) + " " + name + (summary.empty() ? "" : " ") + summary);
    // A reply sent twice is still recorded once; dropped replies and those replaced by a read
    // error return earlier and are not recorded.
    m_record.messages.push_back({false, protocolId, msgId, name, std::move(summary)});
}

// Only notes the size while Reply is still under the lock; sending waits for Carry. A frame from
// another buffer counts as size 0, which Carry does not send.
void CInstrument::OnFrameOut(const std::uint8_t* frame, std::size_t size)
{
    // Frames are written into m_sendBuffer; nothing else sends.
    m_outcome.frameSize = frame == m_sendBuffer.data() ? size : 0;
}

// --- Reading back ---

Mode CInstrument::CurrentMode() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_mode;
}

Identity CInstrument::Identify() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return IdentifyLocked();
}

// Needs m_lock held. Fields not set here keep the defaults of Identity.
Identity CInstrument::IdentifyLocked() const
{
    Identity id;
    id.hardwareRevision = m_settings.hardwareRevision;
    // The numeric value of Mode goes out as the image type, so renumbering the enumerators would
    // change what the host reads.
    id.imageType = static_cast<std::uint16_t>(m_mode);
    const ComponentVersion running = Running();
    id.osVersion = running.version;
    id.osBuild = running.build;
    id.maxMessageSize = m_settings.maxMessageSize;
    id.serial = m_settings.serial;
    id.noSerial = m_settings.noSerial;
    id.productId = m_settings.productId;
    return id;
}

InstrumentRecord CInstrument::Record() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_record;
}

std::vector<std::uint8_t> CInstrument::Flash() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The copy is made while the lock is held, so a transfer cannot change the bytes halfway
    // through.
    return m_memory.Flash();
}

DisplayState CInstrument::Display() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_display;
}

// --- Log ---

void CInstrument::Log(std::string line)
{
    // Needs m_lock held, and only queues; the line waits for the next FlushLog.
    m_log.push_back(std::move(line));
}

// Must be called without m_lock. The queue is swapped out first, so the handler may call readers
// such as Record. It runs under m_logLock, however, so it must not call SetLogHandler or anything
// that flushes the log, such as Plug or Unplug. Without a handler the lines are discarded.
void CInstrument::FlushLog()
{
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        lines.swap(m_log);
    }
    std::lock_guard<std::mutex> lock(m_logLock);
    if (m_logHandler)
        for (const std::string& line : lines)
            m_logHandler(line);
}

}  // namespace Sim
