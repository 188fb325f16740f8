#pragma once

// Answers the modal dialogs that the code under test shows, instead of a
// person, and records what they said. A dialog shown while no answer was
// set fails the test instead of blocking it.

#include <vector>

#include <wx/modalhook.h>
#include <wx/string.h>

namespace FennikTest {

struct ShownDialog {
    wxString caption;
    wxString message;
    long style = 0;  // of a message box: buttons and icon
};

class ModalAnswer : public wxModalDialogHook {
public:
    // answer: what ShowModal returns (wxID_YES, wxID_NO, wxID_OK, ...);
    // wxID_NONE makes any dialog a test failure.
    explicit ModalAnswer(int answer = wxID_NONE);
    ~ModalAnswer() override;

    const std::vector<ShownDialog>& Shown() const { return m_shown; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    int m_answer;
    std::vector<ShownDialog> m_shown;
};

}  // namespace FennikTest
