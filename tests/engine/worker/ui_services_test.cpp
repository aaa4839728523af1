// The window registry, synchronous messages, the message-box hook and the thread start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "sys/error.h"
#include "sys/ui.h"
#include "sys/utf.h"
#include "ui_recorder.h"

namespace {

using namespace std::chrono_literals;

// A window whose handler runs a function of the test.
class LambdaWindow : public sys::WindowTarget {
  public:
    explicit LambdaWindow(std::function<sys::LRESULT(sys::UINT, sys::WPARAM, sys::LPARAM)> f)
        : m_f(std::move(f)) {}
    sys::LRESULT Deliver(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override {
        return m_f(message, wParam, lParam);
    }

  private:
    // Owned by the window and destroyed with it. What a test's lambda captures by reference must
    // outlive the last delivery, not just the registration.
    std::function<sys::LRESULT(sys::UINT, sys::WPARAM, sys::LPARAM)> m_f;
};

TEST(WindowRegistry, DeliversToTheRegisteredWindowAndReturnsItsResult) {
    auto window = std::make_shared<LambdaWindow>(
        [](sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) -> sys::LRESULT {
            // The weights give each argument a decimal place of its own, so a swapped or dropped
            // argument changes the sum: 7, 2, 3 gives 7 + 20 + 300 = 327.
            return static_cast<sys::LRESULT>(message) + static_cast<sys::LRESULT>(wParam) * 10 +
                   lParam * 100;
        });
    sys::HWND handle = sys::RegisterWindow(window);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(sys::IsWindow(handle));
    EXPECT_EQ(sys::SendMessageW(handle, 7, 2, 3), 7 + 20 + 300);

    // Starts at a value the handler does not return here, so a delivery that leaves it unset
    // shows. The return value reports whether the message was delivered, apart from what the
    // handler answered.
    sys::LRESULT result = -1;
    EXPECT_TRUE(sys::DeliverMessage(handle, 1, 1, 1, &result));
    EXPECT_EQ(result, 111);
    sys::UnregisterWindow(handle);
}

TEST(WindowRegistry, MessagesToUnknownWindowsFailWithInvalidHandle) {
    // Closed before the table is built but kept as an object, so that its recorded messages can
    // still be checked after the loop.
    zeltest::RegisteredWindow closed;
    closed.Close();
    struct Case {
        const char* name;
        sys::HWND handle;
    };
    const Case cases[] = {
        {.name = "null", .handle = nullptr},
        {.name = "never registered", .handle = reinterpret_cast<sys::HWND>(0x7FFFFFF0)},
        {.name = "unregistered", .handle = closed.Handle()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared in each round so that the code read below comes from this send. The 0 that
        // SendMessageW returns is no proof of failure, since a handler may return 0 too.
        sys::SetLastError(sys::ERROR_SUCCESS);
        EXPECT_EQ(sys::SendMessageW(c.handle, WM_ERASE_PROGRESS, 0, 0), 0);
        EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_WINDOW_HANDLE);
        // A failed delivery must overwrite the result with 0; the 5 would remain if it were left
        // alone.
        sys::LRESULT result = 5;
        EXPECT_FALSE(sys::DeliverMessage(c.handle, WM_ERASE_DONE, 1, 0, &result));
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(sys::IsWindow(c.handle));
        sys::UnregisterWindow(c.handle);  // harmless
    }
    EXPECT_TRUE(closed.Window().Messages().empty());
}

TEST(WindowRegistry, AHandleIsNeverReusedByALaterWindow) {
    zeltest::RegisteredWindow first;
    const sys::HWND stale = first.Handle();
    first.Close();
    zeltest::RegisteredWindow second;
    EXPECT_NE(second.Handle(), stale);
    // Were the number given out again, this message would turn up in the second window's list.
    sys::SendMessageW(stale, WM_ERASE_PROGRESS, 0, 0);
    EXPECT_TRUE(second.Window().Messages().empty());
}

// A window closed while a message to it is being handled stays alive until the handler
// returns, and is destroyed once nobody uses it; later messages fail.
TEST(WindowRegistry, UnregisteringDuringDeliveryKeepsTheTargetUntilTheHandlerReturns) {
    // The two promises fix the order without sleeping: entered tells the test that the handler is
    // running, release holds it there until the checks are done. A promise takes one value, so a
    // second run of the handler would throw.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> handlerFinished{false};
    auto window = std::make_shared<LambdaWindow>([&](sys::UINT, sys::WPARAM, sys::LPARAM) {
        entered.set_value();
        released.wait();
        handlerFinished = true;
        return sys::LRESULT{42};
    });
    // Watches without owning. The move on the next line gives up the test's own reference, so from
    // then on the test itself does not keep the window alive.
    std::weak_ptr<LambdaWindow> watch = window;
    sys::HWND handle = sys::RegisterWindow(std::move(window));

    // Needs a thread of its own: a deferred call would start at sent.get(), and the wait for
    // entered before it would never end.
    std::future<sys::LRESULT> sent = std::async(std::launch::async, [handle] {
        return sys::SendMessageW(handle, WM_ERASE_PROGRESS, 0, 0);
    });
    entered.get_future().wait();
    sys::UnregisterWindow(handle);  // must not wait for the handler (no lock held during Deliver)
    EXPECT_FALSE(sys::IsWindow(handle));
    EXPECT_FALSE(watch.expired()) << "target destroyed while its handler runs";
    // Must come before sent.get(), which waits for the send and so for the handler that this lets
    // go.
    release.set_value();
    EXPECT_EQ(sent.get(), 42);
    EXPECT_TRUE(handlerFinished);
    EXPECT_TRUE(watch.expired()) << "target kept after its last message";
    EXPECT_EQ(sys::SendMessageW(handle, WM_ERASE_PROGRESS, 0, 0), 0);
}

// Handlers may use the registry themselves: close their window, or send to another one.
TEST(WindowRegistry, AHandlerMayUnregisterItselfAndSendToAnotherWindow) {
    zeltest::RegisteredWindow other;
    // Captured by reference because the handle exists only once the window is registered; the
    // handler reads it when the message arrives.
    sys::HWND self = nullptr;
    auto window = std::make_shared<LambdaWindow>([&](sys::UINT, sys::WPARAM, sys::LPARAM) {
        sys::SendMessageW(other.Handle(), WM_ERASE_PROGRESS, 9, 0);
        // Drops the registration while this very lambda is running; the 1 returned afterwards must
        // still reach the sender.
        sys::UnregisterWindow(self);
        return sys::LRESULT{1};
    });
    self = sys::RegisterWindow(std::move(window));
    EXPECT_EQ(sys::SendMessageW(self, 1, 0, 0), 1);
    EXPECT_FALSE(sys::IsWindow(self));
    ASSERT_EQ(other.Window().Messages().size(), 1u);
    EXPECT_EQ(other.Window().Messages()[0].wParam, 9u);
}

TEST(StartThread, RunsTheProcedureDetachedOnAnotherThread) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool ran = false;
        std::thread::id id;
    } shared;
    // Captures nothing, so it converts to a plain function pointer; its state travels through the
    // void pointer instead.
    auto proc = [](void* arg) -> unsigned {
        auto* s = static_cast<Shared*>(arg);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->ran = true;
        s->id = std::this_thread::get_id();
        s->cv.notify_all();
        return 0;
    };
    ASSERT_TRUE(sys::StartThread(proc, &shared));
    std::unique_lock<std::mutex> lock(shared.mutex);
    // The thread is detached and cannot be joined, so the flag stands in for a join. The predicate
    // also covers a thread that finished before the wait began.
    ASSERT_TRUE(shared.cv.wait_for(lock, 10s, [&] { return shared.ran; }));
    EXPECT_NE(shared.id, std::this_thread::get_id());
}

