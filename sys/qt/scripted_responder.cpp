/*
 * Answers message boxes without showing anything: each call takes a queued answer, records the box
 * and then runs the callback. One mutex guards queue, record and callback, and the readers return
 * copies, which later boxes do not change.
 */
#include "sys/qt/scripted_responder.h"

namespace sys::qt {

void ScriptedResponder::Answer(int answer) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

void ScriptedResponder::Answer(std::initializer_list<int> answers) {
    std::lock_guard lock(m_mutex);
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

void ScriptedResponder::OnBox(std::function<void(const Box&)> callback) {
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

int ScriptedResponder::MessageBox(HWND owner, const std::u16string& text,
                                  const std::u16string& caption, UINT type) {
    Box box{.owner = owner, .text = text, .caption = caption, .type = type, .answer = IDOK};
    std::function<void(const Box&)> callback;
    {
        // Taking the answer and recording the box under one lock keeps both in the same order when
        // several threads ask. After Answer({IDNO, IDYES}), the third box gets IDOK.
        std::lock_guard lock(m_mutex);
        if (!m_answers.empty()) {
            box.answer = m_answers.front();
            m_answers.pop_front();
        }
        m_boxes.push_back(box);
        // Works on a copy, so OnBox may replace the callback while it runs. The box is already
        // recorded, so Count() includes it there.
        callback = m_callback;
    }
    // Outside the lock: the callback may read the record or queue answers.
    if (callback)
        callback(box);
    return box.answer;
}

std::vector<ScriptedResponder::Box> ScriptedResponder::Boxes() const {
    std::lock_guard lock(m_mutex);
    return m_boxes;
}

std::vector<std::u16string> ScriptedResponder::Texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::u16string> texts;
    texts.reserve(m_boxes.size());
    for (const Box& box : m_boxes)
        texts.push_back(box.text);
    return texts;
}

std::size_t ScriptedResponder::Count() const {
    std::lock_guard lock(m_mutex);
    return m_boxes.size();
}

void ScriptedResponder::Clear() {
    std::lock_guard lock(m_mutex);
    m_boxes.clear();
}

}  // namespace sys::qt
