// The program's entry: the toolkit creates the application object and runs
// its event loop. Arguments are ignored.

#include "app/ImageTransferApp.h"

wxIMPLEMENT_APP(CImageTransferApp);
