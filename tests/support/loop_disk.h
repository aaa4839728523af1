// A loop device of our own for the real-device tests and benchmarks: a small sparse
// image in a temporary folder, attached with a chosen logical sector size, optionally
// partitioned, formatted, mounted and used as swap. The destructor undoes all of it
// (swap off, unmount, detach, delete), also when a test failed half way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeltest {

/// Why real loop devices cannot be used here, or empty when they can.
std::string LoopDevicesUnavailable();

/// True when `path` is a block device this process attached as a LoopDisk (the whole device or
/// one of its partitions, under any name that leads to it); false for every other device and
/// for anything that is no block device.
bool IsOwnLoopDevice(const std::string& path);

/// Runs a program (no shell) with optional standard input; its exit code, -1 if it did not run.
int RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
               std::string* output = nullptr);

/// A tmpfs of a given size mounted on a temporary folder for one test (a file system that
/// fills up); unmounted and removed by the destructor.
class ScratchTmpfs {
  public:
    explicit ScratchTmpfs(std::uint64_t bytes);
    ~ScratchTmpfs();
    ScratchTmpfs(const ScratchTmpfs&) = delete;
    ScratchTmpfs& operator=(const ScratchTmpfs&) = delete;
    /// Why mounting failed, or empty.
    const std::string& Error() const { return m_error; }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
    std::string m_error;
    bool m_mounted = false;
};

class LoopDisk {
  public:
    struct Options {
        std::uint64_t bytes = 4u << 20;
        unsigned sectorSize = 512;
        bool readOnly = false;
        /// The existing folder the image's temporary folder is made in (a small tmpfs, a
        /// mounted file system of another loop device); empty: /tmp.
        std::string under = {};
    };

    explicit LoopDisk(Options options);
    LoopDisk() : LoopDisk(Options{}) {}
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    /// Why setting up failed, or empty.
    const std::string& Error() const { return m_error; }
    /// /dev/loopN.
    const std::string& Path() const { return m_path; }
    /// /dev/loopN as the platform layer's wide text.
    std::u16string WidePath() const;
    /// loopN.
    std::string Name() const;
    /// The backing image file.
    const std::string& Image() const { return m_image; }
    /// What the image file holds at a byte offset, read past the loop device; empty on failure.
    std::vector<std::uint8_t> ImageBytes(std::uint64_t offset, size_t bytes) const;
    /// The temporary folder holding the image (and the mount points).
    const std::string& Folder() const { return m_folder; }
    /// Writes what the device holds in its caches through to the image file.
    void Flush() const;

    /// Writes a partition table with sfdisk and makes sure the kernel has the partitions.
    bool Partition(const std::string& sfdiskScript);
    /// /dev/loopNpK.
    std::string PartitionPath(int number) const;
    /// mkfs.ext4 on partition `number` (0: the whole device) and mounts it under the folder;
    /// the mount point.
    std::string FormatAndMount(int number);
    /// mkswap on partition `number` and swapon.
    bool MakeSwap(int number);
    /// Unmounts everything this disk mounted.
    void UnmountAll();
    /// Turns off the swap this disk enabled.
    void SwapOffAll();

  private:
    unsigned long long m_device = 0;  // the device number, while attached
    std::string m_folder;
    std::string m_image;
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
    std::vector<std::string> m_mounts;
    std::vector<std::string> m_swaps;
    std::vector<std::string> m_madeNodes;
};

}  // namespace zeltest
