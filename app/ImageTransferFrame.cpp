#include "app/ImageTransferFrame.h"

#include <wx/translation.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <wx/button.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "app/Product.h"
#include "orbo/port/PortUSB.h"
#include "orbo/port/PortUSBEvents.h"
#include "orbo/usb/Factory.h"
#include "update/TextWrap.h"
#include "update/UpdateEngine.h"
#include "update/UpdateRecord.h"
#include "orbo/usb/USBEvents.h"
#include "orbo/platform/Resource.h"
#include "orbo/platform/Window.h"

namespace {

constexpr int kStartupTimerId = 0;
constexpr int kStartupDelayMs = 500;
constexpr const char* kLayoutFile = "XRC_resource/gui.cpp$._gui.xrc";
constexpr const char* kLogoFile = "XRC_resource/gui.cpp$logo.png";
// The logo at 150 % and twice the size: the toolkit scales no bitmap of a
// bundle by a fraction (it would blur), it takes the one made for the scale.
constexpr const char* kLogo15xFile = "XRC_resource/gui.cpp$logo15x.png";
constexpr const char* kLogo2xFile = "XRC_resource/gui.cpp$logo2x.png";
constexpr const char* kSleepWho = "Fennik 5 OS Update";
constexpr const char* kSleepWhy = "Updating the instrument";

// Puts the embedded layout and logo into the in-memory file system and loads
// the layout. Once per process: both are constants of the program.
bool LoadLayout()
{
    static const bool loaded = [] {
        const auto layout = Orbo::Platform::FindResource("XRC", "gui.xrc");
        const auto logo = Orbo::Platform::FindResource("PNG", "logo.png");
        const auto logo15x = Orbo::Platform::FindResource("PNG", "logo15x.png");
        const auto logo2x = Orbo::Platform::FindResource("PNG", "logo2x.png");
        if (!layout || !logo || !logo15x || !logo2x)
            return false;
        if (!wxFileSystem::HasHandlerForPath(wxString("memory:") + kLayoutFile))
            wxFileSystem::AddHandler(new wxMemoryFSHandler);
        wxMemoryFSHandler::AddFile(kLayoutFile, layout->data(), layout->size());
        wxMemoryFSHandler::AddFileWithMimeType(kLogoFile, logo->data(), logo->size(),
                                               "image/png");
        wxMemoryFSHandler::AddFileWithMimeType(kLogo15xFile, logo15x->data(), logo15x->size(),
                                               "image/png");
        wxMemoryFSHandler::AddFileWithMimeType(kLogo2xFile, logo2x->data(), logo2x->size(),
                                               "image/png");
        return wxXmlResource::Get()->Load(wxString("memory:") + kLayoutFile);
    }();
    return loaded;
}

// The build label's colour when the window has to make the label itself:
// the panel's colour, darker, in 8-bit arithmetic (#b31515 gives #630505).
wxColour BuildLabelColour(const wxColour& panel)
{
    return wxColour(static_cast<unsigned char>(panel.Red() - 80),
                    static_cast<unsigned char>(panel.Green() - 16),
                    static_cast<unsigned char>(panel.Blue() - 16), 255);
}

// A control of the layout by its id, or null when the layout has none.
template <typename T>
T* FindControl(wxWindow& window, const char* name)
{
    return dynamic_cast<T*>(window.FindWindow(XRCID(name)));
}

}  // namespace

wxBEGIN_EVENT_TABLE(CImageTransferFrame, wxDialog)
    EVT_BUTTON(XRCID("ID_UPDATE_BUTTON"), CImageTransferFrame::OnUpdateButton)
    EVT_CLOSE(CImageTransferFrame::OnCloseWindow)
    EVT_TIMER(kStartupTimerId, CImageTransferFrame::OnStartupTimer)
    EVT_USB_EVENT(Orbo::USB::EVT_USB_DEVICE_ERROR, wxID_ANY, CImageTransferFrame::OnUsbError)
    EVT_PORT_USB_EVENT_EX(Orbo::Port::EVT_PORT_ACCESS_DENIED, wxID_ANY,
                          CImageTransferFrame::OnInstrumentInUse)
