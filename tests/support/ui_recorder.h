// Test doubles for the user-interface services: a message-box host that records
// every box and answers from a script, and a window that records every message
// it receives (with a snapshot of the erase job) and can react to each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/erase_job.h"
#include "sys/ui.h"

namespace zeltest {

struct ShownBox {
    sys::HWND owner = nullptr;
    std::u16string text;
    std::u16string caption;
    sys::UINT type = 0;
};

/// A message-box host that records every box and answers from a queue (IDOK once it is
/// empty). Installs itself while it lives; safe to call from any thread.
class RecordingUiHost : public sys::UiHost {
  public:
    RecordingUiHost();
    ~RecordingUiHost() override;
    RecordingUiHost(const RecordingUiHost&) = delete;
    RecordingUiHost& operator=(const RecordingUiHost&) = delete;

    int MessageBox(sys::HWND owner, const std::u16string& text, const std::u16string& caption,
                   sys::UINT type) override;

    /// The answers of the next boxes, in order.
    void QueueAnswers(std::initializer_list<int> answers);
    /// Every box shown so far, in order.
    std::vector<ShownBox> Boxes() const;
    /// The texts of every box so far, as UTF-8.
    std::vector<std::string> Texts() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<ShownBox> m_boxes;
    std::deque<int> m_answers;
    sys::UiHost* m_previous = nullptr;
};

/// One message as a RecordingWindow saw it. For the two erase messages the job's fields are
/// read inside the handler, while the sender waits.
struct ReceivedMessage {
    sys::UINT message = 0;
    sys::WPARAM wParam = 0;
    sys::LPARAM lParam = 0;
    std::uint32_t pass = 0;
    SectorNumber sector = 0;
    std::uint32_t passCount = 0;
    int stop = 0;
};

/// A window that records every message. Its handler (optional) runs after the message was
/// recorded, on the sending thread, with the message's index among those of its kind (0 for
/// the first progress message, and so on) and the job of an erase message (else null).
class RecordingWindow : public sys::WindowTarget {
  public:
    using Handler =
        std::function<void(const ReceivedMessage& message, std::size_t indexOfKind, EraseJob* job)>;

    explicit RecordingWindow(Handler handler = {});

    sys::LRESULT Deliver(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override;

    /// Every message so far, in order.
    std::vector<ReceivedMessage> Messages() const;
    /// The messages of one kind, in order.
    std::vector<ReceivedMessage> Messages(sys::UINT message) const;
    /// Waits until a WM_ERASE_DONE has been handled; false after the timeout.
    bool WaitForDone(std::chrono::milliseconds timeout) const;

  private:
    Handler m_handler;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_doneSeen;
    std::vector<ReceivedMessage> m_messages;
    bool m_done = false;
};

/// What the main window does with WM_ERASE_DONE: the closing record, the log closed, the run
/// no longer running. Other messages are left alone.
void FinishRunLikeMainWindow(const ReceivedMessage& message, std::size_t indexOfKind,
                             EraseJob* job);

/// A RecordingWindow registered in the window registry for the lifetime of this object.
class RegisteredWindow {
  public:
    explicit RegisteredWindow(RecordingWindow::Handler handler = {});
    ~RegisteredWindow();
    RegisteredWindow(const RegisteredWindow&) = delete;
    RegisteredWindow& operator=(const RegisteredWindow&) = delete;

    sys::HWND Handle() const { return m_handle; }
    RecordingWindow& Window() const { return *m_window; }
    /// Unregisters now (as a closing window does); later messages to the handle fail.
    void Close();

  private:
    std::shared_ptr<RecordingWindow> m_window;
    sys::HWND m_handle;
};

}  // namespace zeltest
