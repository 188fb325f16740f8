// The window's hold on the USB layer: the device factory and the port.

#include "app/ImageTransferFrame.h"

void CImageTransferFrame::CreateUsb() {}

void CImageTransferFrame::DestroyUsb() {}
