// The firmware erase runner: checks, the command of each command set, status polling and the
// security erase sequence with its temporary password.
#include "disklib/sanitize.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <new>
#include <random>
#include <thread>

#include "disklib/ata_commands.h"
#include "disklib/drive.h"
#include "disklib/hidden_area.h"
#include "disklib/nvme_commands.h"
#include "disklib/scsi_commands.h"
#include "sys/platform.h"

namespace zel_disklib {

namespace {

constexpr sys::DWORD kCommandTimeout = 30;       // seconds, for commands that return at once
constexpr sys::DWORD kFormatTimeout = 4 * 3600;  // Format NVM runs to its end
constexpr int kUnansweredPollsAllowed = 3;

const char* const kFrozenHowTo =
    "suspend and resume the computer, or unplug and replug the drive while the computer runs, "
    "to unfreeze it, then try again";

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value & 0xFFu);
    return text;
}

std::string AtaStatusText(const AtaResult& r) {
    if (!r.sent)
        return "not sent (system error " + std::to_string(r.systemError) + ")";
    if (r.Ok())
        return "ok";
    if (r.Aborted())
        return "aborted (error " + Hex(r.error) + ")";
    return "failed (status " + Hex(r.status) + ", error " + Hex(r.error) + ")";
}

std::string ScsiStatusText(const ScsiResult& r) {
    if (!r.sent)
        return "not sent (system error " + std::to_string(r.systemError) + ")";
    if (r.Good())
        return "ok";
    const ScsiSense s = SenseOf(r);
    if (!s.valid)
        return "status " + Hex(r.status);
    return "status " + Hex(r.status) + ", sense key " + Hex(s.key) + ", " + Hex(s.asc) + "/" +
           Hex(s.ascq);
}

std::string NvmeStatusText(const NvmeResult& r) {
    if (!r.sent)
        return "not sent (system error " + std::to_string(r.systemError) + ")";
    if (r.Ok())
        return "ok";
    return "status type " + std::to_string(r.status >> 8) + ", code " + Hex(r.status & 0xFF);
}

std::string ActionList(const DriveCapabilities& caps) {
    std::string list;
    for (SanitizeAction a : SupportedSanitizeActions(caps)) {
        if (!list.empty())
            list += ", ";
        list += SanitizeActionName(a);
    }
    return list;
}

// One status poll of a running sanitize.
struct Poll {
    enum class State { InProgress, Done, Failed, Unanswered } state = State::Unanswered;
    double fraction = -1;
    std::string message;
};

class Runner {
  public:
    Runner(Drive& drive, const DriveCapabilities& caps, SanitizeClock& clock,
           const SanitizeOptions& options, SanitizeReport& report)
        : m_drive(drive), m_caps(caps), m_clock(clock), m_options(options), m_report(report) {}

    void Record(std::string command, std::string status) {
        m_report.commands.push_back({std::move(command), std::move(status), m_clock.Now()});
    }
    void Note(const std::string& text) {
        if (m_options.note)
            m_options.note(text);
    }

    bool Start(SanitizeAction action);
    void Follow();
    void FormatNvm(SanitizeAction action);
    void SecurityErase();

  private:
    Poll PollOnce();
    AtaResult Ata(const AtaCommand& c, const char* name, void* data = nullptr,
                  sys::DWORD length = 0) {
        const AtaResult r = m_drive.AtaCommand(c, data, length);
        Record(name, AtaStatusText(r));
        return r;
    }
    bool ReadSecurity(AtaSecurityState* state);
    template <typename Command>
    auto WhileBlocking(double estimate, Command&& command) -> decltype(command());

    Drive& m_drive;
    const DriveCapabilities& m_caps;
    SanitizeClock& m_clock;
    const SanitizeOptions& m_options;
    SanitizeReport& m_report;
};

