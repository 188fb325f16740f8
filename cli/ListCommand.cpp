/*
 * Lists the instruments found by a USB scan with their versions. OnTick drives it: it waits for
 * the scan, queues Connect, which gives each instrument a port and an engine, and prints once
 * every entry has been read or has failed. The entries' ports use the session's factory, so the
 * session must outlive them. Instrument lines go to standard output, while the messages about none
 * found or missing permission go to standard error.
 */
#include "cli/ListCommand.h"

#include <wx/translation.h>

#include <cstdio>

#include "cli/JsonLine.h"
#include "cli/StopSignal.h"
#include "cli/TerminalText.h"
#include "orbo/port/PortUSB.h"
#include "orbo/usb/DeviceFilter.h"
#include "talq/protocol/ctrl/SwType.h"
#include "update/Product.h"
#include "update/UpdateEngine.h"
#include "update/UpdateObserver.h"

using namespace Talq::Protocol::Ctrl;

namespace {

// An instrument whose port has not connected by then could not be opened.
constexpr int kConnectTicks = 5000 / CLoopCommand::kTickMs;
constexpr bool kPassivePort = true;

// The components list shows, in the engine's order.
struct Component {
    int swType;
    const char* key;
};
constexpr Component kComponents[] = {
    {kSwBoot, "boot"}, {kSwUpdate, "update"}, {kSwOs, "os"}, {kSwTp, "tp"}};

// Follows the engine of one instrument: only whether its version chain has
// ended matters here.
class CReadProgress : public CUpdateObserverBase {
public:
    bool ready = false;
    CShownText lastText;
    void TextShown(const CShownText& text) override { lastText = text; }
    // Readiness latches: a later report of not ready does not undo a finished read.
    void ReadyChanged(bool enable) override { ready = ready || enable; }
};

std::string VersionText(const CUpdateEngine::VersionEntry& entry)
{
    // Only both values at 0xFFFF together mean unknown; one alone is printed as a number.
    if (entry.version == 0xFFFF && entry.build == 0xFFFF)
        return "n/a";
    // Versions are stored in hundredths: 412 with build 7 reads "v4.12 b7".
    return wxString::Format("v%.02f b%d", entry.version / 100.0, entry.build).utf8_string();
}

}  // namespace

// The engine is declared last and so destroyed first, while the progress and the port it points to
// still exist.
struct CListCommand::Entry {
    FoundInstrument found;
    CReadProgress progress;
    std::unique_ptr<Orbo::Port::CPortUSB> port;
    std::unique_ptr<CUpdateEngine> engine;

    bool Read() const { return progress.ready; }
    bool Failed(int ticks) const
    {
        // The time limit applies only to a port that is not connected. A connected one may read
        // for longer, until its engine is ready or halts.
        return engine->GetState() == CUpdateEngine::Halted ||
               (!port->IsConnected() && ticks > kConnectTicks);
    }
};

CListCommand::CListCommand(bool json) : m_json(json) {}

CListCommand::~CListCommand()
{
    // Engines before ports, ports before the factory.
    for (auto& entry : m_entries)
        entry->engine.reset();
    m_entries.clear();
    m_usb.reset();
}

void CListCommand::Start()
{
    // A stop signal ends the command as Interrupted, and nothing is printed for the entries read
    // so far.
    m_stop = std::make_unique<CStopSignal>([this](StopKind) { Finish(ExitCode::Interrupted); });
    m_usb = std::make_unique<CUsbSession>();
}

void CListCommand::Connect()
{
    for (const FoundInstrument& found : m_usb->Instruments()) {
        auto entry = std::make_unique<Entry>();
        entry->found = found;
        // Each port takes the instrument with its entry's serial number, so
        // that a plug or unplug since the scan cannot pair an entry with
        // another instrument's versions.
        Orbo::USB::DeviceFilter filter(kFennikProductId, kFennikMainUnitKind);
        filter.serial = found.serial;
        entry->port = std::make_unique<Orbo::Port::CPortUSB>(m_usb->Factory(), filter, m_usb.get(),
                                                             kPassivePort);
        // The engine gets plain pointers into the entry. Each entry has its own heap allocation,
        // so they stay good when the list grows.
        entry->engine = std::make_unique<CUpdateEngine>(&entry->progress, entry->port.get());
        m_entries.push_back(std::move(entry));
    }
    m_made = true;
    // The connection time counts from here, so a slow scan does not use it up.
    m_ticks = 0;
}

