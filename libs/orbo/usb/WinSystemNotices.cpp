// The USB manager's hidden window on Windows: a top-level window that is
// never shown, so that it hears the system's device-change and power
// broadcasts. Its messages come through the GUI thread's message loop.
#include "orbo/usb/SystemNotices.h"

#include <windows.h>

#include "orbo/usb/USBMan.h"

namespace Orbo::USB {
namespace {

constexpr const wchar_t* kWindowClass = L"USBEventWindow";

class CHiddenWindow : public ISystemNotices {
public:
    explicit CHiddenWindow(CUSBMan& manager) : m_manager(manager)
    {
        HINSTANCE module = GetModuleHandleW(nullptr);
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &CHiddenWindow::Procedure;
        windowClass.hInstance = module;
        windowClass.lpszClassName = kWindowClass;
        // A second manager finds the class registered: that is no failure.
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(0, kWindowClass, L"NULL", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                   CW_USEDEFAULT, 200, 150, nullptr, nullptr, module, this);
    }

    ~CHiddenWindow() override
    {
        if (m_window)
            DestroyWindow(m_window);
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<CHiddenWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        case WM_DEVICECHANGE:
            self->m_manager.RestartScan();
            return TRUE;
        case WM_POWERBROADCAST:
            if (wParam == PBT_APMSUSPEND)
                self->m_manager.OnSuspend();
            else if (wParam == PBT_APMRESUMEAUTOMATIC)
                self->m_manager.SetResumeMode(true);
            return TRUE;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    CUSBMan& m_manager;
    HWND m_window = nullptr;
};

}  // namespace

std::unique_ptr<ISystemNotices> WatchSystemNotices(CUSBMan& manager, Driver::IUsbDriver&)
{
    return std::make_unique<CHiddenWindow>(manager);
}

}  // namespace Orbo::USB
