// The window's hold on the update engine and the embedded OS container.

#include "app/ImageTransferFrame.h"

#include "app/Product.h"
#include "orbo/platform/Resource.h"

namespace {

constexpr const char* kContainerType = "BIN";
constexpr int kContainerId = 101;

}  // namespace

void CImageTransferFrame::LoadOsResource()
{
    const auto container = Orbo::Platform::FindResource(kContainerType, kContainerId);
    if (!container) {
        SetStatus("ERROR: Unable to find OS resource.");
        SetStatus("ERROR: No OS resource! Please contact Tarsel Keyboards.");
        return;
    }
    m_containerData = container->data();
    m_containerSize = static_cast<std::uint32_t>(container->size());
    SetStatus(wxString::Format("Please connect your %s to the USB port.", kProductName));
}

void CImageTransferFrame::StartEngineUpdate() {}

bool CImageTransferFrame::IsUpdateRunning() const
{
    return false;
}

void CImageTransferFrame::DestroyEngine() {}
