/*
 * While an object lives, its registered hook records each modal dialog it is given and returns an
 * answer in place of showing it.
 */
#include "support/ModalAnswer.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>

namespace FennikTest {

ModalAnswer::ModalAnswer(int answer) : m_answer(answer)
{
    Register();
}

ModalAnswer::~ModalAnswer()
{
    Unregister();
}

int ModalAnswer::Enter(wxDialog* dialog)
{
    ShownDialog shown{dialog->GetTitle(), {}};
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        shown.message = box->GetMessage();
        shown.style = box->GetMessageDialogStyle();
    }
    m_shown.push_back(shown);
    if (m_answer == wxID_NONE) {
        ADD_FAILURE() << "unexpected dialog \"" << shown.caption << "\": " << shown.message;
        // Returning wxID_NONE here would let the dialog open and block the test.
        return wxID_CANCEL;
    }
    return m_answer;
}

}  // namespace FennikTest