// Sends a command that returns only once the drive has finished (SECURITY ERASE UNIT, Format
// NVM) from a thread of its own, on the calling thread's machine, and meanwhile tells the time
// it has taken every poll interval, against the drive's estimate where it gives one. Giving up
// the waiting cannot stop the command: then the progress reports end, and the command is still
// waited for, since what comes after it (clearing a password) must not be left undone.
template <typename Command>
auto Runner::WhileBlocking(double estimate, Command&& command) -> decltype(command()) {
    using Result = decltype(command());
    std::promise<Result> promise;
    std::future<Result> future = promise.get_future();
    sys::Platform& machine = sys::CurrentPlatform();
    std::thread sender;
    try {
        sender = std::thread([&] {
            sys::ScopedThreadPlatform guard(machine);
            promise.set_value(command());
        });
    } catch (const std::system_error&) {
        return command();  // no thread to be had: sent from here, without progress meanwhile
    }
    const double start = m_clock.Now();
    bool watching = true;
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (!watching) {
            future.wait();
            break;
        }
        const double now = m_clock.Now();
        SanitizeProgress progress;
        progress.elapsedSeconds = now - m_report.startTime;
        progress.fraction = BlockingCommandFraction(now - start, estimate);
        progress.estimated = progress.fraction >= 0;
        progress.estimateSeconds = estimate;
        if (estimate > now - start)
            progress.secondsLeft = estimate - (now - start);
        if (m_options.progress)
            m_options.progress(progress);
        if (!m_clock.Wait(m_options.pollSeconds)) {
            watching = false;
            Note("the drive's command cannot be stopped; waiting for it to return");
        }
    }
    sender.join();
    return future.get();
}

bool Runner::Start(SanitizeAction action) {
    switch (m_caps.commandSet) {
        case CommandSet::Ata: {
            const AtaSanitizeOperation op =
                action == SanitizeAction::Crypto  ? AtaSanitizeOperation::CryptoScramble
                : action == SanitizeAction::Block ? AtaSanitizeOperation::BlockErase
                                                  : AtaSanitizeOperation::Overwrite;
            const AtaResult r = Ata(AtaSanitize(op, 0), m_report.commandText.c_str());
            if (r.Ok())
                return true;
            const AtaSanitizeStatus s = DecodeAtaSanitizeStatus(r);
            m_report.message = s.reason == 3 ? std::string(
                                                   "the drive's sanitize commands are "
                                                   "frozen; ") +
                                                   kFrozenHowTo
                               : s.reason == 2 ? "the drive refused the command as unsupported"
                               : r.sent        ? "the drive refused the command"
                                               : "the command could not be sent to the drive";
            return false;
        }
        case CommandSet::Scsi: {
            const ScsiSanitizeAction sa =
                action == SanitizeAction::Crypto  ? ScsiSanitizeAction::CryptoErase
                : action == SanitizeAction::Block ? ScsiSanitizeAction::BlockErase
                                                  : ScsiSanitizeAction::Overwrite;
            std::vector<std::uint8_t> parameters;
            if (sa == ScsiSanitizeAction::Overwrite)
                parameters = ScsiOverwriteParameters(0);
            const auto cdb = ScsiSanitizeCdb(sa, static_cast<std::uint16_t>(parameters.size()));
            const ScsiResult r = m_drive.ScsiCommand(
                cdb.data(), cdb.size(),
                parameters.empty() ? sys::SCSI_IOCTL_DATA_UNSPECIFIED : sys::SCSI_IOCTL_DATA_OUT,
                parameters.empty() ? nullptr : parameters.data(),
                static_cast<sys::DWORD>(parameters.size()), kCommandTimeout);
            Record(m_report.commandText, ScsiStatusText(r));
            if (r.Good())
                return true;
            m_report.message = r.sent ? "the drive refused the command"
                                      : "the command could not be sent to the drive";
            return false;
        }
        case CommandSet::Nvme: {
            const NvmeSanitizeAction sa =
                action == SanitizeAction::Crypto  ? NvmeSanitizeAction::CryptoErase
                : action == SanitizeAction::Block ? NvmeSanitizeAction::BlockErase
                                                  : NvmeSanitizeAction::Overwrite;
            const NvmeResult r = m_drive.NvmeAdminCommand(NvmeSanitize(sa, 0), NvmeData::None,
                                                          nullptr, 0, kCommandTimeout);
            Record(m_report.commandText, NvmeStatusText(r));
            if (r.Ok())
                return true;
            m_report.message = r.status == kNvmeSanitizeInProgress
                                   ? "a sanitize is already in progress on the drive"
                               : r.sent ? "the drive refused the command"
                                        : "the command could not be sent to the drive";
            return false;
        }
        case CommandSet::None:
            break;
    }
    m_report.message = "the drive does not support sanitize";
    return false;
}

