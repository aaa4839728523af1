#include "loop_disk.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/swap.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "sys/utf.h"

extern char** environ;

namespace zeltest {

namespace {

// The device numbers of the loop devices this process has attached, for the test's write fence.
std::mutex g_ownMutex;
std::set<dev_t>& OwnDevices() {
    static std::set<dev_t> devices;
    return devices;
}

// The whole disk a block device belongs to: itself, or the parent of a partition.
dev_t WholeDiskOf(dev_t device) {
    const std::string base =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    if (::access((base + "/partition").c_str(), F_OK) != 0)
        return device;
    std::ifstream parent(base + "/../dev");
    unsigned maj = 0, min = 0;
    char colon = 0;
    if (parent >> maj >> colon >> min && colon == ':')
        return makedev(maj, min);
    return device;
}

}  // namespace

bool IsOwnLoopDevice(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    const dev_t disk = WholeDiskOf(st.st_rdev);
    const std::lock_guard<std::mutex> lock(g_ownMutex);
    return OwnDevices().count(disk) != 0;
}

namespace {

std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string ReadSmall(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// Block device nodes appear by themselves on devtmpfs; where they do not, make them.
bool EnsureNode(const std::string& node, const std::string& sysDir,
                std::vector<std::string>& made) {
    for (int i = 0; i < 50 && !Exists(node); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Exists(node))
        return true;
    unsigned maj = 0, min = 0;
    if (std::sscanf(ReadSmall(sysDir + "/dev").c_str(), "%u:%u", &maj, &min) != 2)
        return false;
    if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(maj, min)) != 0)
        return false;
    made.push_back(node);
    return true;
}

}  // namespace

std::string LoopDevicesUnavailable() {
    if (::geteuid() != 0)
        return "needs root to attach loop devices";
    if (::access("/dev/loop-control", R_OK | W_OK) != 0)
        return "no /dev/loop-control";
    return {};
}

