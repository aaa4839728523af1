/*
 * Captures what the code under test shows and sends to the user interface, so that a test can
 * check it afterwards. Boxes and messages are stored under a mutex on the thread that delivers
 * them, and readers get copies. RegisteredWindow gives a RecordingWindow a handle; a delivered
 * message is then snapshotted, stored and passed to the handler, and WM_ERASE_DONE finally wakes
 * WaitForDone.
 */
#include "ui_recorder.h"

#include "engine/erase_log.h"
#include "sys/utf.h"

namespace zeltest {

// --- RecordingUiHost ------------------------------------------------------------

RecordingUiHost::RecordingUiHost() : m_previous(sys::InstallUiHost(this)) {}

RecordingUiHost::~RecordingUiHost() {
    // Putting the previous host back lets recorders nest, provided they are destroyed in reverse
    // order of creation.
    sys::InstallUiHost(m_previous);
}

int RecordingUiHost::MessageBox(sys::HWND owner, const std::u16string& text,
                                const std::u16string& caption, sys::UINT type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boxes.push_back({owner, text, caption, type});
    if (m_answers.empty())
        return sys::IDOK;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void RecordingUiHost::QueueAnswers(std::initializer_list<int> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

std::vector<ShownBox> RecordingUiHost::Boxes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}

std::vector<std::string> RecordingUiHost::Texts() const {
    std::vector<std::string> texts;
    // Boxes() locks and returns a copy, so the conversion runs without holding the mutex.
    for (const ShownBox& box : Boxes())
        texts.push_back(sys::Utf8FromUtf16(box.text));
    return texts;
}

// --- RecordingWindow ------------------------------------------------------------

RecordingWindow::RecordingWindow(Handler handler) : m_handler(std::move(handler)) {}

sys::LRESULT RecordingWindow::Deliver(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) {
    ReceivedMessage seen{.message = message, .wParam = wParam, .lParam = lParam};
    EraseJob* job = nullptr;
    if (message == WM_ERASE_PROGRESS || message == WM_ERASE_DONE) {
        job = reinterpret_cast<EraseJob*>(lParam);
        if (job) {
            // Copied by value now, because the job goes on changing after this message.
            seen.pass = job->pass;
            seen.sector = job->sector;
            seen.passCount = job->passCount;
            seen.stop = job->stop.load();
        }
    }
    std::size_t indexOfKind = 0;
    {
        // The lock ends with this block, before the handler runs: a handler that calls Messages()
        // would otherwise deadlock on the non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const ReceivedMessage& m : m_messages)
            if (m.message == message)
                ++indexOfKind;
        m_messages.push_back(seen);
    }
    if (m_handler)
        m_handler(seen, indexOfKind, job);
    // Signalled only after the handler has returned, so a successful WaitForDone means its work is
    // finished too.
    if (message == WM_ERASE_DONE) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_doneSeen.notify_all();
    }
    return 0;
}

std::vector<ReceivedMessage> RecordingWindow::Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::vector<ReceivedMessage> RecordingWindow::Messages(sys::UINT message) const {
    std::vector<ReceivedMessage> kind;
    for (const ReceivedMessage& m : Messages())
        if (m.message == message)
            kind.push_back(m);
    return kind;
}

bool RecordingWindow::WaitForDone(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers a done message that came before the wait began, as well as spurious
    // wake-ups.
    return m_doneSeen.wait_for(lock, timeout, [this] { return m_done; });
}

void FinishRunLikeMainWindow(const ReceivedMessage& message, std::size_t, EraseJob* job) {
    if (message.message != WM_ERASE_DONE || !job)
        return;
    // The log is finished before running drops to 0, so a thread watching running does not
    // overtake it.
    FinishLog(job, message.wParam != 0);
    job->running = 0;
}

// --- RegisteredWindow -------------------------------------------------------------

RegisteredWindow::RegisteredWindow(RecordingWindow::Handler handler)
    : m_window(std::make_shared<RecordingWindow>(std::move(handler))),
      m_handle(sys::RegisterWindow(m_window)) {}

RegisteredWindow::~RegisteredWindow() {
    Close();
}

void RegisteredWindow::Close() {
    sys::UnregisterWindow(m_handle);
}

}  // namespace zeltest