TEST(StartThread, RefusesAMissingProcedure) {
    sys::SetLastError(sys::ERROR_SUCCESS);
    EXPECT_FALSE(sys::StartThread(nullptr, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
}

// A message from another thread returns only after the handler has run.
TEST(StartThread, SendMessageFromAWorkerWaitsForTheHandler) {
    std::atomic<int> handled{0};
    // Three outcomes can be told apart: -1 if the worker never stored a value, 0 if the send
    // returned before the handler was done, 1 if it waited.
    std::atomic<int> seenAfterSend{-1};
    auto window = std::make_shared<LambdaWindow>([&](sys::UINT, sys::WPARAM, sys::LPARAM) {
        // Gives a send that does not wait enough time to return first and store 0.
        std::this_thread::sleep_for(20ms);
        handled = 1;
        return sys::LRESULT{0};
    });
    sys::HWND handle = sys::RegisterWindow(std::move(window));
    struct Args {
        sys::HWND handle;
        std::atomic<int>* handled;
        std::atomic<int>* seen;
        std::promise<void> done;
    } args{handle, &handled, &seenAfterSend, {}};
    std::future<void> done = args.done.get_future();
    ASSERT_TRUE(sys::StartThread(
        [](void* p) -> unsigned {
            auto* a = static_cast<Args*>(p);
            sys::SendMessageW(a->handle, WM_ERASE_PROGRESS, 0, 0);
            *a->seen = a->handled->load();
            // Comes after the store, so a ready future means that seenAfterSend has its final
            // value.
            a->done.set_value();
            return 0;
        },
        &args));
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(seenAfterSend, 1);
    sys::UnregisterWindow(handle);
}

TEST(MessageBox, GoesToTheInstalledHostWithItsTextsAndAnswer) {
    zeltest::RecordingUiHost host;
    // One answer for two boxes: the first takes the cancel, and the second, with the queue empty,
    // is answered OK.
    host.QueueAnswers({sys::IDCANCEL});
    const sys::HWND owner = reinterpret_cast<sys::HWND>(0x10);
    EXPECT_EQ(sys::MessageBoxW(owner, u"Bitte OK klicken um Löschvorgang zu unterbrechen",
                               u"ZEL Quillane", sys::MB_OKCANCEL | sys::MB_ICONEXCLAMATION),
              sys::IDCANCEL);
    EXPECT_EQ(sys::MessageBoxW(nullptr, u"second", u"ZEL Quillane", sys::MB_OK), sys::IDOK);
    const auto boxes = host.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].text, u"Bitte OK klicken um Löschvorgang zu unterbrechen");
    EXPECT_EQ(boxes[0].caption, u"ZEL Quillane");
    EXPECT_EQ(boxes[0].type, sys::MB_OKCANCEL | sys::MB_ICONEXCLAMATION);
    EXPECT_EQ(sys::Utf8FromUtf16(boxes[1].text), "second");
}