Poll Runner::PollOnce() {
    Poll p;
    switch (m_caps.commandSet) {
        case CommandSet::Ata: {
            const AtaResult r =
                Ata(AtaSanitize(AtaSanitizeOperation::Status), "ATA SANITIZE STATUS EXT");
            const AtaSanitizeStatus s = DecodeAtaSanitizeStatus(r);
            if (s.inProgress) {
                p.state = Poll::State::InProgress;
                p.fraction = s.fraction;
            } else if (s.failed) {
                p.state = Poll::State::Failed;
                p.message = "the drive reports that the sanitize failed";
            } else if (s.commandOk) {
                p.state = s.lastSucceeded ? Poll::State::Done : Poll::State::Failed;
                if (!s.lastSucceeded)
                    p.message = "the drive does not report the sanitize completed without error";
            }
            break;
        }
        case CommandSet::Scsi: {
            std::array<std::uint8_t, 32> sense{};
            const auto cdb = ScsiRequestSenseCdb(static_cast<std::uint8_t>(sense.size()));
            const ScsiResult r =
                m_drive.ScsiCommand(cdb.data(), cdb.size(), sys::SCSI_IOCTL_DATA_IN, sense.data(),
                                    sense.size(), kCommandTimeout);
            Record("SCSI REQUEST SENSE", ScsiStatusText(r));
            if (!r.Good())
                break;
            const ScsiSense s =
                DecodeScsiSense(std::span<const std::uint8_t>(sense.data(), r.transferred));
            if (s.SanitizeInProgress()) {
                p.state = Poll::State::InProgress;
                p.fraction = s.fraction;
            } else if (s.SanitizeFailed()) {
                p.state = Poll::State::Failed;
                p.message = "the drive reports that the sanitize failed";
            } else {
                p.state = Poll::State::Done;
            }
            break;
        }
        case CommandSet::Nvme: {
            std::vector<std::uint8_t> log(kNvmeSanitizeLogSize);
            const NvmeResult r = m_drive.NvmeAdminCommand(
                NvmeGetLogPage(0x81, kNvmeSanitizeLogSize), NvmeData::FromDevice, log.data(),
                kNvmeSanitizeLogSize, kCommandTimeout);
            Record("NVMe Get Log Page (Sanitize Status)", NvmeStatusText(r));
            if (!r.Ok())
                break;
            const NvmeSanitizeLog l = DecodeNvmeSanitizeLog(log);
            switch (l.state) {
                case NvmeSanitizeLog::State::InProgress:
                    p.state = Poll::State::InProgress;
                    p.fraction = l.fraction;
                    break;
                case NvmeSanitizeLog::State::Succeeded:
                case NvmeSanitizeLog::State::SucceededNoDeallocate:
                    p.state = Poll::State::Done;
                    break;
                case NvmeSanitizeLog::State::Failed:
                    p.state = Poll::State::Failed;
                    p.message = "the drive reports that the sanitize failed";
                    break;
                case NvmeSanitizeLog::State::Never:
                    p.state = Poll::State::Failed;
                    p.message = "the drive reports that no sanitize has run";
                    break;
            }
            break;
        }
        case CommandSet::None:
            break;
    }
    return p;
}

void Runner::Follow() {
    int unanswered = 0;
    double firstTime = -1, firstFraction = -1;
    for (;;) {
        const Poll p = PollOnce();
        const double now = m_clock.Now();
        if (p.state == Poll::State::Done) {
            m_report.outcome = SanitizeReport::Outcome::Completed;
            break;
        }
        if (p.state == Poll::State::Failed) {
            m_report.outcome = SanitizeReport::Outcome::Failed;
            m_report.message = p.message;
            break;
        }
        if (p.state == Poll::State::Unanswered) {
            if (++unanswered >= kUnansweredPollsAllowed) {
                m_report.outcome = SanitizeReport::Outcome::Failed;
                m_report.message = "the drive stopped answering the status request";
                break;
            }
        } else {
            unanswered = 0;
            SanitizeProgress progress;
            progress.fraction = p.fraction;
            progress.elapsedSeconds = now - m_report.startTime;
            if (p.fraction >= 0) {
                if (firstTime < 0) {
                    firstTime = now;
                    firstFraction = p.fraction;
                } else if (p.fraction > firstFraction && now > firstTime) {
                    const double rate = (p.fraction - firstFraction) / (now - firstTime);
                    progress.secondsLeft = (1.0 - p.fraction) / rate;
                }
            }
            if (m_options.progress)
                m_options.progress(progress);
        }
        if (!m_clock.Wait(m_options.pollSeconds)) {
            m_report.outcome = SanitizeReport::Outcome::StoppedFollowing;
            m_report.message =
                "the drive carries on with the sanitize by itself; run the same command again "
                "to follow it to its end";
            break;
        }
    }
    m_report.endTime = m_clock.Now();
    if (m_report.outcome == SanitizeReport::Outcome::Completed && m_options.progress) {
        SanitizeProgress done;
        done.fraction = 1;
        done.elapsedSeconds = m_report.endTime - m_report.startTime;
        done.secondsLeft = 0;
        m_options.progress(done);
    }
}

