#include "engine/fast_random.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "cipher/counter_stream.h"

namespace {

std::atomic<std::uint64_t> g_nextId{1};

// Each thread keeps one cipher keyed for the generator it used last, and a stretch of that
// generator's stream made ahead: the schemes ask sector by sector, and one cipher call per
// sector would cost more than the cipher itself. Long runs go straight into the caller's
// buffer.
constexpr std::uint32_t kAhead = 64 * 1024;

struct ThreadStream {
    fast_cipher::CounterStream cipher;
    std::uint64_t generator = 0;  // id of the generator keyed in; 0: none
    std::uint32_t pass = 0;
    std::uint64_t first = 0;  // disk offset of ahead[0]
    std::uint32_t made = 0;   // bytes of ahead that hold the stream
    alignas(64) unsigned char ahead[kAhead];
};

thread_local ThreadStream t_stream;

// The counter block of a place: the pass in the high eight bytes, the 16-byte block of the
// disk in the low eight, both big-endian as the counter mode counts.
void CounterBlock(std::uint32_t pass, std::uint64_t offset, std::uint8_t (&block)[16]) {
    const std::uint64_t high = pass;
    const std::uint64_t low = offset / 16;
    for (int i = 0; i < 8; ++i) {
        block[7 - i] = static_cast<std::uint8_t>(high >> (8 * i));
        block[15 - i] = static_cast<std::uint8_t>(low >> (8 * i));
    }
}

[[noreturn]] void CipherFailed() {
    throw std::runtime_error("the AES-256-CTR cipher could not be set up");
}

void Make(ThreadStream& s, std::uint32_t pass, std::uint64_t offset, unsigned char* out,
          std::uint32_t length) {
    std::uint8_t block[16];
    CounterBlock(pass, offset, block);
    if (!s.cipher.Make(block, out, length))
        CipherFailed();
}

// Long runs are split into parts made at once by the calling thread and a few helper threads:
// every place of the stream stands on its own, so the parts need nothing of each other. Each
// takes the next part not yet taken; a helper that wakes late finds nothing left, so a busy
// machine costs no more than one thread would. The helpers live as long as the process.
constexpr std::uint32_t kSplitBytes = 256 * 1024;  // runs from this long are split
constexpr std::uint32_t kPartBytes = 64 * 1024;    // no part shorter

class HelperThreads {
  public:
    static HelperThreads& Instance() {
        // Never destroyed: helpers still waiting when the process ends just end with it.
        static HelperThreads* helpers = new HelperThreads;
        return *helpers;
    }

    std::size_t Count() const { return m_threads.size(); }

    // Runs every part and returns once all are done; a part's exception comes out here.
    void Run(std::vector<std::function<void()>> parts) {
        auto run = std::make_shared<Shared>();
        run->parts = std::move(parts);
        {
            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < m_threads.size(); ++i)
                m_work.push_back(run);
        }
        m_changed.notify_all();
        Take(*run);
        std::unique_lock lock(run->mutex);
        run->changed.wait(lock, [&] { return run->done == run->parts.size(); });
        if (run->failure)
            std::rethrow_exception(run->failure);
    }

  private:
    struct Shared {
        std::vector<std::function<void()>> parts;
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t done = 0;
        std::exception_ptr failure;
    };

    // Makes parts of `run` until none is left.
    static void Take(Shared& run) {
        for (;;) {
            const std::size_t i = run.next.fetch_add(1);
            if (i >= run.parts.size())
                return;
            std::exception_ptr caught;
            try {
                run.parts[i]();
            } catch (...) {
                caught = std::current_exception();
            }
            std::lock_guard lock(run.mutex);
            if (caught && !run.failure)
                run.failure = caught;
            if (++run.done == run.parts.size())
                run.changed.notify_all();
        }
    }

    HelperThreads() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned helpers = std::min(3u, cores / 2);
        try {
            for (unsigned i = 0; i < helpers; ++i)
                m_threads.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none: the runs are made on the calling thread.
        }
        for (std::thread& t : m_threads)
            t.detach();
    }

    void Serve() {
        for (;;) {
            std::shared_ptr<Shared> run;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_work.empty(); });
                run = std::move(m_work.front());
                m_work.pop_front();
            }
            Take(*run);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Shared>> m_work;
    std::vector<std::thread> m_threads;
};

}  // namespace

std::shared_ptr<const FastRandom> FastRandom::Create() {
    Key key;
    if (!fast_cipher::SystemRandom(key.data(), key.size()))
        throw std::runtime_error(
            "no key for the fast generator: the system's random source "
            "gives nothing");
    auto generator = std::make_shared<const FastRandom>(key);
    std::memset(key.data(), 0, key.size());
    return generator;
}

FastRandom::FastRandom(const Key& key) : m_key(key), m_id(g_nextId.fetch_add(1)) {}

FastRandom::~FastRandom() {
    // The key goes with the generator; a thread's cipher keyed with it is keyed anew before
    // it serves another generator (ids are never reused).
    volatile std::uint8_t* p = m_key.data();
    for (std::size_t i = 0; i < m_key.size(); ++i)
        p[i] = 0;
}

void FastRandom::Fill(std::uint32_t pass, std::uint64_t offset, unsigned char* buffer,
                      std::uint32_t length) const {
    HelperThreads& helpers = HelperThreads::Instance();
    if (length < kSplitBytes || offset % 16 != 0 || helpers.Count() == 0) {
        FillHere(pass, offset, buffer, length);
        return;
    }
    // Whole 16-byte blocks to every part; the last takes what is left. A few parts per thread,
    // so that threads that start late still share the work.
    const std::size_t count = std::min<std::size_t>(
        4 * (helpers.Count() + 1), std::max<std::uint32_t>(1, length / kPartBytes));
    std::uint32_t each = length / static_cast<std::uint32_t>(count);
    each -= each % 16;
    std::vector<std::function<void()>> parts;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t at = static_cast<std::uint32_t>(i) * each;
        const std::uint32_t part = i + 1 == count ? length - at : each;
        parts.emplace_back([=, this] { FillHere(pass, offset + at, buffer + at, part); });
    }
    helpers.Run(std::move(parts));
}

void FastRandom::FillHere(std::uint32_t pass, std::uint64_t offset, unsigned char* buffer,
                          std::uint32_t length) const {
    ThreadStream& s = t_stream;
    if (s.generator != m_id) {
        if (!s.cipher.Key(m_key.data()))
            CipherFailed();
        s.generator = m_id;
        s.made = 0;
    }
    while (length != 0) {
        const bool inside =
            s.made != 0 && s.pass == pass && offset >= s.first && offset < s.first + s.made;
        if (!inside && length >= kAhead) {
            // A long run goes straight into the buffer; the stretch made ahead stays valid.
            const std::uint32_t whole = length - length % 16;
            Make(s, pass, offset, buffer, whole);
            buffer += whole;
            offset += whole;
            length -= whole;
            continue;
        }
        if (!inside) {
            // The stretch that starts here.
            Make(s, pass, offset - offset % 16, s.ahead, kAhead);
            s.pass = pass;
            s.first = offset - offset % 16;
            s.made = kAhead;
        }
        const auto at = static_cast<std::uint32_t>(offset - s.first);
        const std::uint32_t part = std::min(length, s.made - at);
        std::memcpy(buffer, s.ahead + at, part);
        buffer += part;
        offset += part;
        length -= part;
    }
}
