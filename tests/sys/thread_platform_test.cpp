// A backend installed for one thread is what that thread's calls reach, ahead of the one
// installed for the process; other threads keep seeing the process's.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "sys/fileapi.h"
#include "sys/forwarding_platform.h"

namespace {

// The host machine, but with a Windows directory that names the backend.
class Named : public sys::ForwardingPlatform {
  public:
    explicit Named(std::u16string name)
        : ForwardingPlatform(sys::HostPlatform()), m_name(std::move(name)) {}
    sys::UINT GetWindowsDirectory(sys::LPWSTR buffer, sys::UINT size) override {
        if (size <= m_name.size())
            return static_cast<sys::UINT>(m_name.size() + 1);
        m_name.copy(buffer, m_name.size());
        buffer[m_name.size()] = 0;
        return static_cast<sys::UINT>(m_name.size());
    }

  private:
    std::u16string m_name;
};

std::u16string Seen() {
    sys::WCHAR buffer[64] = {};
    sys::GetWindowsDirectoryW(buffer, 64);
    return buffer;
}

TEST(ThreadPlatform, OnlyItsThreadSeesItAndTheGuardRestores) {
    Named process(u"process"), first(u"first"), second(u"second");
    sys::ScopedPlatform processGuard(process);
    std::u16string inFirst, inFirstNested, inFirstAfter, inSecond, inPlain;
    std::thread a([&] {
        sys::ScopedThreadPlatform guard(first);
        inFirst = Seen();
        {
            sys::ScopedThreadPlatform nested(second);
            inFirstNested = Seen();
        }
        inFirstAfter = Seen();
    });
    std::thread b([&] {
        sys::ScopedThreadPlatform guard(second);
        inSecond = Seen();
    });
    std::thread c([&] { inPlain = Seen(); });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(inFirst, u"first");
    EXPECT_EQ(inFirstNested, u"second");
    EXPECT_EQ(inFirstAfter, u"first");
    EXPECT_EQ(inSecond, u"second");
    EXPECT_EQ(inPlain, u"process");
    EXPECT_EQ(Seen(), u"process");
    EXPECT_EQ(sys::InstallThreadPlatform(nullptr), nullptr);
}

}  // namespace
