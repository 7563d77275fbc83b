#include "render/output_file.h"

#include "render/printable.h"
#include "render/render_error.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace keyhold::render {
namespace {

// Temporary files a signal handler may remove: fixed storage, since the handler can neither allocate nor
// lock. A slot is claimed, filled, then marked live; the handler only reads live slots.
constexpr int kSlots = 128;
char slotPaths[kSlots][PATH_MAX];
std::atomic<bool> slotClaimed[kSlots];
std::atomic<bool> slotLive[kSlots];
std::atomic<int> committing{0};
std::atomic<int> caughtSignal{0};

int listTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (slotClaimed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
            slotLive[i].store(true);
            return i;
        }
    }
    return -1; // more at once than a render makes; such a file is only left behind on a signal
}

void unlistTemporary(int slot) {
    if (slot >= 0) {
        slotLive[slot].store(false);
        slotClaimed[slot].store(false);
    }
}

// Every signal whose default action ends the process and that is not a fault of the program itself, with the
// name the message gives it; the real-time signals besides.
struct NamedSignal {
    int number;
    const char* name;
};
constexpr NamedSignal kEndingSignals[] = {
    {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},       {SIGPIPE, "SIGPIPE"},
    {SIGQUIT, "SIGQUIT"},     {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"},     {SIGXFSZ, "SIGXFSZ"},
    {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},   {SIGSTKFLT, "SIGSTKFLT"},
};

// SIGRTMIN asks the C library; the handler reads the value kept here instead.
int firstRealTimeSignal = 0;

// Only what is safe in a signal handler: unlink, write and _exit, no allocation, no stdio.
[[noreturn]] void removeTemporariesAndExit(int signal) {
    for (int i = 0; i < kSlots; ++i) {
        if (slotLive[i].load()) {
            ::unlink(slotPaths[i]);
        }
    }
    char name[24] = "SIGRTMIN+";
    for (const NamedSignal& known : kEndingSignals) {
        if (known.number == signal) {
            std::strcpy(name, known.name);
        }
    }
    if (name[3] == 'R') { // a real-time signal: its offset from SIGRTMIN, in decimal
        int offset = signal - firstRealTimeSignal;
        char digits[8];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + offset % 10);
            offset /= 10;
        } while (offset > 0 && count < 7);
        std::size_t at = std::strlen(name);
        while (count > 0) {
            name[at++] = digits[--count];
        }
        name[at] = '\0';
    }
    // "\r" and erase-line first, in case a progress bar is on the terminal.
    const char* clear = ::isatty(reportDescriptor()) == 1 ? "\r\033[K" : "";
    char message[96];
    std::size_t length = 0;
    for (const char* part :
         {clear, "keyhold-render: interrupted by ", static_cast<const char*>(name), "\n"}) {
        const std::size_t n = std::strlen(part);
        std::memcpy(message + length, part, n);
        length += n;
    }
    [[maybe_unused]] const ssize_t ignored = ::write(reportDescriptor(), message, length);
    ::_exit(128 + signal);
}

void onSignal(int signal) {
    int none = 0;
    caughtSignal.compare_exchange_strong(none, signal);
    if (committing.load() > 0) {
        return; // a file is being put in place; the commit ends the process when it is done
    }
    removeTemporariesAndExit(caughtSignal.load());
}

