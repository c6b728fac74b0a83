// failing_disk IMAGE MOUNTPOINT: a drive for tests that fails when told to. A FUSE file system
// of two files: disk.img, the image file seen through a volatile write cache, and control.
//
// Writes to disk.img are kept in memory (in 4 KiB blocks laid over the image's bytes) and reach
// the image only when disk.img is fsync'd: a loop device over disk.img turns the flushes of the
// file system above it into such fsyncs, as a real drive empties its cache on a flush. Reads
// see the blocks not flushed yet first.
//
// Commands written to control:
//   pull        the drive is pulled: every write not flushed is lost, and every later read,
//               write and fsync of disk.img fails with EIO
//   flip        the drive stores other bytes than it acknowledged: in written data, the byte
//               right after each "ORVEK-FLIP-ME-16" is stored XOR 0x55
//   noflip      stores what it is given again
//   eio-writes  every later write fails with EIO; reads and fsyncs still work
// Reading control gives "fsyncs N", the number of flushes that reached the image.
//
// Runs in the foreground and ends when its mount is unmounted, or when the process that
// started it ends.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr off_t kBlockSize = 4096;
constexpr std::string_view kFlipMarker = "ORVEK-FLIP-ME-16";
constexpr std::string_view kImageName = "/disk.img";
constexpr std::string_view kControlName = "/control";

using Block = std::array<char, kBlockSize>;

class Drive {
public:
    bool Open(const char* image)
    {
        image_ = open(image, O_RDWR);
        if (image_ < 0)
            return false;
        size_ = lseek(image_, 0, SEEK_END);
        return size_ >= 0;
    }
    off_t size() const { return size_; }

    int Read(char* buffer, size_t size, off_t offset)
    {
        const std::lock_guard lock(mutex_);
        if (pulled_)
            return -EIO;
        if (offset >= size_)
            return 0;
        size = std::min<off_t>(size, size_ - offset);
        for (size_t done = 0; done < size;) {
            const off_t at = offset + done;
            const size_t within = at % kBlockSize;
            const size_t length = std::min<size_t>(size - done, kBlockSize - within);
            const auto pending = pending_.find(at / kBlockSize);
            if (pending != pending_.end())
                memcpy(buffer + done, pending->second.data() + within, length);
            else if (pread(image_, buffer + done, length, at) != ssize_t(length))
                return -EIO;
            done += length;
        }
        return int(size);
    }

    int Write(const char* buffer, size_t size, off_t offset)
    {
        const std::lock_guard lock(mutex_);
        if (pulled_ || failWrites_)
            return -EIO;
        if (offset + off_t(size) > size_)
            return -ENOSPC;
        std::vector<char> data(buffer, buffer + size);
        if (flip_)
            Flip(data);
        for (size_t done = 0; done < size;) {
            const off_t at = offset + done;
            const size_t within = at % kBlockSize;
            const size_t length = std::min<size_t>(size - done, kBlockSize - within);
            auto [pending, added] = pending_.try_emplace(at / kBlockSize);
            if (added && !Load(pending->first, pending->second)) {
                pending_.erase(pending);
                return -EIO;
            }
            memcpy(pending->second.data() + within, data.data() + done, length);
            done += length;
        }
        return int(size);
    }

    int Flush()
    {
        const std::lock_guard lock(mutex_);
        if (pulled_)
            return -EIO;
        for (const auto& [index, block] : pending_) {
            const size_t length = std::min<off_t>(kBlockSize, size_ - index * kBlockSize);
            if (pwrite(image_, block.data(), length, index * kBlockSize) != ssize_t(length))
                return -EIO;
        }
        pending_.clear();
        if (fdatasync(image_) != 0)
            return -EIO;
        ++flushes_;
        return 0;
    }

    bool Command(std::string_view command)
    {
        while (!command.empty() && (command.back() == '\n' || command.back() == ' '))
            command.remove_suffix(1);
        const std::lock_guard lock(mutex_);
        if (command == "pull") {
            pulled_ = true;
            pending_.clear();
        } else if (command == "flip") {
            flip_ = true;
        } else if (command == "noflip") {
            flip_ = false;
        } else if (command == "eio-writes") {
            failWrites_ = true;
        } else {
            return false;
        }
        return true;
    }

    std::string Status()
    {
        const std::lock_guard lock(mutex_);
        return "fsyncs " + std::to_string(flushes_) + "\n";
    }

private:
    // A block written only in part keeps the image's bytes around the part.
    bool Load(off_t index, Block& block)
    {
        block.fill(0);
        const size_t length = std::min<off_t>(kBlockSize, size_ - index * kBlockSize);
        return pread(image_, block.data(), length, index * kBlockSize) == ssize_t(length);
    }

    // A marker whose next byte falls into another write is left alone: the tests place theirs
    // well inside a block.
    static void Flip(std::vector<char>& data)
    {
        const std::string_view view(data.data(), data.size());
        for (size_t at = view.find(kFlipMarker); at != std::string_view::npos; at = view.find(kFlipMarker, at + 1))
            if (at + kFlipMarker.size() < data.size())
                data[at + kFlipMarker.size()] ^= 0x55;
    }

    int image_ = -1;
    off_t size_ = 0;
    std::mutex mutex_;
    std::map<off_t, Block> pending_; // block index -> bytes written but not flushed
    bool pulled_ = false;
    bool flip_ = false;
    bool failWrites_ = false;
    long flushes_ = 0;
};

Drive drive;

int GetAttr(const char* path, struct stat* status, fuse_file_info*)
{
    *status = {};
    if (path == std::string_view("/")) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
    } else if (path == kImageName || path == kControlName) {
        status->st_mode = S_IFREG | 0644;
        status->st_nlink = 1;
        status->st_size = path == kImageName ? drive.size() : 0;
    } else {
        return -ENOENT;
    }
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (path != std::string_view("/"))
        return -ENOENT;
    for (const char* name : {".", "..", kImageName.data() + 1, kControlName.data() + 1})
        fill(buffer, name, nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int Open(const char* path, fuse_file_info* file)
{
    if (path != kImageName && path != kControlName)
        return -ENOENT;
    // No page cache in this layer: the loop device above must see every read and write here.
    file->direct_io = 1;
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (path == kImageName)
        return drive.Read(buffer, size, offset);
    const std::string status = drive.Status();
    if (offset >= off_t(status.size()))
        return 0;
    size = std::min(size, status.size() - offset);
    memcpy(buffer, status.data() + offset, size);
    return int(size);
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (path == kImageName)
        return drive.Write(buffer, size, offset);
    return drive.Command(std::string_view(buffer, size)) ? int(size) : -EINVAL;
}

int Fsync(const char* path, int, fuse_file_info*)
{
    return path == kImageName ? drive.Flush() : 0;
}

// Opening control for writing truncates it; the image keeps its size.
int Truncate(const char* path, off_t size, fuse_file_info*)
{
    return path == kControlName || size == drive.size() ? 0 : -EPERM;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s IMAGE MOUNTPOINT\n", argv[0]);
        return 2;
    }
    // A test that crashes leaves no drive behind: libfuse unmounts on SIGTERM.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!drive.Open(argv[1])) {
        perror(argv[1]);
        return 1;
    }
    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.fsync = Fsync;
    operations.truncate = Truncate;
    char foreground[] = "-f";
    char* arguments[] = {argv[0], argv[2], foreground};
    return fuse_main(3, arguments, &operations, nullptr);
}