int RunProgram(const std::vector<std::string>& argv, const std::string& input,
               std::string* output) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc == 0 && !input.empty()) {
        const ssize_t ignored = ::write(in[1], input.data(), input.size());
        (void)ignored;
    }
    ::close(in[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(out[0]);
    if (output)
        *output = text;
    if (rc != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScratchTmpfs::ScratchTmpfs(std::uint64_t bytes) {
    char folder[] = "/tmp/zel-tmpfs-XXXXXX";
    if (!::mkdtemp(folder)) {
        m_error = Errno("mkdtemp");
        return;
    }
    m_path = folder;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        m_error = Errno("mount tmpfs");
        return;
    }
    m_mounted = true;
}

ScratchTmpfs::~ScratchTmpfs() {
    if (m_mounted && ::umount(m_path.c_str()) != 0)
        ::umount2(m_path.c_str(), MNT_DETACH);
    if (!m_path.empty())
        ::rmdir(m_path.c_str());
}

LoopDisk::LoopDisk(Options options) {
    std::string pattern =
        (options.under.empty() ? std::string("/tmp") : options.under) + "/zel-loop-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        m_error = Errno("mkdtemp");
        return;
    }
    m_folder = pattern;
    m_image = m_folder + "/disk.img";
    const int image = ::open(m_image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (image < 0 || ::ftruncate(image, static_cast<off_t>(options.bytes)) != 0) {
        m_error = Errno("image");
        if (image >= 0)
            ::close(image);
        return;
    }
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        m_error = Errno("/dev/loop-control");
        ::close(image);
        return;
    }
    // Other test programs attach devices too: a free number may be taken a moment later.
    for (int attempt = 0; attempt < 20 && m_fd < 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            m_error = Errno("LOOP_CTL_GET_FREE");
            break;
        }
        const std::string path = "/dev/loop" + std::to_string(number);
        if (!EnsureNode(path, "/sys/block/loop" + std::to_string(number), m_madeNodes))
            continue;
        const int fd = ::open(path.c_str(), (options.readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (fd < 0)
            continue;
        loop_config config;
        std::memset(&config, 0, sizeof config);
        config.fd = static_cast<__u32>(image);
        config.block_size = options.sectorSize;
        // Autoclear: should this process die, the device goes away with its last user.
        config.info.lo_flags =
            LO_FLAGS_AUTOCLEAR | LO_FLAGS_PARTSCAN | (options.readOnly ? LO_FLAGS_READ_ONLY : 0);
        if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            m_fd = fd;
            m_path = path;
            m_error.clear();
            struct stat st;
            if (::fstat(fd, &st) == 0) {
                const std::lock_guard<std::mutex> lock(g_ownMutex);
                OwnDevices().insert(st.st_rdev);
                m_device = st.st_rdev;
            }
        } else {
            m_error = Errno("LOOP_CONFIGURE");
            ::close(fd);
        }
    }
    ::close(control);
    ::close(image);
    if (m_fd < 0 && m_error.empty())
        m_error = "no loop device could be attached";
}

LoopDisk::~LoopDisk() {
    SwapOffAll();
    UnmountAll();
    if (m_fd >= 0) {
        {
            const std::lock_guard<std::mutex> lock(g_ownMutex);
            OwnDevices().erase(m_device);
        }
        ::ioctl(m_fd, LOOP_CLR_FD, 0);
        ::close(m_fd);
    }
    for (const std::string& node : m_madeNodes)
        ::unlink(node.c_str());
    if (!m_image.empty())
        ::unlink(m_image.c_str());
    if (!m_folder.empty())
        ::rmdir(m_folder.c_str());
}

std::vector<std::uint8_t> LoopDisk::ImageBytes(std::uint64_t offset, size_t bytes) const {
    std::vector<std::uint8_t> data(bytes);
    const int fd = ::open(m_image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t got = ::pread(fd, data.data(), bytes, static_cast<off_t>(offset));
    ::close(fd);
    return got == static_cast<ssize_t>(bytes) ? data : std::vector<std::uint8_t>{};
}

std::u16string LoopDisk::WidePath() const {
    return sys::Utf16FromUtf8(m_path);
}

void LoopDisk::Flush() const {
    if (m_fd >= 0)
        ::fsync(m_fd);
}

std::string LoopDisk::Name() const {
    return m_path.substr(m_path.rfind('/') + 1);
}

std::string LoopDisk::PartitionPath(int number) const {
    return number == 0 ? m_path : m_path + "p" + std::to_string(number);
}

bool LoopDisk::Partition(const std::string& script) {
    std::string out;
    if (RunProgram({"sfdisk", "--quiet", "--no-reread", m_path}, script, &out) != 0) {
        m_error = "sfdisk failed: " + out;
        return false;
    }
    const std::string sysDisk = "/sys/block/" + Name();
    // Kernels without the partition table parser learn the partitions from partx.
    RunProgram({"blockdev", "--rereadpt", m_path});
    if (!Exists(sysDisk + "/" + Name() + "p1") &&
        RunProgram({"partx", "--add", m_path}, {}, &out) != 0) {
        m_error = "partx failed: " + out;
        return false;
    }
    for (int n = 1; Exists(sysDisk + "/" + Name() + "p" + std::to_string(n)); ++n)
        if (!EnsureNode(PartitionPath(n), sysDisk + "/" + Name() + "p" + std::to_string(n),
                        m_madeNodes)) {
            m_error = "no device node for " + PartitionPath(n);
            return false;
        }
    return true;
}

std::string LoopDisk::FormatAndMount(int number) {
    const std::string part = PartitionPath(number);
    std::string out;
    if (RunProgram({"mkfs.ext4", "-q", "-F", part}, {}, &out) != 0) {
        m_error = "mkfs.ext4 failed: " + out;
        return {};
    }
    const std::string dir = m_folder + "/mnt" + std::to_string(number);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        m_error = Errno("mkdir");
        return {};
    }
    if (::mount(part.c_str(), dir.c_str(), "ext4", 0, nullptr) != 0) {
        m_error = Errno("mount");
        ::rmdir(dir.c_str());
        return {};
    }
    m_mounts.push_back(dir);
    return dir;
}

bool LoopDisk::MakeSwap(int number) {
    const std::string part = PartitionPath(number);
    std::string out;
    if (RunProgram({"mkswap", part}, {}, &out) != 0) {
        m_error = "mkswap failed: " + out;
        return false;
    }
    if (::swapon(part.c_str(), 0) != 0) {
        m_error = Errno("swapon");
        return false;
    }
    m_swaps.push_back(part);
    return true;
}

void LoopDisk::UnmountAll() {
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) {
        if (::umount(it->c_str()) != 0)
            ::umount2(it->c_str(), MNT_DETACH);
        ::rmdir(it->c_str());
    }
    m_mounts.clear();
}

void LoopDisk::SwapOffAll() {
    for (const std::string& part : m_swaps)
        ::swapoff(part.c_str());
    m_swaps.clear();
}

}  // namespace zeltest