void Runner::FormatNvm(SanitizeAction action) {
    const std::uint8_t ses = action == SanitizeAction::FormatCrypto ? 2 : 1;
    // The drive gives no estimate of a format: only the time so far can be told.
    const NvmeResult r = WhileBlocking(0, [&] {
        return m_drive.NvmeAdminCommand(
            NvmeFormat(ses, m_caps.nvmeLbaFormat, m_caps.nvmeMetadataInline, m_caps.nvmeProtection,
                       m_caps.nvmeProtectionFirst),
            NvmeData::None, nullptr, 0, kFormatTimeout);
    });
    Record(m_report.commandText, NvmeStatusText(r));
    m_report.endTime = m_clock.Now();
    if (r.Ok()) {
        m_report.outcome = SanitizeReport::Outcome::Completed;
        if (m_options.progress)
            m_options.progress(SanitizeProgress{1, m_report.endTime - m_report.startTime, 0});
    } else {
        m_report.outcome =
            r.sent ? SanitizeReport::Outcome::Failed : SanitizeReport::Outcome::StartFailed;
        m_report.message = r.sent ? "the drive reports that the format failed"
                                  : "the command could not be sent to the drive";
    }
}

bool Runner::ReadSecurity(AtaSecurityState* state) {
    std::array<std::uint8_t, 512> data{};
    const AtaResult r = Ata(AtaIdentifyDevice(), "ATA IDENTIFY DEVICE", data.data(), data.size());
    if (!r.Ok())
        return false;
    const AtaIdentity id = DecodeAtaIdentify(data);
    if (!id.valid)
        return false;
    *state = id.security;
    return true;
}

