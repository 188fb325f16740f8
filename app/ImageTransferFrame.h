#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "app/DriverSetup.h"
#include "update/UpdateObserver.h"
#include "orbo/platform/SleepInhibitor.h"

class wxButton;
class wxGauge;
class wxStaticText;
class CUpdateEngine;
class CUpdateRecord;
namespace Orbo::USB {
class CEvent;
class CFactory;
}  // namespace Orbo::USB
namespace Orbo::Port {
class CPortUSB;
class CPortUSBEventEx;
}  // namespace Orbo::Port

// The program's one window. It owns the USB layer and the update engine,
// follows the engine's events and shows them on its lines.
class CImageTransferFrame : public wxDialog, public IUpdateObserver {
public:
    CImageTransferFrame(const wxString& title, const wxPoint& pos, const wxSize& size);
    ~CImageTransferFrame() override;

    // Where the USB driver check reads the installed version and starts the
    // installer; the system's unless a test gives another before the check
    // runs, 500 ms after construction.
    void SetDriverSetup(std::unique_ptr<IDriverSetup> setup);

    // The engine behind the button; null only while the window is being built.
    CUpdateEngine* GetEngine() const { return m_engine.get(); }

    // An update was verified: the button becomes "Done" and closes the program.
    void SetDone();

    // The window's lines and button.
    void SetProgress(int percent);
    void ShowMessage(const wxString& text);
    // The status line, wrapped to the window's width; the window grows to
    // fit it.
    void SetStatus(const wxString& text);
    // What the status line says, unwrapped.
    const wxString& GetStatus() const { return m_status; }
    void SetVersionText(const wxString& text);
    void EnableUpdateButton(bool enable);

    // The engine's events.
    void ContainerAccepted(int version, int build) override;
    void InstrumentIdentified(const InstrumentIdentity& instrument) override;
    void ReadyChanged(bool ready) override;
    void TextShown(const CShownText& text) override;
    void DetailNoted(const wxString&) override {}
    void ProgressChanged(int percent) override;
    void RunStarted(int version, int build) override;
    void RunEnded(UpdateOutcome outcome, const CShownText& text) override;

private:
    void CreateControls();
    // The labels' sizes follow their texts, the status line wrapped to its
    // width; the window grows to fit its content.
    void FitTexts();
    // The status text in lines that fit the label's width.
    wxString WrappedStatus() const;
    static void FitLabel(wxStaticText& label);
    void FitContent();
    void CreateUsb();
    void DestroyUsb();  // the port, then the factory
    void LoadOsResource();
    void DestroyEngine();

    // Whether the computer may sleep for idleness; returns whether that
    // differs from what was asked before.
    bool AllowSystemSleep(bool allow);

    // The engine's side of the window; idle while there is no engine.
    void StartEngineUpdate();
    bool IsUpdateRunning() const;

    void OnUpdateButton(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnStartupTimer(wxTimerEvent& event);
    // The USB driver check: asks to install the carried permission
    // installer when the installed one is older, then rebuilds the USB layer.
    void CheckDriverVersion();
    // Writes the carried installer and makes sure that it can be started:
    // its path, or nothing with what went wrong (empty when it is not
    // carried). Nothing is closed for it yet.
    std::optional<std::string> PrepareInstaller(const wxString& version, wxString* failure);
    // Runs it; what went wrong, or nothing.
    wxString RunInstaller(const std::string& path);
    // The USB layer's failures and an instrument held by another program.
    void OnUsbError(Orbo::USB::CEvent& event);
    void OnInstrumentInUse(Orbo::Port::CPortUSBEventEx& event);
    // A device arrived or the instrument connected: the USB layer works
    // again, so a failure it reported earlier no longer holds.
    void OnUsbDeviceSeen(wxEvent& event);

    // Deleted engine first, then port, then factory (DestroyEngine,
    // DestroyUsb); declared in the opposite order for the same reason.
    std::unique_ptr<Orbo::USB::CFactory> m_factory;
    std::unique_ptr<Orbo::Port::CPortUSB> m_port;
    wxWindow* m_panel = nullptr;  // the layout's, owned by the window
    wxStaticText* m_statusText = nullptr;
    wxString m_status;
    int m_statusWidth = -1;
    // The USB failure that the status line shows (empty when none) and
    // what the line showed before it.
    wxString m_usbErrorText;
    wxString m_textBeforeUsbError;
    // The "Unable To Contact" box is up; its modal loop lets further
    // reports in, which must not stack boxes on it.
    bool m_inUseBoxOpen = false;
    wxStaticText* m_versionText = nullptr;
    wxStaticText* m_buildText = nullptr;
    wxGauge* m_progressBar = nullptr;
    wxButton* m_button = nullptr;
    bool m_done = false;
    // The record of updates that the engine reports through; outlives it.
    std::unique_ptr<CUpdateRecord> m_record;
    std::unique_ptr<CUpdateEngine> m_engine;
    std::uint32_t m_containerSize = 0;
    const std::uint8_t* m_containerData = nullptr;  // the resource's bytes, never copied
    wxTimer m_startupTimer;
    std::unique_ptr<IDriverSetup> m_driverSetup;

    bool m_sleepAllowed = true;
    Orbo::Platform::SleepInhibitor m_sleepInhibitor;

    wxDECLARE_EVENT_TABLE();
};
