// The pieces of an erasure that `zelwipe erase` sets up alike for one disk or many: the
// scheme's name, the transfer size for a disk, the scheme object, the job and the progress
// mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/erase_target.h"
#include "cli/refusal.h"
#include "cli/zelwipe.h"
#include "cli/zelwipe_options.h"

class Drive;
class WipeScheme;
struct EraseJob;

namespace zelwipe {

/// The scheme's list text, as the main window shows it.
std::string SchemeTitle(SchemeKind scheme);

/// Sectors per transfer for the disk; refused (a usage fault) when --transfer is smaller than
/// one of its sectors.
Refused TransferSectors(const EraseOptions& options, const Target& target, const DiskGeometry& disk,
                        std::uint32_t* sectors);

/// A new scheme object as the options ask for it (each run takes its own: a random scheme's
/// generator belongs to one disk).
std::unique_ptr<WipeScheme> MakeScheme(const EraseOptions& options);

/// --generator fast: the scheme's random passes from the fast generator under a fresh key of
/// this run. The generator's description for the report (empty when the scheme keeps its own
/// or has no random passes); refused when no key can be had.
Refused UseGenerator(const EraseOptions& options, WipeScheme& scheme, std::string* generator);

/// The job as the main window's Start leaves it, with the front end's own settings.
void PrepareJob(EraseJob& job, Drive& drive, WipeScheme& scheme, const DiskGeometry& disk,
                std::uint32_t transferSectors, const std::string& logPath, VerifyMode verify);

/// --progress auto: a bar on a terminal, lines otherwise; any other mode as asked.
ProgressMode ShownProgress(ProgressMode asked, const Console& console);

}  // namespace zelwipe