bool CListCommand::AllRead() const
{
    // One entry still reading holds back the whole list. With no entries the answer is true at
    // once, which leads straight to the message that none was found.
    for (const auto& entry : m_entries)
        if (!entry->Read() && !entry->Failed(m_ticks))
            return false;
    return true;
}

void CListCommand::OnTick()
{
    ++m_ticks;
    if (!m_usb->Scanned())
        return;
    if (!m_connected) {
        // After the arrivals that the scan queued: a port made before they
        // are handled would hear its instrument arrive a second time.
        m_connected = true;
        CallAfter([this] { Connect(); });
        return;
    }
    // m_connected says that Connect was queued, m_made that it has run. Without the second check,
    // a tick in between would find the list empty and report no instruments.
    if (!m_made || !AllRead())
        return;
    Print();
    // The code is Ok even when no instrument was found or some could not be read; the printed
    // lines tell that.
    Finish(ExitCode::Ok);
}

void CListCommand::Print()
{
    for (const auto& entry : m_entries) {
        const FoundInstrument& f = entry->found;
        const std::string mode = CUsbSession::ModeName(f.imageType).utf8_string();
        const bool read = entry->Read();
        if (m_json) {
            CJsonLine line;
            line.Add("path", f.path)
                .Add("product", f.product.utf8_string())
                .Add("serial", f.serial.utf8_string())
                .Add("mode", mode);
            for (const Component& c : kComponents) {
                const CUpdateEngine::VersionEntry& v = entry->engine->GetVersion(c.swType);
                // An unread or unknown version becomes null. A known one stays the raw number, 412
                // and not 4.12, with its build under a key such as "os_build".
                const bool known = read && !(v.version == 0xFFFF && v.build == 0xFFFF);
                line.Add(c.key, known ? std::optional<long long>(v.version) : std::nullopt);
                line.Add((std::string(c.key) + "_build").c_str(),
                         known ? std::optional<long long>(v.build) : std::nullopt);
            }
            // The reason is the engine's last text in English, or a fixed phrase if it never gave
            // one.
            if (!read)
                line.Add("error", entry->progress.lastText.IsEmpty()
                                      ? std::string("cannot be opened")
                                      : entry->progress.lastText.English().utf8_string());
            std::printf("%s\n", line.Text().c_str());
            continue;
        }
        std::string versions;
        for (const Component& c : kComponents) {
            if (!versions.empty())
                versions += ", ";
            versions += VersionTypeName(c.swType) + std::string(" ") +
                        (read ? VersionText(entry->engine->GetVersion(c.swType)) : "n/a");
        }
        // Only the line for a person translates the mode; JSON has it as ModeName gives it.
        const wxString shownMode = wxGetTranslation(wxString::FromUTF8(mode));
        const CShownText line =
            read ? CShownText("%s  %s  serial %s  %s  %s",
                              {wxString::FromUTF8(f.path), f.product, f.serial, shownMode,
                               wxString::FromUTF8(versions)})
                 : CShownText("%s  %s  serial %s  %s  %s  (versions not read)",
                              {wxString::FromUTF8(f.path), f.product, f.serial, shownMode,
                               wxString::FromUTF8(versions)});
        std::printf("%s\n", VisibleText(line.Translated()).c_str());
    }
    // Flushed before the messages below, so that they follow the list when both streams end up in
    // the same place.
    std::fflush(stdout);
    if (m_entries.empty())
        std::fprintf(stderr, "%s\n",
                     CShownText("No %s found.", {kProductName}).Translated().utf8_string().c_str());
    // Asked for even when instruments were listed, since others may be attached that could not be
    // opened.
    const std::vector<std::string> closed = m_usb->Unopenable();
    if (!closed.empty())
        std::fprintf(stderr, "%s\n",
                     CUsbSession::PermissionHelp(closed).Translated().utf8_string().c_str());
}
