#include "update/LostContact.h"

wxString LostContactText(const wxString& productName)
{
    if (productName.empty())
        return "ERROR: Lost contact with instrument";
    return wxString::Format("ERROR: Lost contact with %s.", productName);
}