// Signals are held off while a finished file is put in place, so that an interrupt never leaves a target
// half copied.
class CommitGuard {
public:
    CommitGuard() { committing.fetch_add(1); }
    ~CommitGuard() {
        if (committing.fetch_sub(1) == 1 && caughtSignal.load() != 0) {
            removeTemporariesAndExit(caughtSignal.load());
        }
    }
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string systemError(const std::string& what, int error = errno) {
    return what + ": " + std::strerror(error);
}

const char* kindName(mode_t mode) {
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

bool folderTakesNewFiles(const std::string& folder) {
    struct stat info {};
    // Write bits are honoured even for root: a folder its owner made read-only gets no new entries.
    return ::stat(folder.c_str(), &info) == 0 && (info.st_mode & 0222) != 0 &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool copyAll(int from, int to) {
    if (::lseek(from, 0, SEEK_SET) != 0) {
        return false;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!writeAll(to, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), PATH_MAX);
        if (length <= 0) {
            return current;
        }
        const std::string link(target.data(), static_cast<std::size_t>(length));
        current = link[0] == '/' ? link : folderOf(current) + "/" + link;
    }
    return current; // a loop: opening it reports the loop
}

bool sameTarget(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") {
        return a == b;
    }
    const std::string first = followLinks(a);
    const std::string second = followLinks(b);
    struct stat one {};
    struct stat two {};
    const bool firstExists = ::stat(first.c_str(), &one) == 0;
    const bool secondExists = ::stat(second.c_str(), &two) == 0;
    if (firstExists || secondExists) {
        return firstExists && secondExists && one.st_dev == two.st_dev && one.st_ino == two.st_ino;
    }
    auto canonical = [](const std::string& path) {
        char* folder = ::realpath(folderOf(path).c_str(), nullptr);
        if (folder == nullptr) {
            return path;
        }
        std::string result = std::string(folder) + "/" + baseName(path);
        std::free(folder);
        return result;
    };
    return canonical(first) == canonical(second);
}

namespace {

// Every signal the cleanup catches.
std::vector<int> endingSignals() {
    std::vector<int> signals;
    for (const NamedSignal& known : kEndingSignals) {
        signals.push_back(known.number);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    return signals;
}

} // namespace

void installSignalCleanup() {
    reportDescriptor(); // made now, so that the handler never has to
    const std::vector<int> signals = endingSignals();
    firstRealTimeSignal = SIGRTMIN;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : signals) {
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_flags = SA_RESTART;
    for (int signal : signals) {
        ::sigaction(signal, &action, nullptr);
    }
}

int pendingSignal() {
    return caughtSignal.load();
}

std::uint64_t sizeLimit32() {
    if (const char* text = std::getenv("KEYHOLD_RENDER_TEST_SIZE_LIMIT")) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        if (end != text && *end == '\0' && value > 0) {
            return value;
        }
    }
    return 0xFFFFFFFFu;
}

OutputFile::OutputFile(const std::string& path, const std::string& whatItIs)
    : userPath(path), what(whatItIs) {
    if (path.empty()) {
        throw RenderError("the " + what + " name is empty");
    }
    if (path == "-") {
        // Binary data on a terminal only garbles it; the user meant to redirect it and forgot.
        if (::isatty(STDOUT_FILENO) == 1) {
            throw RenderError(
                "-", "standard output is a terminal; send the " + what +
                         " into a file or a program (\"- > out.wav\", \"- | ...\") or give it a name");
        }
        writeFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (writeFd < 0) {
            throw RenderError("-", systemError("standard output cannot take the " + what));
        }
        type = Kind::Stream;
        struct stat info {};
        canSeek = ::fstat(writeFd, &info) == 0 && S_ISREG(info.st_mode) && ::lseek(writeFd, 0, SEEK_CUR) == 0;
        return;
    }
    // What the name leads to, links followed the way open() follows them (including the kernel's own links
    // such as /dev/stdout): a stream or something to refuse is decided on that alone.
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        throw RenderError(path, systemError("cannot create the " + what));
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        throw RenderError(path, "is a folder; give an output file name");
    }
    if (exists && (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode))) {
        // Opened as it is, without truncating or creating: what reads the FIFO or device gets the stream.
        writeFd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        struct stat opened {};
        if (writeFd < 0 || ::fstat(writeFd, &opened) != 0 || opened.st_ino != existing.st_ino) {
            const int error = errno;
            if (writeFd >= 0) {
                ::close(writeFd);
                writeFd = -1;
            }
            throw RenderError(path, systemError("cannot write the " + what, error));
        }
        type = Kind::Stream;
        canSeek = false;
        return;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        throw RenderError(path,
                          std::string("is ") + kindName(existing.st_mode) + "; refusing to write into it");
    }

    targetPath = followLinks(path);
    const std::string folder = folderOf(targetPath);
    if (!exists) {
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            throw RenderError(path, systemError("cannot create the " + what));
        }
        type = Kind::NewFile;
        makeTemporary(folderTakesNewFiles(folder) ? folder : "");
        ::fchmod(writeFd, newFileMode());
        return;
    }
    // The existing file must be writable as it stands: a file its owner made read-only stays as it is, also
    // for root, whom the system would let write it.
    if ((existing.st_mode & 0222) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(existing.st_mode & 07777));
        throw RenderError(path, "cannot write the " + what + ": it is read-only (mode " + mode + ")");
    }
    targetFd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (targetFd < 0) {
        throw RenderError(path, systemError("cannot write the " + what));
    }
    // A link whose text does not name the file it reaches (/proc/self/fd/N of a deleted file) can only be
    // written through the descriptor.
    struct stat resolved {};
    const bool named = ::stat(targetPath.c_str(), &resolved) == 0 && resolved.st_dev == existing.st_dev &&
                       resolved.st_ino == existing.st_ino;
    const bool hasAttributes = named && ::listxattr(targetPath.c_str(), nullptr, 0) > 0;
    const bool besideIt = named && folderTakesNewFiles(folder);
    makeTemporary(besideIt ? folder : "");
    type = Kind::CopyInto;
    if (besideIt && existing.st_nlink == 1 && !hasAttributes) {
        struct stat temp {};
        bool ownerKept = ::fstat(writeFd, &temp) == 0;
        if (ownerKept && (temp.st_uid != existing.st_uid || temp.st_gid != existing.st_gid)) {
            ownerKept = ::fchown(writeFd, existing.st_uid, existing.st_gid) == 0;
        }
        if (ownerKept && ::fchmod(writeFd, existing.st_mode & 07777) == 0) {
            type = Kind::Replace;
            ::close(targetFd);
            targetFd = -1;
        }
    }
}