void Runner::SecurityErase() {
    std::string password = m_options.temporaryPassword;
    if (password.empty()) {
        std::random_device random;
        char text[32];
        std::snprintf(text, sizeof text, "ZelWipe-%08X", static_cast<unsigned>(random()));
        password = text;
    }
    const bool enhanced = m_caps.security.enhancedEraseSupported;
    std::array<std::uint8_t, 512> block{};

    Note("temporary drive password for the security erase: \"" + password +
         "\" (it is cleared again afterwards; if the run is cut short, unlock and clear it with "
         "this password)");
    AtaSecurityBlock(block, password, false, false);
    const AtaResult set = Ata(AtaSecurity(AtaSecurityOperation::SetPassword),
                              "ATA SECURITY SET PASSWORD", block.data(), block.size());
    if (!set.Ok()) {
        m_report.outcome = SanitizeReport::Outcome::StartFailed;
        m_report.message = "the drive refused the temporary password";
        m_report.endTime = m_clock.Now();
        AtaSecurityState state;
        m_report.passwordCleared = ReadSecurity(&state) && !state.enabled;
        return;
    }
    m_report.passwordCleared = false;

    // The erase runs to its end inside the command: allow twice the drive's own estimate, and
    // no less than two hours when it gives none.
    const unsigned minutes =
        enhanced ? m_caps.security.enhancedEraseMinutes : m_caps.security.eraseMinutes;
    const std::uint32_t timeout = std::max<std::uint32_t>(minutes * 2 * 60 + 600, 2 * 3600);
    const double estimate = SecurityEraseEstimateSeconds(m_caps.security, enhanced);

    bool erased = false;
    const AtaResult prepare =
        Ata(AtaSecurity(AtaSecurityOperation::ErasePrepare), "ATA SECURITY ERASE PREPARE");
    if (prepare.Ok()) {
        AtaSecurityBlock(block, password, false, enhanced);
        const AtaResult erase = WhileBlocking(estimate, [&] {
            return m_drive.AtaCommand(AtaSecurity(AtaSecurityOperation::EraseUnit, timeout),
                                      block.data(), block.size());
        });
        Record(m_report.commandText, AtaStatusText(erase));
        erased = erase.Ok();
    }

    // Whatever happened, the temporary password must not stay on the drive. A successful
    // erase clears it by itself; otherwise unlock (if the drive locked) and disable it.
    AtaSecurityState state;
    bool known = ReadSecurity(&state);
    if (known && state.enabled) {
        AtaSecurityBlock(block, password, false, false);
        if (state.locked)
            Ata(AtaSecurity(AtaSecurityOperation::Unlock), "ATA SECURITY UNLOCK", block.data(),
                block.size());
        Ata(AtaSecurity(AtaSecurityOperation::DisablePassword), "ATA SECURITY DISABLE PASSWORD",
            block.data(), block.size());
        known = ReadSecurity(&state);
    }
    m_report.passwordCleared = known && !state.enabled;
    m_report.endTime = m_clock.Now();
    if (erased) {
        m_report.outcome = SanitizeReport::Outcome::Completed;
        if (m_options.progress)
            m_options.progress(SanitizeProgress{1, m_report.endTime - m_report.startTime, 0});
    } else {
        m_report.outcome = SanitizeReport::Outcome::Failed;
        m_report.message = prepare.Ok() ? "the drive reports that the security erase failed"
                                        : "the drive refused ATA SECURITY ERASE PREPARE";
    }
    if (!m_report.passwordCleared) {
        if (!m_report.message.empty())
            m_report.message += "; ";
        m_report.message += "the temporary password \"" + password +
                            "\" could not be cleared: the drive may lock at the next power "
                            "cycle; clear it with ATA SECURITY DISABLE PASSWORD and this password";
    }
}

class SystemClock final : public SanitizeClock {
  public:
    explicit SystemClock(const volatile int* stop) : m_stop(stop) {}
    double Now() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    bool Wait(double seconds) override {
        const double end = Now() + seconds;
        while (Now() < end) {
            if (m_stop && *m_stop)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return !(m_stop && *m_stop);
    }

  private:
    const volatile int* m_stop;
};

}  // namespace

double BlockingCommandFraction(double elapsed, double estimate) {
    if (!(estimate > 0))
        return -1;
    return std::clamp(elapsed / estimate, 0.0, 0.99);
}

double SecurityEraseEstimateSeconds(const AtaSecurityState& security, bool enhanced) {
    const unsigned minutes = enhanced ? security.enhancedEraseMinutes : security.eraseMinutes;
    const bool atLeast =
        enhanced ? security.enhancedEraseMinutesAtLeast : security.eraseMinutesAtLeast;
    return atLeast ? 0 : minutes * 60.0;
}

const char* SanitizeActionName(SanitizeAction action) {
    switch (action) {
        case SanitizeAction::Crypto:
            return "crypto";
        case SanitizeAction::Block:
            return "block";
        case SanitizeAction::Overwrite:
            return "overwrite";
        case SanitizeAction::FormatCrypto:
            return "format-crypto";
        case SanitizeAction::FormatUserData:
            return "format-user-data";
        case SanitizeAction::AtaSecurityErase:
            return "ata-security-erase";
    }
    return "";
}

std::optional<SanitizeAction> SanitizeActionFromName(std::string_view name) {
    for (SanitizeAction a : {SanitizeAction::Crypto, SanitizeAction::Block,
                             SanitizeAction::Overwrite, SanitizeAction::FormatCrypto,
                             SanitizeAction::FormatUserData, SanitizeAction::AtaSecurityErase})
        if (name == SanitizeActionName(a))
            return a;
    return std::nullopt;
}

