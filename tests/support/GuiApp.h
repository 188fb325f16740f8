#pragma once

class wxApp;

namespace FennikTest {

// The application object of a GUI test executable, created once before the
// toolkit starts. The default is a plain wxApp; a test file may define this
// function to run its windows under another application class.
wxApp* CreateTestApp();

}  // namespace FennikTest
