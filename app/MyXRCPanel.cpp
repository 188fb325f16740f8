/*
 * Registers the panel with wxWidgets' class information, so it can be created by name.
 */
#include "app/MyXRCPanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(myXRCPanel, wxPanel);

wxBEGIN_EVENT_TABLE(myXRCPanel, wxPanel)
wxEND_EVENT_TABLE()
