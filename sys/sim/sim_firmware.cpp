// The simulated disks' firmware: ATA security, SANITIZE and max addresses; SCSI SANITIZE
// with its progress in sense data; an NVMe controller with Sanitize and Format NVM. Each
// answers as a disk answers: a refused command comes back aborted (ATA), with CHECK
// CONDITION and sense data (SCSI) or with a completion status (NVMe), never as a failed
// request.
#include "sim_firmware.h"

#include <algorithm>
#include <cstring>

#include "sys/error.h"

namespace sim {

using namespace sys;

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t NativeSectors(const DiskState& d) {
    return d.dcoNative ? *d.dcoNative : d.sectorCount;
}

bool MaxModelled(const DiskState& d) {
    return d.hpaCurrent.has_value() || d.dcoNative.has_value();
}

double Fraction(const SanitizeRun& run, double now) {
    if (run.seconds <= 0)
        return 0.9999;
    return std::clamp((now - run.start) / run.seconds, 0.0, 0.9999);
}

void StartRun(SanitizeRun& run, SanitizeRun::Kind kind, double now, double seconds,
              std::optional<double> failAt, std::uint32_t pattern) {
    run.state = SanitizeRun::State::Running;
    run.kind = kind;
    run.start = now;
    run.seconds = seconds;
    run.failAt = failAt;
    run.pattern = pattern;
    run.lastSucceeded = false;
    run.everRun = true;
}

// Replaces the whole content: what a firmware erase leaves behind.
void Erase(DiskState& d, Background background) {
    d.sparse.clear();
    d.background = background;
    if (!d.image)
        return;
    std::vector<BYTE> sector(d.bytesPerSector);
    for (std::uint64_t s = 0; s < d.sectorCount; ++s) {
        FillBackground(d, s, sector.data());
        std::size_t done = 0;
        if (d.image->WriteAt(s * d.bytesPerSector, sector.data(), sector.size(), &done) != 0)
            break;
    }
}

Background Scrambled(DiskState& d) {
    Background b;
    b.kind = Background::Kind::Scramble;
    b.seed = SplitMix(0x5A17 + ++d.scrambles);
    return b;
}

// --- ATA -------------------------------------------------------------------------------

struct AtaReply {
    BYTE status = 0x50;  // DRDY, DSC
    BYTE error = 0;
    WORD count = 0;
    std::uint64_t lba = 0;
};

AtaReply Abort(std::uint64_t lba = 0) {
    AtaReply r;
    r.status = 0x51;  // DRDY, DSC, ERR
    r.error = 0x04;   // ABRT
    r.lba = lba;
    return r;
}

AtaReply IdNotFound() {
    AtaReply r;
    r.status = 0x51;
    r.error = 0x10;  // IDNF: the address lies beyond what the disk has
    return r;
}

// Passwords compare as the 32-byte field of the command block.
std::array<BYTE, 32> PasswordField(const std::string& text) {
    std::array<BYTE, 32> field{};
    std::memcpy(field.data(), text.data(), std::min<std::size_t>(text.size(), 32));
    return field;
}

struct AtaRequest {
    BYTE command = 0;
    WORD features = 0;
    WORD count = 0;
    std::uint64_t lba = 0;
    bool extended = false;
    BYTE* data = nullptr;
    DWORD length = 0;
    bool dataIn = false, dataOut = false;
};

AtaReply Security(SimMachineImpl& m, DiskState& d, const AtaRequest& q) {
    if (!d.security || d.run.state == SanitizeRun::State::Running)
        return Abort();
    AtaSecurityModel& s = *d.security;
    const bool wasPrepared = d.erasePrepared;
    d.erasePrepared = false;
    const bool block = q.command != 0xF3 && q.command != 0xF5;
    if (block && (!q.dataOut || q.length < 512 || !q.data))
        return Abort();
    const bool master = block && (q.data[0] & 0x01);
    std::array<BYTE, 32> given{};
    if (block)
        std::memcpy(given.data(), q.data + 2, 32);
    const bool matches = s.userPassword && !master && given == PasswordField(*s.userPassword);
    auto wrong = [&] {
        ++d.unlockAttempts;
        return Abort();
    };

    switch (q.command) {
        case 0xF1:  // SECURITY SET PASSWORD
            if (s.frozen || s.locked)
                return Abort();
            if (!master) {
                std::string text(reinterpret_cast<const char*>(given.data()), 32);
                while (!text.empty() && text.back() == '\0')
                    text.pop_back();
                s.userPassword = text;
            }
            return {};
        case 0xF2:  // SECURITY UNLOCK
            if (s.frozen)
                return Abort();
            if (!s.locked)
                return {};
            if (d.unlockAttempts >= 5 || !matches)
                return wrong();
            s.locked = false;
            d.unlockAttempts = 0;
            return {};
        case 0xF3:  // SECURITY ERASE PREPARE
            if (s.frozen)
                return Abort();
            d.erasePrepared = true;
            return {};
        case 0xF4: {  // SECURITY ERASE UNIT
            if (s.frozen || !wasPrepared || !s.userPassword)
                return Abort();
            if (!matches)
                return wrong();
            m.RunFor(s.eraseSeconds, s.eraseWaitsForClock);  // the command runs to its end
            if (s.eraseFails)
                return Abort();
            const bool enhanced = q.data[0] & 0x02;
            Erase(d, enhanced && s.enhancedErase ? Scrambled(d) : Background{});
            s.userPassword.reset();
            s.locked = false;
            return {};
        }
        case 0xF5:  // SECURITY FREEZE LOCK
            if (s.locked)
                return Abort();
            s.frozen = true;
            return {};
        case 0xF6:  // SECURITY DISABLE PASSWORD
            if (s.frozen || s.locked || s.disableFails)
                return Abort();
            if (!s.userPassword)
                return {};
            if (!matches)
                return wrong();
            s.userPassword.reset();
            return {};
        default:
            return Abort();
    }
}

AtaReply Sanitize(SimMachineImpl& m, DiskState& d, const AtaRequest& q) {
    if (!d.ataSanitize || !q.extended)
        return Abort();
    AtaSanitizeModel& model = *d.ataSanitize;
    SanitizeRun& run = d.run;
    const bool running = run.state == SanitizeRun::State::Running;
    auto start = [&](bool supported, SanitizeRun::Kind kind, bool keyOk) {
        if (!keyOk)
            return Abort();
        if (!supported)
            return Abort(2);  // reason: unsupported
        if (model.frozen)
            return Abort(3);  // reason: frozen
        if (running || (d.security && d.security->locked))
            return Abort(1);
        StartRun(run, kind, m.clock, model.seconds, model.failAt,
                 static_cast<std::uint32_t>(q.lba));
        return AtaReply{};
    };
    switch (q.features) {
        case 0x0000: {  // SANITIZE STATUS EXT
            if (run.state == SanitizeRun::State::Failed) {
                if (!(q.count & 0x0001))
                    return Abort(1);  // reason: the sanitize was unsuccessful
                run.state = SanitizeRun::State::Idle;
            }
            AtaReply r;
            r.count = static_cast<WORD>((run.lastSucceeded ? 0x8000 : 0) | (running ? 0x4000 : 0) |
                                        (model.frozen ? 0x2000 : 0));
            r.lba = running ? static_cast<std::uint64_t>(Fraction(run, m.clock) * 65536) : 0xFFFF;
            return r;
        }
        case 0x0011:
            return start(model.crypto, SanitizeRun::Kind::Crypto, q.lba == 0x43727970);
        case 0x0012:
            return start(model.block, SanitizeRun::Kind::Block, q.lba == 0x426B4572);
        case 0x0014:
            return start(model.overwrite, SanitizeRun::Kind::Overwrite, (q.lba >> 32) == 0x4F57);
        case 0x0020:  // SANITIZE FREEZE LOCK EXT
            if (q.lba != 0x46724C6B)
                return Abort();
            model.frozen = true;
            return {};
        default:
            return Abort();
    }
}

AtaReply MaxAddress(DiskState& d, const AtaRequest& q, bool nativeWasRead) {
    const std::uint64_t native = NativeSectors(d);
    const bool locked = d.security && d.security->locked;
    if (!MaxModelled(d) || locked || d.run.state == SanitizeRun::State::Running)
        return Abort();
    AtaReply r;
    switch (q.command) {
        case 0x27:  // READ NATIVE MAX ADDRESS EXT
        case 0xF8:  // READ NATIVE MAX ADDRESS
            if ((q.command == 0x27) != q.extended || d.accessibleMax)
                return Abort();
            r.lba = q.extended ? native - 1 : std::min<std::uint64_t>(native - 1, 0x0FFFFFFF);
            d.nativeJustRead = true;
            return r;
        case 0x37:    // SET MAX ADDRESS EXT
        case 0xF9: {  // SET MAX ADDRESS
            if ((q.command == 0x37) != q.extended || d.accessibleMax || !nativeWasRead ||
                !d.hpaCurrent)
                return Abort();
            if (q.lba + 1 > native)
                return IdNotFound();
            d.hpaCurrent = q.lba + 1;
            if (q.count & 0x0001)  // the value is kept over power cycles
                d.hpaKept = q.lba + 1;
            return r;
        }
        case 0x78:  // ACCESSIBLE MAX ADDRESS CONFIGURATION
            if (!d.accessibleMax || !q.extended)
                return Abort();
            if (q.features == 0x0000) {  // GET NATIVE MAX ADDRESS EXT
                r.lba = native - 1;
                return r;
            }
            if (q.features == 0x0001 && d.hpaCurrent) {  // SET ACCESSIBLE MAX ADDRESS EXT
                if (q.lba + 1 > native)
                    return IdNotFound();
                d.hpaCurrent = d.hpaKept = q.lba + 1;  // lasts
                return r;
            }
            return Abort();
        default:
            return Abort();
    }
}

std::array<BYTE, 512> DcoIdentify(const DiskState& d) {
    std::array<BYTE, 512> b{};
    b[0] = 0x02;  // revision
    const std::uint64_t max = d.sectorCount - 1;
    for (unsigned i = 0; i < 8; ++i)
        b[6 + i] = static_cast<BYTE>(max >> (8 * i));  // words 3-6: the factory max LBA
    b[510] = 0xA5;                                     // signature
    BYTE sum = 0;
    for (unsigned i = 0; i < 511; ++i)
        sum = static_cast<BYTE>(sum + b[i]);
    b[511] = static_cast<BYTE>(-sum);  // checksum: all 512 bytes add up to 0
    return b;
}

AtaReply RunAta(SimMachineImpl& m, DiskState& d, const AtaRequest& q) {
    const bool nativeWasRead = d.nativeJustRead;
    d.nativeJustRead = false;
    switch (q.command) {
        case 0xEC: {  // IDENTIFY DEVICE
            if (!q.dataIn || q.length < 512 || !q.data)
                return Abort();
            const std::array<BYTE, 512> id = CurrentIdentify(d);
            std::memcpy(q.data, id.data(), id.size());
            return {};
        }
        case 0x27:
        case 0xF8:
        case 0x37:
        case 0xF9:
        case 0x78:
            return MaxAddress(d, q, nativeWasRead);
        case 0xB1:  // DEVICE CONFIGURATION: only IDENTIFY is answered here
            if (!d.dcoNative || q.features != 0xC2 || !q.dataIn || q.length < 512 || !q.data)
                return Abort();
            std::memcpy(q.data, DcoIdentify(d).data(), 512);
            return {};
        case 0xB4:
            return Sanitize(m, d, q);
        case 0xF1:
        case 0xF2:
        case 0xF3:
        case 0xF4:
        case 0xF5:
        case 0xF6:
            return Security(m, d, q);
        case 0xE7:  // FLUSH CACHE
        case 0xEA:  // FLUSH CACHE EXT
            return {};
        default:
            return Abort();
    }
}

// --- NVMe ------------------------------------------------------------------------------

void PutLe(BYTE* p, std::uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

void PutText(BYTE* p, const std::string& text, std::size_t width) {
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

unsigned Log2(DWORD v) {
    unsigned n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

std::vector<BYTE> IdentifyController(const NvmeModel& n) {
    std::vector<BYTE> b(4096, 0);
    PutLe(&b[0], 0x1D0F, 2);  // vendor id
    PutText(&b[4], n.serial, 20);
    PutText(&b[24], n.model, 40);
    PutText(&b[64], n.firmware, 8);
    PutLe(&b[256], n.format ? 0x0002 : 0, 2);  // OACS: Format NVM
    PutLe(&b[328],
          (n.sanitizeCrypto ? 1u : 0u) | (n.sanitizeBlock ? 2u : 0u) |
              (n.sanitizeOverwrite ? 4u : 0u),
          4);                                             // SANICAP
    PutLe(&b[516], std::max(n.activeNamespaces, 1u), 4);  // NN
    PutLe(&b[520], n.datasetManagement ? 0x0004 : 0, 2);  // ONCS
    b[524] =
        static_cast<BYTE>((n.formatAllNamespaces ? 0x03 : 0) | (n.formatCrypto ? 0x04 : 0));  // FNA
    return b;
}

std::vector<BYTE> IdentifyNamespace(const DiskState& d, const NvmeModel& n) {
    std::vector<BYTE> b(4096, 0);
    PutLe(&b[0], d.sectorCount, 8);                          // NSZE
    PutLe(&b[8], d.sectorCount, 8);                          // NCAP
    PutLe(&b[16], d.sectorCount, 8);                         // NUSE
    b[25] = 0;                                               // NLBAF: one format
    b[26] = 0;                                               // FLBAS: format 0, metadata apart
    b[33] = n.deallocatedReadsZero ? 0x01 : 0x00;            // DLFEAT
    b[128 + 2] = static_cast<BYTE>(Log2(d.bytesPerSector));  // LBAF 0: LBADS
    return b;
}

std::vector<BYTE> SanitizeLog(const DiskState& d, const NvmeModel& n, double now) {
    std::vector<BYTE> b(512, 0);
    const SanitizeRun& run = d.run;
    const bool running = run.state == SanitizeRun::State::Running;
    PutLe(&b[0], running ? static_cast<std::uint64_t>(Fraction(run, now) * 65536) : 0xFFFF, 2);
    unsigned state = 0;
    if (running)
        state = 2;
    else if (run.state == SanitizeRun::State::Failed)
        state = 3;
    else if (run.lastSucceeded)
        state = 1;
    PutLe(&b[2], state | (run.lastSucceeded ? 0x100u : 0u), 2);  // SSTAT, GDE
    PutLe(&b[4], run.nvmeCdw10, 4);
    const auto estimate = static_cast<std::uint64_t>(n.sanitizeSeconds);
    PutLe(&b[8], n.sanitizeOverwrite ? estimate : 0xFFFFFFFFu, 4);
    PutLe(&b[12], n.sanitizeBlock ? estimate : 0xFFFFFFFFu, 4);
    PutLe(&b[16], n.sanitizeCrypto ? estimate : 0xFFFFFFFFu, 4);
    return b;
}

constexpr WORD kNvmeSuccess = 0;
constexpr WORD kNvmeInvalidOpcode = 0x0001;
constexpr WORD kNvmeInvalidField = 0x0002;
constexpr WORD kNvmeInternalError = 0x0006;
constexpr WORD kNvmeInvalidNamespace = 0x000B;
constexpr WORD kNvmeSanitizeInProgress = 0x001D;
constexpr WORD kNvmeInvalidFormat = 0x010A;

WORD RunNvme(SimMachineImpl& m, DiskState& d, const NVME_COMMAND& c, std::vector<BYTE>* answer) {
    NvmeModel& n = *d.nvme;
    const BYTE opcode = static_cast<BYTE>(c.CDW0 & 0xFF);
    if (auto f = d.nvmeCommandFails.find(opcode); f != d.nvmeCommandFails.end())
        return f->second;
    const bool running = d.run.state == SanitizeRun::State::Running;
    const bool ownNamespace = c.NSID == 0 || c.NSID == 1;
    switch (opcode) {
        case 0x06: {  // Identify
            const BYTE cns = static_cast<BYTE>(c.CDW10 & 0xFF);
            if (cns == 1) {
                *answer = IdentifyController(n);
            } else if (cns == 0) {
                if (!ownNamespace)
                    return kNvmeInvalidNamespace;
                *answer = IdentifyNamespace(d, n);
            } else if (cns == 2) {
                answer->assign(4096, 0);
                for (unsigned i = 0; i < n.activeNamespaces && i < 1024; ++i)
                    PutLe(&(*answer)[4 * i], i + 1, 4);
            } else {
                return kNvmeInvalidField;
            }
            return kNvmeSuccess;
        }
        case 0x02: {  // Get Log Page
            if ((c.CDW10 & 0xFF) != 0x81)
                return kNvmeInvalidField;
            *answer = SanitizeLog(d, n, m.clock);
            const std::uint64_t dwords = ((c.CDW11 & 0xFFFFull) << 16 | c.CDW10 >> 16) + 1;
            answer->resize(std::min<std::uint64_t>(answer->size(), dwords * 4));
            return kNvmeSuccess;
        }
        case 0x84: {  // Sanitize
            if (running)
                return kNvmeSanitizeInProgress;
            const unsigned action = c.CDW10 & 0x7;
            if (action == 1) {  // exit failure mode
                if (d.run.state == SanitizeRun::State::Failed)
                    d.run.state = SanitizeRun::State::Idle;
                return kNvmeSuccess;
            }
            const bool supported = (action == 2 && n.sanitizeBlock) ||
                                   (action == 3 && n.sanitizeOverwrite) ||
                                   (action == 4 && n.sanitizeCrypto);
            if (!supported)
                return kNvmeInvalidField;
            const SanitizeRun::Kind kind = action == 2   ? SanitizeRun::Kind::Block
                                           : action == 3 ? SanitizeRun::Kind::Overwrite
                                                         : SanitizeRun::Kind::Crypto;
            StartRun(d.run, kind, m.clock, n.sanitizeSeconds, n.failAt, c.CDW11);
            d.run.nvmeCdw10 = c.CDW10;
            return kNvmeSuccess;
        }
        case 0x80: {  // Format NVM
            if (!n.format)
                return kNvmeInvalidOpcode;
            if (running)
                return kNvmeSanitizeInProgress;
            if (!ownNamespace && c.NSID != 0xFFFFFFFFu)
                return kNvmeInvalidNamespace;
            const unsigned ses = (c.CDW10 >> 9) & 0x7;
            if ((c.CDW10 & 0x0F) != 0 || ses > 2 || (ses == 2 && !n.formatCrypto))
                return kNvmeInvalidFormat;
            m.RunFor(n.formatSeconds, n.formatWaitsForClock);  // the command runs to its end
            if (n.formatFails)
                return kNvmeInternalError;
            Erase(d, n.deallocatedReadsZero ? Background{} : Scrambled(d));
            return kNvmeSuccess;
        }
        default:
            return kNvmeInvalidOpcode;
    }
}

// --- SCSI ------------------------------------------------------------------------------

std::vector<BYTE> FixedSense(BYTE key, BYTE asc, BYTE ascq) {
    std::vector<BYTE> s(18, 0);
    s[0] = 0x70;  // current error, fixed format
    s[2] = key;
    s[7] = 10;  // additional sense length
    s[12] = asc;
    s[13] = ascq;
    return s;
}

// The sense data REQUEST SENSE returns now: progress while a sanitize runs.
std::vector<BYTE> CurrentSense(const DiskState& d, double now) {
    if (d.run.state == SanitizeRun::State::Running) {
        std::vector<BYTE> s = FixedSense(0x02, 0x04, 0x1B);  // NOT READY, SANITIZE IN PROGRESS
        const auto progress = static_cast<unsigned>(Fraction(d.run, now) * 65536);
        s[15] = 0x80;  // SKSV: the progress indication is valid
        s[16] = static_cast<BYTE>(progress >> 8);
        s[17] = static_cast<BYTE>(progress);
        return s;
    }
    if (d.run.state == SanitizeRun::State::Failed)
        return FixedSense(0x03, 0x31, 0x03);  // MEDIUM ERROR, SANITIZE COMMAND FAILED
    return FixedSense(0x00, 0x00, 0x00);
}

}  // namespace

std::uint64_t AccessibleSectors(const DiskState& d) {
    if (d.hpaCurrent)
        return *d.hpaCurrent;
    return NativeSectors(d);
}

std::uint64_t HostSectors(const DiskState& d) {
    const std::uint64_t addressable = AccessibleSectors(d);
    return d.hostSectors && *d.hostSectors < addressable ? *d.hostSectors : addressable;
}

void Settle(DiskState& d, double now) {
    SanitizeRun& run = d.run;
    if (run.state != SanitizeRun::State::Running)
        return;
    const bool fails = run.failAt && *run.failAt < 1;
    const double end = run.start + run.seconds * (fails ? std::max(*run.failAt, 0.0) : 1.0);
    if (now < end)
        return;
    if (fails) {
        run.state = SanitizeRun::State::Failed;
        run.lastSucceeded = false;
        return;
    }
    Background b;
    if (run.kind == SanitizeRun::Kind::Crypto) {
        b = Scrambled(d);
    } else if (run.kind == SanitizeRun::Kind::Overwrite) {
        b.kind = Background::Kind::Pattern;
        b.pattern = run.pattern;
    }
    Erase(d, b);
    run.state = SanitizeRun::State::Idle;
    run.lastSucceeded = true;
}

DWORD MediaBlocked(DiskState& d, double now) {
    Settle(d, now);
    if (d.run.state == SanitizeRun::State::Running)
        return ERROR_NOT_READY;
    if (d.run.state == SanitizeRun::State::Failed || (d.security && d.security->locked))
        return ERROR_IO_DEVICE;
    return 0;
}

void FillBackground(const DiskState& d, std::uint64_t sector, BYTE* out) {
    const Background& b = d.background;
    switch (b.kind) {
        case Background::Kind::Zero:
            std::memset(out, 0, d.bytesPerSector);
            return;
        case Background::Kind::Pattern:
            for (DWORD i = 0; i < d.bytesPerSector; ++i)
                out[i] = static_cast<BYTE>(b.pattern >> (8 * (i % 4)));
            return;
        case Background::Kind::Scramble: {
            std::uint64_t x = SplitMix(b.seed ^ (sector * 0x9E3779B97F4A7C15ull));
            for (DWORD i = 0; i < d.bytesPerSector; i += 8) {
                x = SplitMix(x);
                std::memcpy(out + i, &x, std::min<DWORD>(8, d.bytesPerSector - i));
            }
            return;
        }
    }
}

std::array<BYTE, 512> CurrentIdentify(const DiskState& d) {
    std::array<BYTE, 512> id{};
    if (d.identify)
        id = d.identify->Bytes();
    auto get = [&](unsigned w) { return static_cast<WORD>(id[2 * w] | id[2 * w + 1] << 8); };
    auto set = [&](unsigned w, unsigned v) {
        id[2 * w] = static_cast<BYTE>(v);
        id[2 * w + 1] = static_cast<BYTE>(v >> 8);
    };
    if (d.security) {
        const AtaSecurityModel& s = *d.security;
        set(82, get(82) | 0x0002);
        set(89, s.eraseTime);
        set(90, s.enhancedEraseTime);
        set(128, 0x0001 | (s.userPassword ? 0x0002 : 0) | (s.locked ? 0x0004 : 0) |
                     (s.frozen ? 0x0008 : 0) | (d.unlockAttempts >= 5 ? 0x0010 : 0) |
                     (s.enhancedErase ? 0x0020 : 0));
    }
    if (d.ataSanitize) {
        const AtaSanitizeModel& s = *d.ataSanitize;
        set(59, (get(59) & 0x0FFF) | 0x1000 | (s.crypto ? 0x2000 : 0) | (s.overwrite ? 0x4000 : 0) |
                    (s.block ? 0x8000 : 0));
    }
    if (d.hpaCurrent) {
        set(82, get(82) | 0x0400);  // Host Protected Area supported
        set(85, get(85) | 0x0400);  // ... and enabled
    }
    if (d.dcoNative) {
        set(83, get(83) | 0x0800);  // Device Configuration Overlay supported
        set(86, get(86) | 0x0800);
    }
    if (d.accessibleMax) {
        set(119, (get(119) & 0x3FFF) | 0x4000 | 0x0100);
        set(120, (get(120) & 0x3FFF) | 0x4000 | 0x0100);
    }
    if (MaxModelled(d)) {
        const std::uint64_t sectors = AccessibleSectors(d);
        const std::uint64_t lba28 = std::min<std::uint64_t>(sectors, 0x0FFFFFFF);
        set(60, static_cast<unsigned>(lba28 & 0xFFFF));
        set(61, static_cast<unsigned>(lba28 >> 16));
        if (get(83) & 0x0400)
            for (unsigned i = 0; i < 4; ++i)
                set(100 + i, static_cast<unsigned>((sectors >> (16 * i)) & 0xFFFF));
    }
    return id;
}

BOOL AtaPassThrough(SimMachineImpl& m, DiskState& d, LPVOID in, DWORD inSize, LPVOID out,
                    DWORD outSize, DWORD* bytesReturned) {
    if (!d.ata)
        return Fail(ERROR_INVALID_FUNCTION);
    if (!in || !out || inSize < sizeof(ATA_PASS_THROUGH_DIRECT) ||
        outSize < sizeof(ATA_PASS_THROUGH_DIRECT))
        return Fail(ERROR_INVALID_PARAMETER);
    ATA_PASS_THROUGH_DIRECT r;
    std::memcpy(&r, in, sizeof r);
    AtaPassThroughRecord record;
    record.length = r.Length;
    record.flags = r.AtaFlags;
    record.dataTransferLength = r.DataTransferLength;
    record.timeOutValue = r.TimeOutValue;
    std::memcpy(record.previous.data(), r.PreviousTaskFile, 8);
    std::memcpy(record.current.data(), r.CurrentTaskFile, 8);
    if ((r.AtaFlags & ATA_FLAGS_DATA_OUT) && r.DataBuffer && r.DataTransferLength)
        record.dataOut.assign(static_cast<const BYTE*>(r.DataBuffer),
                              static_cast<const BYTE*>(r.DataBuffer) + r.DataTransferLength);
    d.ataRecords.push_back(record);

    const bool in_ = r.AtaFlags & ATA_FLAGS_DATA_IN, out_ = r.AtaFlags & ATA_FLAGS_DATA_OUT;
    if (r.Length != sizeof r || (in_ && out_) || (r.DataTransferLength && !r.DataBuffer) ||
        ((in_ || out_) && r.DataTransferLength == 0))
        return Fail(ERROR_INVALID_PARAMETER);
    UCHAR* cur = r.CurrentTaskFile;
    UCHAR* prev = r.PreviousTaskFile;
    AtaRequest q;
    q.command = cur[ATA_TASKFILE_COMMAND];
    if (auto f = d.ataCommandFails.find(q.command); f != d.ataCommandFails.end())
        return Fail(f->second);
    if (q.command == 0xEC && d.identifyFails)
        return Fail(*d.identifyFails);
    q.extended = r.AtaFlags & ATA_FLAGS_48BIT_COMMAND;
    q.features = cur[ATA_TASKFILE_FEATURES];
    q.count = cur[ATA_TASKFILE_COUNT];
    q.lba = static_cast<std::uint64_t>(cur[ATA_TASKFILE_LBA_LOW]) |
            static_cast<std::uint64_t>(cur[ATA_TASKFILE_LBA_MID]) << 8 |
            static_cast<std::uint64_t>(cur[ATA_TASKFILE_LBA_HIGH]) << 16;
    if (q.extended) {
        q.features = static_cast<WORD>(q.features | prev[ATA_TASKFILE_FEATURES] << 8);
        q.count = static_cast<WORD>(q.count | prev[ATA_TASKFILE_COUNT] << 8);
        q.lba |= static_cast<std::uint64_t>(prev[ATA_TASKFILE_LBA_LOW]) << 24 |
                 static_cast<std::uint64_t>(prev[ATA_TASKFILE_LBA_MID]) << 32 |
                 static_cast<std::uint64_t>(prev[ATA_TASKFILE_LBA_HIGH]) << 40;
    } else {
        q.lba |= static_cast<std::uint64_t>(cur[ATA_TASKFILE_DEVICE] & 0x0F) << 24;
    }
    q.data = static_cast<BYTE*>(r.DataBuffer);
    q.length = r.DataTransferLength;
    q.dataIn = in_;
    q.dataOut = out_;

    Settle(d, m.clock);
    const AtaReply a = RunAta(m, d, q);
    Settle(d, m.clock);

    cur[ATA_TASKFILE_FEATURES] = a.error;
    cur[ATA_TASKFILE_COMMAND] = a.status;
    cur[ATA_TASKFILE_COUNT] = static_cast<UCHAR>(a.count);
    cur[ATA_TASKFILE_LBA_LOW] = static_cast<UCHAR>(a.lba);
    cur[ATA_TASKFILE_LBA_MID] = static_cast<UCHAR>(a.lba >> 8);
    cur[ATA_TASKFILE_LBA_HIGH] = static_cast<UCHAR>(a.lba >> 16);
    if (q.extended) {
        prev[ATA_TASKFILE_COUNT] = static_cast<UCHAR>(a.count >> 8);
        prev[ATA_TASKFILE_LBA_LOW] = static_cast<UCHAR>(a.lba >> 24);
        prev[ATA_TASKFILE_LBA_MID] = static_cast<UCHAR>(a.lba >> 32);
        prev[ATA_TASKFILE_LBA_HIGH] = static_cast<UCHAR>(a.lba >> 40);
    } else {
        cur[ATA_TASKFILE_DEVICE] =
            static_cast<UCHAR>((cur[ATA_TASKFILE_DEVICE] & 0xF0) | ((a.lba >> 24) & 0x0F));
    }
    if (in_ && (a.status & ATA_STATUS_ERR))
        r.DataTransferLength = 0;  // nothing came in
    std::memcpy(out, &r, sizeof r);
    *bytesReturned = sizeof r;
    return TRUE;
}

BOOL NvmeProtocolCommand(SimMachineImpl& m, DiskState& d, LPVOID in, DWORD inSize, LPVOID out,
                         DWORD outSize, DWORD* bytesReturned) {
    if (!d.nvme)
        return Fail(ERROR_INVALID_FUNCTION);
    constexpr DWORD kCommandAt = STORAGE_PROTOCOL_COMMAND_HEADER_SIZE;
    constexpr DWORD kMinimum = kCommandAt + sizeof(NVME_COMMAND);
    if (!in || !out || inSize < kMinimum || outSize < kMinimum)
        return Fail(ERROR_INVALID_PARAMETER);
    STORAGE_PROTOCOL_COMMAND h;
    std::memcpy(&h, in, kCommandAt);
    NvmeCommandRecord record;
    record.header = h;
    std::memcpy(&record.command, static_cast<const BYTE*>(in) + kCommandAt, sizeof(NVME_COMMAND));
    record.inSize = inSize;
    record.outSize = outSize;
    d.nvmeRecords.push_back(record);

    const auto within = [](DWORD offset, DWORD length, DWORD size) {
        return length == 0 ||
               (offset >= kMinimum && std::uint64_t{offset} + length <= std::uint64_t{size});
    };
    if (h.Version != STORAGE_PROTOCOL_STRUCTURE_VERSION ||
        h.Length != sizeof(STORAGE_PROTOCOL_COMMAND) || h.ProtocolType != ProtocolTypeNvme ||
        h.CommandLength != STORAGE_PROTOCOL_COMMAND_LENGTH_NVME ||
        h.CommandSpecific != STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND ||
        !within(h.DataFromDeviceBufferOffset, h.DataFromDeviceTransferLength, outSize) ||
        !within(h.DataToDeviceBufferOffset, h.DataToDeviceTransferLength, inSize))
        return Fail(ERROR_INVALID_PARAMETER);

    Settle(d, m.clock);
    std::vector<BYTE> answer;
    const WORD status = RunNvme(m, d, record.command, &answer);
    Settle(d, m.clock);

    auto* o = static_cast<BYTE*>(out);
    if (out != in)
        std::memcpy(o, in, std::min(inSize, outSize));
    h.ReturnStatus =
        status == kNvmeSuccess ? STORAGE_PROTOCOL_STATUS_SUCCESS : STORAGE_PROTOCOL_STATUS_ERROR;
    h.ErrorCode = status;
    h.FixedProtocolReturnData = 0;
    DWORD moved = 0;
    if (status == kNvmeSuccess && h.DataFromDeviceTransferLength) {
        moved = std::min<DWORD>(h.DataFromDeviceTransferLength, static_cast<DWORD>(answer.size()));
        // A command without an answer (a sanitize, a format) leaves the vector without storage.
        if (moved)
            std::memcpy(o + h.DataFromDeviceBufferOffset, answer.data(), moved);
    }
    h.DataFromDeviceTransferLength = moved;
    std::memcpy(o, &h, kCommandAt);
    *bytesReturned = outSize;
    return TRUE;
}

FirmwareScsiAnswer FirmwareScsiCommand(SimMachineImpl& m, DiskState& d, const BYTE* cdb,
                                       BYTE cdbLength, BYTE dataIn, BYTE* data, DWORD dataLength) {
    FirmwareScsiAnswer a;
    auto reply = [&](const std::vector<BYTE>& bytes, DWORD allocation) {
        a.handled = true;
        if (dataIn != SCSI_IOCTL_DATA_IN) {
            a.status = 0x02;
            a.sense = FixedSense(0x05, 0x24, 0x00);  // ILLEGAL REQUEST, INVALID FIELD IN CDB
            return a;
        }
        a.transferred = std::min({static_cast<DWORD>(bytes.size()), dataLength, allocation});
        if (a.transferred)
            std::memcpy(data, bytes.data(), a.transferred);
        return a;
    };
    auto check = [&](std::vector<BYTE> sense) {
        a.handled = true;
        a.status = 0x02;
        a.sense = std::move(sense);
        return a;
    };
    Settle(d, m.clock);

    switch (cdb[0]) {
        case 0x12: {  // INQUIRY: the vital product data pages of the models
            if (cdbLength < 6 || !(cdb[1] & 0x01) || (!d.scsiRotation && !d.scsiUnmap))
                return a;
            const DWORD allocation = static_cast<DWORD>(cdb[3] << 8 | cdb[4]);
            std::vector<BYTE> page;
            if (cdb[2] == 0x00) {
                page = {0x00, 0x00, 0x00, 0x00, 0x00};
                if (d.scsiRotation)
                    page.push_back(0xB1);
                if (d.scsiUnmap)
                    page.push_back(0xB2);
                page[3] = static_cast<BYTE>(page.size() - 4);
            } else if (cdb[2] == 0xB1 && d.scsiRotation) {
                page.assign(64, 0);
                page[1] = 0xB1;
                page[3] = 0x3C;
                page[4] = static_cast<BYTE>(*d.scsiRotation >> 8);
                page[5] = static_cast<BYTE>(*d.scsiRotation);
            } else if (cdb[2] == 0xB2 && d.scsiUnmap) {
                page = {0x00, 0xB2, 0x00, 0x04, 0x00, static_cast<BYTE>(*d.scsiUnmap ? 0x80 : 0x00),
                        0x00, 0x00};
            } else {
                return check(FixedSense(0x05, 0x24, 0x00));
            }
            return reply(page, allocation);
        }
        case 0x03:  // REQUEST SENSE
            if (!d.scsiSanitize || cdbLength < 6)
                return a;
            return reply(CurrentSense(d, m.clock), cdb[4]);
        case 0xA3: {  // MAINTENANCE IN
            if (!d.scsiSanitize || cdbLength < 12 || (cdb[1] & 0x1F) != 0x0C)
                return a;
            if (d.scsiSanitize->reportOpcodesUnsupported)
                return check(FixedSense(0x05, 0x20, 0x00));  // INVALID COMMAND OPERATION CODE
            if ((cdb[2] & 0x07) != 0x02)
                return check(FixedSense(0x05, 0x24, 0x00));
            const unsigned sa = static_cast<unsigned>(cdb[4] << 8 | cdb[5]);
            const ScsiSanitizeModel& s = *d.scsiSanitize;
            const bool supported =
                cdb[3] == 0x48 && ((sa == 1 && s.overwrite) || (sa == 2 && s.block) ||
                                   (sa == 3 && s.crypto) || sa == 0x1F);
            std::vector<BYTE> answer(14, 0);
            answer[1] = supported ? 0x03 : 0x01;  // SUPPORT: per the standard / not supported
            answer[3] = supported ? 10 : 0;       // CDB size
            if (supported) {
                answer[4] = 0x48;
                answer[5] = static_cast<BYTE>(0x80 | sa);
            }
            const DWORD allocation = static_cast<DWORD>(cdb[6]) << 24 |
                                     static_cast<DWORD>(cdb[7]) << 16 |
                                     static_cast<DWORD>(cdb[8]) << 8 | cdb[9];
            return reply(answer, allocation);
        }
        case 0x48: {  // SANITIZE
            if (!d.scsiSanitize || cdbLength < 10)
                return a;
            const ScsiSanitizeModel& s = *d.scsiSanitize;
            SanitizeRun& run = d.run;
            a.handled = true;
            if (run.state == SanitizeRun::State::Running)
                return check(FixedSense(0x02, 0x04, 0x1B));
            const unsigned sa = cdb[1] & 0x1F;
            const bool immediate = cdb[1] & 0x80;
            if (sa == 0x1F) {
                if (run.state == SanitizeRun::State::Failed)
                    run.state = SanitizeRun::State::Idle;
                return a;
            }
            const bool supported =
                (sa == 1 && s.overwrite) || (sa == 2 && s.block) || (sa == 3 && s.crypto);
            if (!supported)
                return check(FixedSense(0x05, 0x24, 0x00));
            std::uint32_t pattern = 0;
            if (sa == 1) {
                const DWORD length = static_cast<DWORD>(cdb[7] << 8 | cdb[8]);
                if (dataIn != SCSI_IOCTL_DATA_OUT || length < 5 || dataLength < length || !data)
                    return check(FixedSense(0x05, 0x26, 0x00));  // INVALID FIELD IN PARAMETER LIST
                const unsigned patternLength = static_cast<unsigned>(data[2] << 8 | data[3]);
                if (patternLength == 0 || patternLength > 4 || 4 + patternLength > length)
                    return check(FixedSense(0x05, 0x26, 0x00));
                for (unsigned i = 0; i < patternLength; ++i)
                    pattern |= static_cast<std::uint32_t>(data[4 + i]) << (8 * i);
            }
            const SanitizeRun::Kind kind = sa == 1   ? SanitizeRun::Kind::Overwrite
                                           : sa == 2 ? SanitizeRun::Kind::Block
                                                     : SanitizeRun::Kind::Crypto;
            StartRun(run, kind, m.clock, s.seconds, s.failAt, pattern);
            if (!immediate) {  // the command runs to its end
                m.clock += s.seconds;
                Settle(d, m.clock);
                if (run.state == SanitizeRun::State::Failed)
                    return check(FixedSense(0x03, 0x31, 0x03));
            }
            return a;
        }
        default:
            return a;
    }
}

void PowerCycle(SimMachineImpl& m, DiskState& d) {
    Settle(d, m.clock);
    if (d.hpaCurrent)
        d.hpaCurrent = d.hpaKept;
    d.nativeJustRead = false;
    d.erasePrepared = false;
    d.unlockAttempts = 0;
    if (d.security) {
        d.security->locked = d.security->userPassword.has_value();
        d.security->frozen = d.security->frozenAtPowerOn;
    }
    if (d.ataSanitize)
        d.ataSanitize->frozen = d.ataSanitize->frozenAtPowerOn;
}

}  // namespace sim
