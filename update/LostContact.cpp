/*
 * Words the message for a vanished instrument, with its name when known.
 */
#include "update/LostContact.h"

CShownText LostContactText(const wxString& productName)
{
    if (productName.empty())
        return CShownText("ERROR: Lost contact with instrument");
    return CShownText("ERROR: Lost contact with %s.", {productName});
}
