#include <wx/wx.h>
class App : public wxApp { bool OnInit() override { (new wxFrame(nullptr, wxID_ANY, "x"))->Show(); return true; } };
wxIMPLEMENT_APP(App);
