// A message-box host for tests: records every box and answers from a script.
//
// Install it with sys::InstallUiHost (or ScopedResponder) before the code under test asks
// anything. Each box takes the next queued answer; when the queue is empty the answer is
// IDOK. An optional callback runs inside each box, on the asking thread, before it
// answers, so a test can look at the state the program is in while the box is up (is
// the dialog still open? what does the status line read?). Thread-safe: a worker thread
// may ask while the test's thread reads the record.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sys/types.h"
#include "sys/ui.h"

namespace sys::qt {

class ScriptedResponder : public UiHost {
  public:
    struct Box {
        HWND owner = nullptr;
        std::u16string text;
        std::u16string caption;
        UINT type = 0;
        int answer = 0;
    };

    /// Queues the answers of the next boxes, in order.
    void Answer(int answer);
    void Answer(std::initializer_list<int> answers);
    /// Runs inside every box before it answers (null: none).
    void OnBox(std::function<void(const Box&)> callback);

    int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                   UINT type) override;

    /// Every box shown so far, in order.
    std::vector<Box> Boxes() const;
    /// The texts of the boxes shown so far, in order.
    std::vector<std::u16string> Texts() const;
    /// Number of boxes shown so far.
    std::size_t Count() const;
    /// Forgets the boxes shown so far (queued answers stay).
    void Clear();

  private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::vector<Box> m_boxes;
    std::function<void(const Box&)> m_callback;
};

/// Installs a responder for a scope and puts the previous host back afterwards.
class ScopedResponder {
  public:
    ScopedResponder() : m_previous(InstallUiHost(&m_responder)) {}
    ~ScopedResponder() { InstallUiHost(m_previous); }
    ScopedResponder(const ScopedResponder&) = delete;
    ScopedResponder& operator=(const ScopedResponder&) = delete;

    ScriptedResponder* operator->() { return &m_responder; }
    ScriptedResponder& operator*() { return m_responder; }

  private:
    ScriptedResponder m_responder;
    UiHost* m_previous;
};

}  // namespace sys::qt