TEST(MessageBox, WithoutAHostPrintsToStandardErrorAndAnswersOk) {
    // Installing returns the previous host, so null shows that there was none. A leftover host
    // would take the box, and nothing would be printed.
    ASSERT_EQ(sys::InstallUiHost(nullptr), nullptr) << "a host was left installed";
    testing::internal::CaptureStderr();
    const int answer = sys::MessageBoxW(nullptr, u"Could not write to /ZelWipe.txt. Löschen",
                                        u"ZEL Quillane", sys::MB_OKCANCEL);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, sys::IDOK);
    // Caption, colon, text and newline, in UTF-8: the ö becomes the two bytes C3 B6. The s after
    // them is no hex digit, so the escape ends there.
    EXPECT_EQ(printed, "ZEL Quillane: Could not write to /ZelWipe.txt. L\xC3\xB6schen\n");
}

TEST(MessageBox, HostIsRestoredWhenTheRecorderEnds) {
    {
        zeltest::RecordingUiHost outer;
        {
            zeltest::RecordingUiHost inner;
            sys::MessageBoxW(nullptr, u"inner", u"", sys::MB_OK);
            EXPECT_EQ(inner.Boxes().size(), 1u);
        }
        // Must reach the outer recorder again, not standard error. The count of one below also
        // shows that the inner box was not passed on to it.
        sys::MessageBoxW(nullptr, u"outer", u"", sys::MB_OK);
        ASSERT_EQ(outer.Boxes().size(), 1u);
        EXPECT_EQ(outer.Texts()[0], "outer");
    }
    EXPECT_EQ(sys::InstallUiHost(nullptr), nullptr);
}

}  // namespace