wxEND_EVENT_TABLE()

CImageTransferFrame::CImageTransferFrame(const wxString& title, const wxPoint& pos,
                                         const wxSize& size)
    : wxDialog(nullptr, wxID_ANY, title, pos, size, wxDEFAULT_DIALOG_STYLE, "dialog"),
      m_driverSetup(CreateSystemDriverSetup()),
      m_sleepInhibitor(kSleepWho, kSleepWhy)
{
    m_startupTimer.SetOwner(this, kStartupTimerId);
    CreateControls();
    // The toolkit's default dialog size here is smaller than the layout: a
    // window asked for with the default size takes the size of its content.
    if (size == wxDefaultSize)
        Fit();
    CreateUsb();
    LoadOsResource();
    m_startupTimer.StartOnce(kStartupDelayMs);
}

CImageTransferFrame::~CImageTransferFrame()
{
    DestroyEngine();
    DestroyUsb();
    delete m_progressBar;
    delete m_statusText;
    m_startupTimer.Stop();
}

void CImageTransferFrame::CreateControls()
{
    wxPanel* panel = nullptr;
    if (LoadLayout())
        panel = wxXmlResource::Get()->LoadPanel(this, "ID_PANEL");
    m_panel = panel;

    m_versionText = FindControl<wxStaticText>(*this, "ID_OS_STATIC_TEXT");
    m_statusText = FindControl<wxStaticText>(*this, "ID_STATIC_TEXT");
    m_button = FindControl<wxButton>(*this, "ID_UPDATE_BUTTON");
    m_progressBar = FindControl<wxGauge>(*this, "ID_PROGRESS_BAR");
    if (m_button)
        m_button->Disable();

    m_buildText = FindControl<wxStaticText>(*this, "ID_APP_BUILD_STATIC_TEXT");
    if (!m_buildText) {
        m_buildText = new wxStaticText(this, wxID_ANY, "b666", wxPoint(4, 4), wxDefaultSize,
                                       0, "staticText");
        const wxColour background = panel ? panel->GetBackgroundColour() : GetBackgroundColour();
        m_buildText->SetBackgroundColour(background);
        m_buildText->SetForegroundColour(BuildLabelColour(background));
    }
    m_buildText->SetLabel(wxString::Format("b%d", kProgramBuild));
    // The status line keeps the layout's width in every language: a longer
    // text wraps onto more lines instead.
    if (m_statusText) {
        m_statusWidth = m_statusText->GetSize().GetWidth();
        m_status = m_statusText->GetLabel();
    }

    if (panel) {
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(panel, 1, wxEXPAND | wxALL, 0);
        SetSizer(sizer, true);
    }

    SetIcons(Orbo::Platform::LoadIconGroup("APPICON"));
    FitTexts();
    // The texts measure in the window's style only once it is on the screen.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            CallAfter([this] { FitTexts(); });
    });
}

void CImageTransferFrame::SetDone()
{
    AllowSystemSleep(true);
    m_button->SetLabel(_("Done"));
    FitTexts();
    m_done = true;
    m_button->Enable();
}

void CImageTransferFrame::SetProgress(int percent)
{
    if (m_progressBar)
        m_progressBar->SetValue(percent);
}

void CImageTransferFrame::ShowMessage(const wxString& text)
{
    SetStatus(text);
}

void CImageTransferFrame::SetStatus(const wxString& text)
{
    m_status = text;
    FitTexts();
}

void CImageTransferFrame::SetVersionText(const wxString& text)
{
    if (m_versionText)
        m_versionText->SetLabel(text);
    FitTexts();
}

void CImageTransferFrame::FitTexts()
{
    if (m_versionText)
        FitLabel(*m_versionText);
    if (m_buildText)
        FitLabel(*m_buildText);
    if (m_statusText) {
        m_statusText->SetLabel(WrappedStatus());
        m_statusText->InvalidateBestSize();
        m_statusText->SetMinSize(wxSize(m_statusWidth, m_statusText->GetBestSize().GetHeight()));
    }
    FitContent();
}

