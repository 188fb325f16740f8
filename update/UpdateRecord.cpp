#include "update/UpdateRecord.h"

#include <wx/datetime.h>

#include "orbo/port/PortUSB.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "orbo/usb/USBMan.h"
#include "update/RecordLog.h"

namespace {

// A text in double quotes, one line whatever it holds.
wxString Quoted(const wxString& text)
{
    wxString out = "\"";
    for (const wxUniChar c : text) {
        if (c == '"' || c == '\\')
            out << '\\' << c;
        else if (c == '\n')
            out << "\\n";
        else if (c < 0x20 || c == 0x7F)
            out << wxString::Format("\\x%02x", int(c.GetValue()));
        else
            out << c;
    }
    return out + "\"";
}

}  // namespace

CUpdateRecord::CUpdateRecord(IProgress* shown, std::string frontEnd, Orbo::Port::CPortUSB* port,
                             std::unique_ptr<CRecordLog> log)
    : m_shown(shown), m_frontEnd(std::move(frontEnd)), m_port(port), m_log(std::move(log))
{
}

CUpdateRecord::~CUpdateRecord() = default;

const char* CUpdateRecord::OutcomeName(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::Verified: return "verified";
    case UpdateOutcome::Failed: return "failed";
    case UpdateOutcome::LostContact: return "lost-contact";
    case UpdateOutcome::TimedOut: return "timed-out";
    }
    return "failed";
}

void CUpdateRecord::Write(const wxString& event)
{
    if (!m_log)
        return;
    const wxString time = wxDateTime::UNow().ToUTC().FormatISOCombined('T') + "Z";
    m_log->Append((time + " " + wxString::FromUTF8(m_frontEnd) + " " + event).utf8_string());
}

void CUpdateRecord::SetProgress(int percent)
{
    m_shown->SetProgress(percent);
    const int step = percent / 10;
    if (m_running && step != m_lastStep) {
        m_lastStep = step;
        Write(wxString::Format("progress %d%%", step * 10));
    }
}

void CUpdateRecord::Status(const wxString& text)
{
    m_lastText = text;
    if (m_running)
        Write("status " + Quoted(text));
}

void CUpdateRecord::ShowMessage(const wxString& text)
{
    m_shown->ShowMessage(text);
    Status(text);
}

void CUpdateRecord::SetStatus(const wxString& text)
{
    m_shown->SetStatus(text);
    Status(text);
}

void CUpdateRecord::SetVersionText(const wxString& text)
{
    m_shown->SetVersionText(text);
}

void CUpdateRecord::EnableUpdateButton(bool enable)
{
    m_shown->EnableUpdateButton(enable);
}

void CUpdateRecord::SetInstrumentInfo(const wxString& text)
{
    m_shown->SetInstrumentInfo(text);
    if (text.empty())
        return;
    const Orbo::USB::CUSBDeviceInfo* info = m_port ? m_port->GetDeviceInfo() : nullptr;
    const Orbo::USB::CUSBMan* manager = Orbo::USB::CUSBMan::Get();
    wxString path, product, serial;
    if (info) {
        product = info->productName;
        serial = info->thirdString;
        if (manager)
            path = wxString::FromUTF8(manager->GetDevicePath(info->slot));
    }
    m_device = "path=" + Quoted(path) + " product=" + Quoted(product) + " serial=" +
               Quoted(serial) + " versions=" + Quoted(text.Strip(wxString::both));
}

void CUpdateRecord::UpdateStarted(int version, int build)
{
    m_running = true;
    m_lastStep = -1;
    Write("start " + m_device +
          wxString::Format(" container=\"%d.%02d build %d\"", version / 100, version % 100, build));
    if (m_next)
        m_next->UpdateStarted(version, build);
}

void CUpdateRecord::UpdateEnded(UpdateOutcome outcome)
{
    RecordEnd(OutcomeName(outcome), m_lastText);
    if (m_next)
        m_next->UpdateEnded(outcome);
}

void CUpdateRecord::RecordEnd(const char* outcome, const wxString& text)
{
    if (!m_running)
        return;
    Write(wxString("outcome ") + outcome + " " + Quoted(text));
    m_running = false;
}
