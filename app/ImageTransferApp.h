#pragma once

#include "orbo/Application.h"

class CImageTransferFrame;

// The updater's application object: builds the one update window.
class CImageTransferApp : public Orbo::CApplication {
public:
    CImageTransferApp();

    bool OnInit() override;
    int OnExit() override;

    // The engine's way of telling the window that an update was verified.
    void OnUpdateDone();

private:
    CImageTransferFrame* m_frame = nullptr;  // not owned: the toolkit destroys it

    wxDECLARE_CLASS(CImageTransferApp);
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(CImageTransferApp);
