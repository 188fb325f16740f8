/*
 * Carries a text as three option bytes, a 32-bit length and the bytes themselves. SetText, Write
 * and Read each limit the length to kMaxText, so no copy or loop runs past text.
 */
#include "talq/protocol/ui/ReqText.h"

#include <algorithm>
#include <cstring>

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::UI {

void CReqText::SetText(const char* bytes, std::size_t size)
{
    // A null pointer counts as an empty text, whatever size says.
    length = std::uint32_t(std::min<std::size_t>(bytes ? size : 0, kMaxText));
    if (length > 0)
        std::memcpy(text, bytes, length);
    text[length] = '\0';
}

std::uint32_t CReqText::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    stream.Write8(option1);
    stream.Write8(option2);
    stream.Write8(option3);
    // length is a public member and may have been set without SetText, so it is limited again.
    const std::uint32_t n = std::min(length, kMaxText);
    stream.Write32(n);
    for (std::uint32_t i = 0; i < n; ++i)
        stream.Write8(std::uint8_t(text[i]));
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqText::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    option1 = stream.Read8();
    option2 = stream.Read8();
    option3 = stream.Read8();
    const std::uint32_t claimed = stream.Read32();
    length = 0;
    // The claim is tested before it is cut: 40 claimed with 35 present gives an empty text,
    // although 32 could be read.
    if (RequireBody(stream, claimed)) {
        length = std::min(claimed, kMaxText);
        for (std::uint32_t i = 0; i < length; ++i)
            text[i] = char(stream.Read8());
    }
    text[length] = '\0';
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::UI
