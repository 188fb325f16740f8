// The window's hold on the update engine and the embedded OS container.

#include "app/ImageTransferFrame.h"

#include <wx/translation.h>

#include "app/Product.h"
#include "orbo/platform/Resource.h"
#include "update/RecordLog.h"
#include "update/UpdateEngine.h"
#include "update/UpdateRecord.h"

namespace {

constexpr const char* kContainerType = "BIN";
constexpr int kContainerId = 101;
constexpr const char* kNoResource =
    wxTRANSLATE("ERROR: No OS resource! Please contact Tarsel Keyboards.");

}  // namespace

void CImageTransferFrame::LoadOsResource()
{
    // The record of updates hears every event before the window does.
    m_record = std::make_unique<CUpdateRecord>("window",
                                               std::make_unique<CRecordLog>(CRecordLog::DefaultFile()));
    m_engine = std::make_unique<CUpdateEngine>(m_record.get(), m_port.get());
    m_engine->AddObserver(this);

    const auto container = Orbo::Platform::FindResource(kContainerType, kContainerId);
    if (!container) {
        SetStatus(_("ERROR: Unable to find OS resource."));
        SetStatus(wxGetTranslation(kNoResource));
        return;
    }
    m_containerData = container->data();
    m_containerSize = static_cast<std::uint32_t>(container->size());
    if (m_engine->ValidateResource(m_containerData, m_containerSize))
        SetStatus(wxString::Format(_("Please connect your %s to the USB port."), kProductName));
    else
        SetStatus(wxGetTranslation(kNoResource));
}

void CImageTransferFrame::StartEngineUpdate()
{
    if (m_engine)
        m_engine->StartUpdate(m_containerData, m_containerSize);
}

bool CImageTransferFrame::IsUpdateRunning() const
{
    return m_engine && m_engine->IsBusy();
}

// First of the window's parts to go: it unregisters from the port.
void CImageTransferFrame::DestroyEngine()
{
    m_engine.reset();
    m_record.reset();
}