std::string SanitizeCommandText(SanitizeAction action, CommandSet set) {
    switch (action) {
        case SanitizeAction::FormatCrypto:
            return "NVMe Format NVM (Secure Erase Settings 2, cryptographic erase)";
        case SanitizeAction::FormatUserData:
            return "NVMe Format NVM (Secure Erase Settings 1, user data erase)";
        case SanitizeAction::AtaSecurityErase:
            return "ATA SECURITY ERASE UNIT";
        default:
            break;
    }
    const bool crypto = action == SanitizeAction::Crypto;
    const bool block = action == SanitizeAction::Block;
    switch (set) {
        case CommandSet::Ata:
            return crypto  ? "ATA SANITIZE CRYPTO SCRAMBLE EXT"
                   : block ? "ATA SANITIZE BLOCK ERASE EXT"
                           : "ATA SANITIZE OVERWRITE EXT";
        case CommandSet::Scsi:
            return crypto  ? "SCSI SANITIZE CRYPTOGRAPHIC ERASE"
                   : block ? "SCSI SANITIZE BLOCK ERASE"
                           : "SCSI SANITIZE OVERWRITE";
        case CommandSet::Nvme:
            return crypto  ? "NVMe Sanitize (crypto erase)"
                   : block ? "NVMe Sanitize (block erase)"
                           : "NVMe Sanitize (overwrite)";
        case CommandSet::None:
            break;
    }
    return std::string("sanitize (") + SanitizeActionName(action) + ")";
}

std::vector<SanitizeAction> SupportedSanitizeActions(const DriveCapabilities& caps) {
    std::vector<SanitizeAction> actions;
    if (caps.sanitizeCrypto)
        actions.push_back(SanitizeAction::Crypto);
    if (caps.sanitizeBlock)
        actions.push_back(SanitizeAction::Block);
    if (caps.sanitizeOverwrite)
        actions.push_back(SanitizeAction::Overwrite);
    if (caps.formatCrypto)
        actions.push_back(SanitizeAction::FormatCrypto);
    if (caps.formatUserData)
        actions.push_back(SanitizeAction::FormatUserData);
    if (caps.commandSet == CommandSet::Ata && caps.security.supported && actions.empty())
        actions.push_back(SanitizeAction::AtaSecurityErase);
    return actions;
}

std::string SanitizeRefusal(const DriveCapabilities& caps, SanitizeAction action) {
    const std::vector<SanitizeAction> supported = SupportedSanitizeActions(caps);
    const bool firmwareSanitize = caps.sanitizeCrypto || caps.sanitizeBlock ||
                                  caps.sanitizeOverwrite || caps.formatCrypto ||
                                  caps.formatUserData;

    if (action == SanitizeAction::AtaSecurityErase) {
        if (caps.commandSet != CommandSet::Ata)
            return "the drive does not support sanitize: ATA SECURITY ERASE UNIT needs an ATA "
                   "drive";
        if (firmwareSanitize)
            return "the drive supports SANITIZE, which is safer than ATA SECURITY ERASE UNIT; "
                   "use --action " +
                   ActionList(caps);
        const AtaSecurityState& s = caps.security;
        if (!s.supported)
            return "the drive does not support sanitize (nor the ATA security feature set)";
        if (s.frozen)
            return std::string(
                       "the drive's security state is frozen (the computer's firmware "
                       "freezes it at start-up); ") +
                   kFrozenHowTo;
        if (s.locked)
            return "the drive is locked by a password; unlock it first";
        if (s.enabled)
            return "the drive already has a user password; the program only erases drives "
                   "without one";
        if (s.countExpired)
            return "the drive's password attempt counter has run out; power the drive off and "
                   "on, then try again";
        return {};
    }

    if (!firmwareSanitize) {
        if (!supported.empty())
            return "the drive does not support sanitize; its only firmware erase is ATA "
                   "SECURITY ERASE UNIT (--action ata-security-erase)";
        return "the drive does not support sanitize";
    }
    const bool format =
        action == SanitizeAction::FormatCrypto || action == SanitizeAction::FormatUserData;
    if (std::find(supported.begin(), supported.end(), action) == supported.end())
        return std::string("the drive does not support the action '") + SanitizeActionName(action) +
               "' (supported: " + ActionList(caps) + ")";
    if (caps.commandSet == CommandSet::Ata && caps.sanitizeFrozen)
        return std::string(
                   "the drive's sanitize commands are frozen (SANITIZE FREEZE LOCK, "
                   "usually given by the computer's firmware at start-up); ") +
               kFrozenHowTo;
    if (caps.commandSet == CommandSet::Nvme) {
        // A sanitize always covers the whole controller, a format may: another namespace could
        // hold anything, the running system included.
        const bool wholeController = !format || caps.nvmeFormatAllNamespaces;
        if (wholeController && caps.nvmeActiveNamespaces != 1) {
            if (caps.nvmeActiveNamespaces == 0)
                return "the drive did not tell how many namespaces it has, and the command would "
                       "erase all of them";
            return "the command would erase all " + std::to_string(caps.nvmeActiveNamespaces) +
                   " namespaces of the drive, not only this one";
        }
    }
    return {};
}

