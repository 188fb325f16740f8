#pragma once

#include <wx/string.h>

// How the update engine and the image-transfer client report to the window.
// Every text replaces the previous one on its line; nothing is logged.
class IProgress {
public:
    virtual void SetProgress(int percent) = 0;
    virtual void ShowMessage(const wxString& text) = 0;
    virtual void SetStatus(const wxString& text) = 0;
    virtual void SetVersionText(const wxString& text) = 0;
    virtual void EnableUpdateButton(bool enable) = 0;
    virtual void SetInstrumentInfo(const wxString& text) = 0;
    virtual ~IProgress() = default;
};
