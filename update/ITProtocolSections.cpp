// The image-transfer client's section run: each section of one OS image to
// its load address in RAM, then the "CODE" section started there.

#include "update/ITProtocol.h"

#include <algorithm>

#include "update/BinFile.h"
#include "update/ByteSum16.h"
#include "update/UpdateObserver.h"

using namespace Talq::Protocol::IT;

namespace {

constexpr int kRamMemory = 1;

}  // namespace

bool CITProtocol::StartImageTransfer(const CBinFile* image)
{
    m_target = kRamMemory;
    m_codeSent = false;
    m_sectionIndex = 0;
    // The image is not copied; it must outlive the run, since each block is read from it.
    m_image = image;
    m_result = false;
    if (!HasRoomForData())
        return true;
    if (m_uiAvailable) {
        m_state = UIOpenForImage;
        OpenDisplay();
    } else {
        BeginSection();
    }
    return true;
}

// Starts one section; called for the first from StartImageTransfer or AfterUIBegin and for each
// later one from OnAckXfrEnd.
void CITProtocol::BeginSection()
{
    m_section = m_image->GetSection(m_sectionIndex);
    if (m_section.IsCompressed() && m_target == kRamMemory) {
        Fail(CShownText("ERROR: Cannot send compressed section %s to RAM.", {NumberText(m_sectionIndex)}));
        return;
    }
    // Only bytes of the image are ever sent.
    if (std::uint64_t(m_section.GetOffset()) + m_section.GetLength() > m_image->GetImageLength()) {
        // The sum is made in 64 bits: an offset of 0xFFFFFFF0 and a length of 0x20 would wrap to
        // 0x10 in 32 and pass.
        Fail(CShownText("ERROR: Section %s lies outside the BIN-file.", {NumberText(m_sectionIndex)}));
        return;
    }
    // Only remembered here; Report uses it after the last section has ended well. With several
    // code sections the last one counts.
    if (m_section.IsCode()) {
        m_codeSent = true;
        m_codeAddress = m_section.GetAddress();
    }
    m_sectionSent = 0;
    m_sectionSum = 0;
    CReqXfrBegin msg(this);
    msg.memory = m_target;
    msg.region = 0;
    msg.address = m_section.GetAddress();
    msg.length = m_section.GetLength();
    m_state = SectionBegin;
    SendRequest(msg);
}

void CITProtocol::SendNextSectionBlock()
{
    const std::uint32_t length = m_section.GetLength();
    // An empty section goes straight to the end request with a sum of 0.
    if (m_sectionSent < length) {
        // At most m_blockSize, the size of m_block, so the copy fits.
        const std::uint32_t n = std::min(m_blockSize, length - m_sectionSent);
        std::copy_n(m_image->GetImageData() + m_section.GetOffset() + m_sectionSent, n,
                    m_block.get());
        m_sectionSum += ByteSum16(m_block.get(), n, 0);
        m_sectionSent += n;
        ++m_blocksSent;
        CReqXfrData msg(this);
        msg.length = n;
        msg.data = m_block.get();
        m_state = SectionData;
        SendRequest(msg);
        return;
    }
    CReqXfrEnd msg(this);
    msg.checksum = static_cast<std::uint16_t>(m_sectionSum);
    m_state = SectionEnd;
    SendRequest(msg);
}