std::unique_ptr<SanitizeClock> SystemSanitizeClock(const volatile int* stop) {
    return std::make_unique<SystemClock>(stop);
}

SanitizeReport RunSanitize(Drive& drive, const DriveCapabilities& caps, SanitizeAction action,
                           SanitizeClock& clock, const SanitizeOptions& options) {
    SanitizeReport report;
    report.action = action;
    report.commandText = SanitizeCommandText(action, caps.commandSet);
    report.startTime = clock.Now();
    Runner runner(drive, caps, clock, options, report);

    const bool sanitizeCommand = action == SanitizeAction::Crypto ||
                                 action == SanitizeAction::Block ||
                                 action == SanitizeAction::Overwrite;
    if (caps.sanitizeState == SanitizeState::InProgress) {
        // The drive resumed an interrupted sanitize by itself: follow it, start nothing.
        report.resumed = true;
        report.commandText = "the sanitize already in progress";
        runner.Note(
            "a sanitize is already in progress on the drive; following it instead of "
            "starting another");
        runner.Follow();
        return report;
    }
    if (std::string refusal = SanitizeRefusal(caps, action); !refusal.empty()) {
        report.outcome = SanitizeReport::Outcome::StartFailed;
        report.message = std::move(refusal);
        report.endTime = clock.Now();
        return report;
    }
    if (action == SanitizeAction::AtaSecurityErase) {
        runner.SecurityErase();
        return report;
    }
    if (!sanitizeCommand) {
        runner.FormatNvm(action);
        return report;
    }
    if (!runner.Start(action)) {
        report.outcome = SanitizeReport::Outcome::StartFailed;
        report.endTime = clock.Now();
        return report;
    }
    runner.Follow();
    return report;
}

// --- Host Protected Area -------------------------------------------------------------------

HpaRestoreResult RestoreNativeMaxAddress(Drive& drive, const DriveCapabilities& caps) {
    HpaRestoreResult result;
    const HiddenArea& h = caps.hidden;
    if (std::string refusal = HiddenAreaRestoreRefusal(caps); !refusal.empty()) {
        result.message = std::move(refusal);
        return result;
    }
    // The disk takes SET MAX ADDRESS only right after READ NATIVE MAX ADDRESS.
    const AtaResult native = drive.AtaCommand(
        h.lba48 ? AtaReadNativeMaxAddressExt() : AtaReadNativeMaxAddress(), nullptr, 0);
    if (!native.Ok()) {
        result.message = "the drive did not report its native max address";
        return result;
    }
    const std::uint64_t maxLba = native.lba;
    const AtaResult set =
        drive.AtaCommand(h.lba48 ? AtaSetMaxAddressExt(maxLba, false)
                                 : AtaSetMaxAddress(static_cast<std::uint32_t>(maxLba), false),
                         nullptr, 0);
    if (!set.Ok()) {
        result.message =
            "the drive refused to restore its native max address (it may be "
            "locked by a SET MAX password or frozen)";
        return result;
    }
    std::array<std::uint8_t, 512> data{};
    if (!drive.AtaCommand(AtaIdentifyDevice(), data.data(), data.size()).Ok() ||
        DecodeAtaIdentify(data).sectors != maxLba + 1) {
        result.message = "the drive did not take the native max address";
        return result;
    }
    result.ok = true;
    result.nativeSectors = maxLba + 1;
    return result;
}

// --- reading back ---------------------------------------------------------------------------

