// The application object of the window tests: the program's own base, which
// registers the layout and image handlers that the window needs.

#include "orbo/Application.h"
#include "support/GuiApp.h"

wxApp* FennikTest::CreateTestApp()
{
    return new Orbo::CApplication("Fennik 5 OS Update");
}