void OutputFile::makeTemporary(const std::string& folder) {
    std::string pattern;
    if (!folder.empty()) {
        // A bounded name, so that an output name of up to 255 bytes still has a temporary beside it.
        pattern = folder + "/." + baseName(targetPath).substr(0, 200) + ".XXXXXX";
    } else {
        const char* base = std::getenv("TMPDIR");
        pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keyhold-render.XXXXXX";
    }
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Held from the file's making until the handler knows it, so that no signal the cleanup catches can leave
    // it behind.
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    for (int signal : endingSignals()) {
        sigaddset(&held, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    writeFd = ::mkostemp(name.data(), O_CLOEXEC);
    const int error = errno;
    if (writeFd >= 0) {
        tempPath = name.data();
        tempSlot = listTemporary(tempPath);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (writeFd < 0) {
        if (targetFd >= 0) {
            ::close(targetFd);
            targetFd = -1;
        }
        throw RenderError(userPath, systemError("cannot create the " + what, error));
    }
}

OutputFile::~OutputFile() {
    if (!finished) {
        discard();
    }
}

void OutputFile::commit() {
    const CommitGuard guard;
    finished = true;
    if (type == Kind::Stream) {
        const int fd = writeFd;
        writeFd = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            throw RenderError(userPath, systemError("cannot finish the " + what));
        }
        return;
    }
    auto fail = [&](const std::string& why) {
        ::unlink(tempPath.c_str());
        unlistTemporary(tempSlot);
        tempSlot = -1;
        throw RenderError(userPath, why);
    };
    const std::string folder = folderOf(targetPath);
    const bool besideIt = tempPath.rfind(folder + "/", 0) == 0;
    if (type == Kind::CopyInto || (type == Kind::NewFile && !besideIt)) {
        int into = targetFd;
        if (type == Kind::NewFile) {
            into =
                ::open(targetPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, newFileMode());
            if (into < 0) {
                ::close(writeFd);
                writeFd = -1;
                fail(systemError("cannot create the " + what));
            }
        }
        targetFd = -1;
        const bool copied = ::ftruncate(into, 0) == 0 && copyAll(writeFd, into);
        const int error = errno;
        const bool closed = ::close(into) == 0;
        ::close(writeFd);
        writeFd = -1;
        if (!copied || !closed) {
            fail(systemError("cannot write the " + what, copied ? errno : error));
        }
        ::unlink(tempPath.c_str());
        unlistTemporary(tempSlot);
        tempSlot = -1;
        return;
    }
    if (::close(writeFd) != 0) {
        writeFd = -1;
        fail(systemError("cannot finish the " + what));
    }
    writeFd = -1;
    int moved = -1;
    if (type == Kind::NewFile) {
        // Never over a file that appeared meanwhile.
        moved = ::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, targetPath.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            moved = ::rename(tempPath.c_str(), targetPath.c_str());
        }
    } else {
        moved = ::rename(tempPath.c_str(), targetPath.c_str());
    }
    if (moved != 0) {
        fail(systemError("cannot move the " + what + " into place"));
    }
    unlistTemporary(tempSlot);
    tempSlot = -1;
}

void OutputFile::discard() {
    finished = true;
    if (writeFd >= 0) {
        ::close(writeFd);
        writeFd = -1;
    }
    if (targetFd >= 0) {
        ::close(targetFd);
        targetFd = -1;
    }
    if (!tempPath.empty() && tempSlot != -2) {
        ::unlink(tempPath.c_str());
        unlistTemporary(tempSlot);
        tempSlot = -2;
    }
}

} // namespace keyhold::render