namespace {

// Sectors read in one transfer of the sample.
constexpr std::uint32_t kSampleChunk = 64;

std::uint64_t Fingerprint(const std::uint8_t* bytes, std::size_t size) {
    // FNV-1a, 64 bits: cheap, and any change of a byte changes it but for chance agreements.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// Reads `count` sectors from `first` into `buffer` (count x size bytes), in one transfer, or
// sector by sector when that fails; `readable` by sector.
void ReadRange(Drive& drive, std::uint64_t first, std::uint32_t count, std::uint32_t size,
               std::uint8_t* buffer, std::vector<bool>& readable) {
    readable.assign(count, true);
    if (drive.ReadSectors(first, count, buffer))
        return;
    for (std::uint32_t i = 0; i < count; ++i)
        readable[i] = drive.ReadSector(first + i, buffer + std::size_t{i} * size) != 0;
}

struct AlignedFree {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{4096}); }
};
using ChunkBuffer = std::unique_ptr<std::uint8_t[], AlignedFree>;

ChunkBuffer NewChunkBuffer(std::size_t bytes) {
    return ChunkBuffer(new (std::align_val_t{4096}) std::uint8_t[bytes]);
}

}  // namespace

std::vector<SectorSample> TakeSectorSamples(Drive& drive, const std::vector<SectorRange>& plan) {
    std::vector<SectorSample> samples;
    const sys::DWORD size = drive.GetBytesPerSector();
    if (size == 0)
        return samples;
    ChunkBuffer buffer = NewChunkBuffer(std::size_t{kSampleChunk} * size);
    std::vector<bool> readable;
    for (const SectorRange& range : plan) {
        SectorSample s;
        s.sector = range.first;
        s.count = range.count;
        for (std::uint64_t done = 0; done < range.count;) {
            const auto count = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(kSampleChunk, range.count - done));
            ReadRange(drive, range.first + done, count, size, buffer.get(), readable);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint8_t* bytes = buffer.get() + std::size_t{i} * size;
                s.readable.push_back(readable[i]);
                s.fingerprint.push_back(readable[i] ? Fingerprint(bytes, size) : 0);
                s.blank.push_back(readable[i] &&
                                  std::all_of(bytes, bytes + size,
                                              [&](std::uint8_t b) { return b == bytes[0]; }));
            }
            done += count;
        }
        samples.push_back(std::move(s));
    }
    return samples;
}

SampleCheck CheckSectorSamples(Drive& drive, const std::vector<SectorSample>& before,
                               bool expectZeros) {
    SampleCheck check;
    check.expectZeros = expectZeros;
    const sys::DWORD size = drive.GetBytesPerSector();
    ChunkBuffer buffer = size ? NewChunkBuffer(std::size_t{kSampleChunk} * size) : nullptr;
    std::vector<bool> readable;
    for (const SectorSample& old : before) {
        ++check.ranges;
        for (std::uint64_t done = 0; done < old.count;) {
            const auto count =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(kSampleChunk, old.count - done));
            if (size)
                ReadRange(drive, old.sector + done, count, size, buffer.get(), readable);
            else
                readable.assign(count, false);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t at = done + i;
                ++check.sampled;
                if (!readable[i]) {
                    ++check.unreadable;
                    continue;
                }
                const std::uint8_t* now = buffer.get() + std::size_t{i} * size;
                const bool known = at < old.readable.size() && old.readable[at];
                if (known) {
                    ++check.compared;
                    if (old.fingerprint[at] == Fingerprint(now, size)) {
                        if (old.blank[at])
                            ++check.blankBefore;
                        else
                            ++check.unchanged;
                    }
                }
                if (expectZeros && std::any_of(now, now + size, [](std::uint8_t b) { return b; }))
                    ++check.notZero;
            }
            done += count;
        }
    }
    return check;
}

bool SanitizeLeavesZeros(const DriveCapabilities& caps, SanitizeAction action) {
    switch (action) {
        case SanitizeAction::Overwrite:
            return true;  // the pattern is zeros
        case SanitizeAction::FormatCrypto:
        case SanitizeAction::FormatUserData:
            return caps.nvmeDeallocatedReadsZero;
        case SanitizeAction::AtaSecurityErase:
            return !caps.security.enhancedEraseSupported;  // the normal erase writes zeros
        case SanitizeAction::Crypto:
        case SanitizeAction::Block:
            break;
    }
    return false;
}

}  // namespace zel_disklib
