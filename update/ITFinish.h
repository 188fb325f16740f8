#pragma once

// How the image-transfer client reports the end of a run to the engine.

#include <cstdint>

class IITFinish {
public:
    // The run has ended; ok is false after any failure (the client has
    // already shown why).
    virtual void ITProtocolFinished(bool ok) = 0;
    // A section run that sent a "CODE" section has ended well: the code is
    // to be started at address.
    virtual void CodeSectionStarted(std::uint32_t address) = 0;
    // The connected device's product id and the Boot component's version
    // and build, as the engine knows them.
    virtual void GetInstrumentInfo(std::uint32_t* productId, std::uint16_t* version,
                                   std::uint16_t* build) = 0;
    virtual ~IITFinish() = default;
};
