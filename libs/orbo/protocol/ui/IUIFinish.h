#pragma once

// How the display driver reports the answers to its requests to its user.

#include "talq/protocol/ui/UIInfoEntry.h"

namespace Orbo::Protocol::UI {

using Talq::Protocol::UI::UIInfoEntry;

class IUIFinish {
public:
    // The CAckBegin has arrived; failed when its result was not 0.
    virtual void AfterUIBegin(bool failed) = 0;
    // The CAckEnd has arrived; failed when its result was not 0.
    virtual void AfterUIEnd(bool failed) = 0;
    // The CRpyInfo has arrived; on failure count is 0. entries is the
    // driver's own array.
    virtual void OnInfoReceived(bool failed, unsigned count, const UIInfoEntry* entries) = 0;
    virtual ~IUIFinish() = default;
};

}  // namespace Orbo::Protocol::UI