wxString CImageTransferFrame::WrappedStatus() const
{
    if (m_statusWidth <= 0)
        return m_status;
    // The toolkit's own wrap breaks only at spaces: Japanese and Chinese
    // would run past the window.
    const auto measure = [this](std::string_view line) {
        return m_statusText->GetTextExtent(wxString::FromUTF8(line.data(), line.size())).GetWidth();
    };
    wxString wrapped;
    for (const std::string& line : WrapText(m_status.utf8_string(), m_statusWidth, measure)) {
        if (!wrapped.empty())
            wrapped += '\n';
        wrapped += wxString::FromUTF8(line);
    }
    return wrapped;
}

void CImageTransferFrame::FitLabel(wxStaticText& label)
{
    // A label of a fixed size keeps the best size of its first text.
    label.InvalidateBestSize();
    label.SetMinSize(label.GetBestSize());
}

void CImageTransferFrame::FitContent()
{
    if (!GetSizer())
        return;
    // Grows to what the texts need, never shrinks: the window does not
    // jump back and forth as short and long texts follow each other.
    const wxSize need = GetSizer()->ComputeFittingClientSize(this);
    const wxSize has = GetClientSize();
    if (need.x > has.x || need.y > has.y)
        SetClientSize(wxSize(std::max(need.x, has.x), std::max(need.y, has.y)));
    Layout();
    // The panel lays out its controls anew only when its size changes.
    if (m_panel)
        m_panel->Layout();
}

void CImageTransferFrame::EnableUpdateButton(bool enable)
{
    // Once the engine takes the "Done" button back, it offers a further
    // update under another name: the label never returns to "Update".
    if (m_done && !enable) {
        m_done = false;
        m_button->SetLabel(_("Send"));
        FitTexts();
    }
    m_button->Enable(enable);
}

void CImageTransferFrame::ContainerAccepted(int version, int build)
{
    SetVersionText(CUpdateEngine::FormatVersion(version, build).Translated());
}

// The window shows no more of the instrument than the engine's texts say.
void CImageTransferFrame::InstrumentIdentified(const InstrumentIdentity&) {}

void CImageTransferFrame::ReadyChanged(bool ready)
{
    EnableUpdateButton(ready);
}

void CImageTransferFrame::TextShown(const CShownText& text)
{
    SetStatus(text.Translated());
}

void CImageTransferFrame::ProgressChanged(int percent)
{
    SetProgress(percent);
}

void CImageTransferFrame::RunStarted(int, int) {}

// A verified update makes the button "Done"; a failed one leaves its text.
void CImageTransferFrame::RunEnded(UpdateOutcome outcome, const CShownText&)
{
    if (outcome == UpdateOutcome::Verified)
        SetDone();
}

bool CImageTransferFrame::AllowSystemSleep(bool allow)
{
    const bool changed = allow != m_sleepAllowed;
    m_sleepAllowed = allow;
    if (allow)
        m_sleepInhibitor.Release();
    else
        m_sleepInhibitor.Acquire();
    return changed;
}

void CImageTransferFrame::OnUpdateButton(wxCommandEvent&)
{
    if (m_done) {
        Destroy();
        return;
    }
    // Stays disabled until the engine enables it, also when it refuses.
    m_button->Disable();
    AllowSystemSleep(false);
    StartEngineUpdate();
}

void CImageTransferFrame::OnCloseWindow(wxCloseEvent& event)
{
    if (IsUpdateRunning()) {
        const int answer = wxMessageBox(_("Update is in progress. Are you sure you want to quit?"),
                                        _("Tarsel Update Tool"), wxYES_NO, this);
        if (answer == wxNO && event.CanVeto()) {
            event.Veto();
            return;
        }
        if (answer != wxYES && answer != wxNO)
            return;
    }
    // The instrument stays in whatever mode it is in; nothing more is sent.
    Destroy();
}
