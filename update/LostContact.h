#pragma once

// What the person is told when the instrument has gone in the middle of
// something, whatever failed on the way (a read, a write, an open).

#include "update/ShownText.h"

// productName: as USB named the instrument; empty when unknown.
CShownText LostContactText(const wxString& productName);
