// The user-interface services of the platform layer: the message-box hook, the
// window registry behind SendMessageW, and the detached thread start.
#include "sys/ui.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "sys/error.h"
#include "sys/utf.h"

namespace sys {

namespace {

std::atomic<UiHost*> g_uiHost{nullptr};

// Handles are numbers that are never reused, so a message to a window that has gone never
// reaches a window registered later.
struct WindowRegistry {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<WindowTarget>> windows;
    std::uintptr_t lastHandle = 0;
};

WindowRegistry& Registry() {
    // Leaked on purpose: a detached erase worker may send its last message while the process
    // runs its static destructors, and must then find an empty registry, not a destroyed one.
    static WindowRegistry* registry = new WindowRegistry;
    return *registry;
}

std::u16string FromWide(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

}  // namespace

// --- message boxes ------------------------------------------------------------

UiHost* InstallUiHost(UiHost* host) {
    return g_uiHost.exchange(host, std::memory_order_acq_rel);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::u16string body = FromWide(text);
    const std::u16string title = FromWide(caption);
    if (UiHost* host = g_uiHost.load(std::memory_order_acquire))
        return host->MessageBox(owner, body, title, type);
    // No one to ask (a program without a GUI, or one that is shutting down): tell the terminal
    // and go on as if the operator had confirmed; a yes/no question has nobody to say yes.
    std::fprintf(stderr, "%s: %s\n", Utf8FromUtf16(title).c_str(), Utf8FromUtf16(body).c_str());
    const UINT kind = type & 0x000F;
    return kind == MB_YESNO ? IDNO : kind == MB_YESNOCANCEL ? IDCANCEL : IDOK;
}

int AskThreeW(HWND owner, LPCWSTR text, LPCWSTR caption, const std::u16string (&labels)[3]) {
    const std::u16string body = FromWide(text);
    const std::u16string title = FromWide(caption);
    if (UiHost* host = g_uiHost.load(std::memory_order_acquire))
        return host->AskThree(owner, body, title, labels);
    std::fprintf(stderr, "%s: %s\n", Utf8FromUtf16(title).c_str(), Utf8FromUtf16(body).c_str());
    return IDCANCEL;
}

// --- window registry ------------------------------------------------------------

HWND RegisterWindow(std::shared_ptr<WindowTarget> target) {
    WindowRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const std::uintptr_t handle = ++registry.lastHandle;
    registry.windows.emplace(handle, std::move(target));
    return reinterpret_cast<HWND>(handle);
}

void UnregisterWindow(HWND window) {
    std::shared_ptr<WindowTarget> released;
    {
        WindowRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.windows.find(reinterpret_cast<std::uintptr_t>(window));
        if (it == registry.windows.end())
            return;
        released = std::move(it->second);
        registry.windows.erase(it);
    }
    // The target may be destroyed here, outside the lock, so its destructor may use the registry.
}

BOOL IsWindow(HWND window) {
    WindowRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.windows.count(reinterpret_cast<std::uintptr_t>(window)) ? TRUE : FALSE;
}

BOOL DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    std::shared_ptr<WindowTarget> target;
    {
        WindowRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.windows.find(reinterpret_cast<std::uintptr_t>(window));
        if (it != registry.windows.end())
            target = it->second;
    }
    if (!target) {
        if (result)
            *result = 0;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Outside the lock: the handler may wait for another thread that registers, unregisters or
    // sends messages itself. Our reference keeps the target alive until it returns.
    LRESULT answer = 0;
    const bool handled = target->TryDeliver(message, wParam, lParam, &answer);
    if (result)
        *result = handled ? answer : 0;
    if (!handled) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    DeliverMessage(window, message, wParam, lParam, &result);
    return result;
}

// --- threads ------------------------------------------------------------------------

BOOL StartThread(unsigned (*proc)(void*), void* arg) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        std::thread thread([proc, arg] { proc(arg); });
        thread.detach();
        return TRUE;
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return FALSE;
}

}  // namespace sys
