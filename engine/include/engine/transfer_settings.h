// How the erase worker moves sectors and reports progress on one disk: the one choice both
// front ends make before Start.
#pragma once

#include <chrono>
#include <cstdint>

struct EraseJob;

struct TransferSettings {
    std::uint32_t transferSectors = 1;            // most sectors one transfer moves
    std::uint32_t transfersInFlight = 1;          // transfers under way at once
    std::uint32_t progressInterval = 256;         // visits between two progress points
    std::chrono::milliseconds progressPeriod{0};  // reports by the clock between them
};

/// The main window's transfer size, 1 MiB.
constexpr std::uint32_t kWindowTransferBytes = 1u << 20;
/// Reports by the clock come this often between the progress points.
constexpr std::chrono::milliseconds kProgressPeriod{250};

/// The settings for a disk of `sectors` sectors of `sectorSize` bytes with transfers of at most
/// `transferBytes` (less than two sectors: one sector per transfer). A progress point every
/// twentieth of a pass (at least every 256 visits), so that the points cost nothing measurable
/// on any disk, and a report by the clock every kProgressPeriod between them, so that the
/// window moves several times a second on a fast disk and at least once a second on a slow
/// one. Transfers of whole sectors, a whole number of them between two points and at least
/// four (shorter ones on a small disk), with enough of them under way to keep about 16 MiB in
/// flight (two at least, eight at most). One sector per transfer gets the same points and
/// period, and one transfer at a time.
TransferSettings ChooseTransferSettings(std::int64_t sectors, std::uint32_t sectorSize,
                                        std::uint32_t transferBytes);

/// Puts the settings into the job's fields of the same names.
void ApplyTransferSettings(const TransferSettings& settings, EraseJob& job);
