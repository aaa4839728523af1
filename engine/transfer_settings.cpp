#include "engine/transfer_settings.h"

#include <algorithm>
#include <limits>

#include "engine/erase_job.h"

namespace {
// Bytes kept under way, spread over the transfers in flight.
constexpr std::uint64_t kBytesInFlight = std::uint64_t{16} << 20;
constexpr std::uint32_t kMostInFlight = 8;
}  // namespace

TransferSettings ChooseTransferSettings(std::int64_t sectors, std::uint32_t sectorSize,
                                        std::uint32_t transferBytes) {
    TransferSettings s;
    s.progressPeriod = kProgressPeriod;
    std::uint64_t interval = sectors > 0 ? static_cast<std::uint64_t>(sectors) / 20 : 0;
    interval = std::clamp<std::uint64_t>(interval, 256, std::numeric_limits<std::int32_t>::max());
    if (sectorSize == 0 || transferBytes < 2 * std::uint64_t{sectorSize}) {
        s.progressInterval = static_cast<std::uint32_t>(interval);
        return s;
    }
    // Nothing is under way across a progress point: on a small disk the transfers are made
    // shorter, so that a few of them still run together between two points.
    constexpr std::uint64_t kTransfersBetweenPoints = 4;
    std::uint64_t transfer = transferBytes / sectorSize;
    transfer = std::max<std::uint64_t>(
        2, std::min<std::uint64_t>(transfer, interval / kTransfersBetweenPoints));
    // A whole number of transfers between two points.
    interval -= interval % transfer;
    s.transferSectors = static_cast<std::uint32_t>(transfer);
    s.progressInterval = static_cast<std::uint32_t>(interval);
    s.transfersInFlight = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(kBytesInFlight / (transfer * sectorSize), 2, kMostInFlight));
    return s;
}

void ApplyTransferSettings(const TransferSettings& settings, EraseJob& job) {
    job.transferSectors = settings.transferSectors;
    job.transfersInFlight = settings.transfersInFlight;
    job.progressInterval = settings.progressInterval;
    job.progressPeriod = settings.progressPeriod;
}
