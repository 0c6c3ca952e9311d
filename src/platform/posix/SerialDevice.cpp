#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>  // serial_icounter_struct for TIOCGICOUNT
#endif

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>

#include "platform/posix/MarkedInput.h"

namespace corvane::platform {

namespace {

TSerialResult Succeeded() {
    return {true, 0};
}

// strerror_r comes as the GNU call (returns the text) or the XSI one (fills buffer).
[[maybe_unused]] std::string TextOfStrerror(const char* text, const char*) {
    return text != nullptr ? text : "";
}
[[maybe_unused]] std::string TextOfStrerror(int rc, const char* buffer) {
    return rc == 0 ? buffer : "";
}

// The one place where a failed call's errno becomes a result.
TSerialResult FailedWithErrno() {
    return {false, static_cast<uint32_t>(errno)};
}

TSerialResult FromCall(int rc) {
    return rc == 0 ? Succeeded() : FailedWithErrno();
}

struct TBaudCode {
    uint32_t Rate;
    speed_t Code;
};

// The rates of 110..921600 bit/s that this system's termios knows.
constexpr TBaudCode kBaudCodes[] = {
    {110, B110},       {300, B300},     {600, B600},       {1200, B1200},
    {2400, B2400},     {4800, B4800},   {9600, B9600},     {19200, B19200},
    {38400, B38400},   {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

bool BaudCode(uint32_t rate, speed_t& code) {
    for (const TBaudCode& entry : kBaudCodes) {
        if (entry.Rate != rate) continue;
        code = entry.Code;
        return true;
    }
    return false;
}

bool CharacterSize(uint8_t dataBits, tcflag_t& size) {
    switch (dataBits) {
        case 5:
            size = CS5;
            return true;
        case 6:
            size = CS6;
            return true;
        case 7:
            size = CS7;
            return true;
        case 8:
            size = CS8;
            return true;
        default:
            return false;  // termios has no 4-bit characters
    }
}

// Parity bits of c_cflag; mark and space need CMSPAR.
bool ParityFlags(uint8_t parity, tcflag_t& flags) {
    switch (parity) {
        case 0:
            flags = 0;
            return true;
        case 1:
            flags = PARENB | PARODD;
            return true;
        case 2:
            flags = PARENB;
            return true;
#ifdef CMSPAR
        case 3:
            flags = PARENB | PARODD | CMSPAR;
            return true;
        case 4:
            flags = PARENB | CMSPAR;
            return true;
#endif
        default:
            return false;
    }
}

// Raw mode: no echo, no line editing, no translation, reads return at once.
void MakeRaw(termios& settings) {
    ::cfmakeraw(&settings);
    settings.c_cflag |= CREAD | CLOCAL;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

// Unix98 pseudo-terminal slaves (the majors Linux gives them).
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;

bool IsPseudoTerminal(const struct stat& info) {
    const unsigned kind = major(info.st_rdev);
    return kind >= kFirstPtyMajor && kind <= kLastPtyMajor;
}

bool ComposeLine(const TSerialLine& line, bool pseudoTerminal, termios& settings) {
    speed_t speed = 0;
    tcflag_t size = 0;
    tcflag_t parity = 0;
    if (!BaudCode(line.BaudRate, speed) || !CharacterSize(line.DataBits, size) ||
        !ParityFlags(line.Parity, parity))
        return false;
    // A pseudo-terminal has no parity: it clears the flag once and refuses it
    // from then on, so it is not asked for.
    if (pseudoTerminal) parity = 0;
    MakeRaw(settings);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    settings.c_cflag &= ~CMSPAR;
#endif
    settings.c_cflag |= size | parity;
    if (line.StopBits != 0) settings.c_cflag |= CSTOPB;  // termios has no 1.5: two
    // RTS/CTS is one flag here; DSR/DTR handshake has no termios counterpart.
    if (line.CtsFlow || line.RtsControl == 2) settings.c_cflag |= CRTSCTS;
    // Bytes received with a parity or framing error (or a break) come
    // marked instead of as plain 00 or the byte itself (Read decodes the marks).
    settings.c_iflag |= INPCK | PARMRK;
    settings.c_iflag &= ~(IGNPAR | ISTRIP | IGNBRK | BRKINT);
    if (line.XonXoffOut) settings.c_iflag |= IXON;
    if (line.XonXoffIn) settings.c_iflag |= IXOFF;
    settings.c_cc[VSTART] = 0x11;
    settings.c_cc[VSTOP] = 0x13;
    return ::cfsetispeed(&settings, speed) == 0 && ::cfsetospeed(&settings, speed) == 0;
}

// The UART's error counters, where the driver keeps them (TIOCGICOUNT):
// they also tell of overruns, which leave no mark in the input.
struct TErrorCounts {
    int Frame = 0;
    int Overrun = 0;
    int Parity = 0;
    int Break = 0;
    int BufferOverrun = 0;
};

bool ReadErrorCounts(int fd, TErrorCounts& counts) {
#if defined(__linux__) && defined(TIOCGICOUNT)
    serial_icounter_struct icount{};
    if (::ioctl(fd, TIOCGICOUNT, &icount) != 0) return false;
    counts = {icount.frame, icount.overrun, icount.parity, icount.brk, icount.buf_overrun};
    return true;
#else
    (void)fd;
    (void)counts;
    return false;
#endif
}

// The flags of the counters that grew from before to now.
uint32_t GrownErrors(const TErrorCounts& before, const TErrorCounts& now) {
    uint32_t flags = 0;
    if (now.Frame != before.Frame) flags |= kSerialErrorFraming;
    if (now.Overrun != before.Overrun) flags |= kSerialErrorOverrun;
    if (now.Parity != before.Parity) flags |= kSerialErrorParity;
    if (now.Break != before.Break) flags |= kSerialErrorBreak;
    if (now.BufferOverrun != before.BufferOverrun) flags |= kSerialErrorQueueOverflow;
    return flags;
}

uint32_t MsSince(std::chrono::steady_clock::time_point start) {
    const auto spent = std::chrono::steady_clock::now() - start;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
}

// poll() for at most timeoutMs in all, going on after a signal.
int PollFor(pollfd* fds, nfds_t count, uint32_t timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const uint32_t spent = MsSince(start);
        const uint32_t left = spent >= timeoutMs ? 0 : timeoutMs - spent;
        const int rc = ::poll(fds, count, static_cast<int>(std::min<uint32_t>(left, 0x7FFFFFFF)));
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

class TPosixSerialDevice : public TSerialDevice {
  public:
    explicit TPosixSerialDevice(int fd) : Fd(fd) {}
    ~TPosixSerialDevice() override { Close(); }

    TSerialResult CheckCharacterDevice() override {
        struct stat info {};
        if (::fstat(Fd, &info) != 0) return FailedWithErrno();
        if (!S_ISCHR(info.st_mode)) return {false, ENODEV};
        PseudoTerminal = IsPseudoTerminal(info);
        return Succeeded();
    }

    // The kernel sizes a terminal's queues itself.
    TSerialResult SetQueueSizes(uint32_t, uint32_t) override { return Succeeded(); }

    // The descriptor is non-blocking and VMIN/VTIME are 0 (ApplyLineSettings).
    TSerialResult SetImmediateReads() override {
        const int flags = ::fcntl(Fd, F_GETFL);
        if (flags < 0) return FailedWithErrno();
        return FromCall(::fcntl(Fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1);
    }

    TSerialResult SetEventMask(uint32_t mask) override {
        EventMask = mask;
        return Succeeded();
    }

    TSerialResult ReadLineSettings() override { return FromCall(::tcgetattr(Fd, &Settings)); }

    TSerialResult ApplyLineSettings(const TSerialLine& line) override {
        termios wanted = Settings;
        if (!ComposeLine(line, PseudoTerminal, wanted)) return {false, EINVAL};
        if (::tcsetattr(Fd, TCSANOW, &wanted) != 0) return FailedWithErrno();
        Settings = wanted;
        // Errors count from here on; a pseudo-terminal keeps no counters.
        HasErrorCounts = ReadErrorCounts(Fd, ErrorCounts);
        return Succeeded();
    }

    TSerialResult Purge() override {
        Marks = TMarkedInput{};  // a mark cut by the flush is gone with it
        return FromCall(::tcflush(Fd, TCIOFLUSH));
    }

    TSerialResult CreateWakeup() override {
        WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return WakeFd >= 0 ? Succeeded() : FailedWithErrno();
    }

    // A pseudo-terminal has no modem lines: these fail with ENOTTY or EINVAL there.
    TSerialResult SetDtr(bool on) override { return SetModemLine(TIOCM_DTR, on); }
    TSerialResult SetRts(bool on) override { return SetModemLine(TIOCM_RTS, on); }
    TSerialResult ClearBreak() override { return FromCall(::ioctl(Fd, TIOCCBRK)); }

    TSerialResult QueryQueues(TSerialQueues& queues) override {
        int waitingIn = 0;
        int waitingOut = 0;
        if (::ioctl(Fd, FIONREAD, &waitingIn) != 0) return FailedWithErrno();
        if (::ioctl(Fd, TIOCOUTQ, &waitingOut) != 0) waitingOut = 0;
        queues.Errors = TakeLineErrors();
        queues.InQueue = static_cast<uint32_t>(waitingIn);
        queues.OutQueue = static_cast<uint32_t>(waitingOut);
        return Succeeded();
    }

    // The marks of bad bytes are decoded in place: fewer bytes may come out
    // than were read, never more.
    TSerialIo Read(uint8_t* buffer, uint32_t size, uint32_t) override {
        for (;;) {
            const ssize_t got = ::read(Fd, buffer, size);
            if (got >= 0) {
                uint32_t errors = 0;
                const size_t kept =
                    DecodeMarkedInput(Marks, buffer, static_cast<size_t>(got), buffer, errors);
                if (errors != 0) MarkedErrors.fetch_or(errors);
                return {TSerialIoStatus::Done, static_cast<uint32_t>(kept), 0};
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) return {TSerialIoStatus::Done, 0, 0};
            if (errno != EINTR) return {TSerialIoStatus::Refused, 0, static_cast<uint32_t>(errno)};
        }
    }

    TSerialIo Write(const uint8_t* data, uint32_t length, uint32_t timeoutMs) override;
    TSerialWait Wait(uint32_t timeoutMs) override;

    void Wake() override {
        if (WakeFd < 0) return;
        const uint64_t one = 1;
        const ssize_t written = ::write(WakeFd, &one, sizeof one);
        (void)written;  // a full counter is signalled as well
    }

    TSerialResult Close() override {
        TSerialResult result = Succeeded();
        if (Fd >= 0) {
            // Exclusivity belongs to the terminal, not to the descriptor: give it up
            // so that a reopen works while someone else holds the device open.
            ::ioctl(Fd, TIOCNXCL);
            if (::close(Fd) != 0) result = FailedWithErrno();
            Fd = -1;
        }
        if (WakeFd >= 0) ::close(WakeFd);
        WakeFd = -1;
        return result;
    }

  private:
    // Flags of the marks decoded and of the UART's counters since the last call.
    // Wait queries beside the other calls, hence the lock.
    uint32_t TakeLineErrors() {
        uint32_t flags = MarkedErrors.exchange(0);
        std::lock_guard<std::mutex> hold(CountLock);
        TErrorCounts now;
        if (HasErrorCounts && ReadErrorCounts(Fd, now)) {
            flags |= GrownErrors(ErrorCounts, now);
            ErrorCounts = now;
        }
        return flags;
    }
    TSerialResult SetModemLine(int line, bool on) {
        return FromCall(::ioctl(Fd, on ? TIOCMBIS : TIOCMBIC, &line));
    }
    TSerialIo WaitWritable(uint32_t timeoutMs);

    int Fd = -1;
    int WakeFd = -1;
    bool PseudoTerminal = false;
    std::atomic<uint32_t> EventMask{0};
    termios Settings{};
    TMarkedInput Marks;
    std::atomic<uint32_t> MarkedErrors{0};
    std::mutex CountLock;
    bool HasErrorCounts = false;
    TErrorCounts ErrorCounts;
};

TSerialIo TPosixSerialDevice::WaitWritable(uint32_t timeoutMs) {
    pollfd fd{Fd, POLLOUT, 0};
    const int rc = PollFor(&fd, 1, timeoutMs);
    if (rc < 0) return {TSerialIoStatus::WaitFailed, 0, static_cast<uint32_t>(errno)};
    if (rc == 0) return {TSerialIoStatus::TimedOut, 0, 0};
    if ((fd.revents & POLLOUT) == 0) return {TSerialIoStatus::CompletionFailed, 0, EIO};
    return {TSerialIoStatus::Done, 0, 0};
}

// Writes all bytes, waiting while the output queue is full, at most timeoutMs
// in all. Part of the block written before a failure is Incomplete.
TSerialIo TPosixSerialDevice::Write(const uint8_t* data, uint32_t length, uint32_t timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    uint32_t done = 0;
    while (done < length) {
        const ssize_t put = ::write(Fd, data + done, length - done);
        if (put > 0) {
            done += static_cast<uint32_t>(put);
            continue;
        }
        TSerialIo failed{TSerialIoStatus::Refused, 0, static_cast<uint32_t>(errno)};
        if (put < 0 && errno == EINTR) continue;
        if (put == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            const uint32_t spent = MsSince(start);
            failed = WaitWritable(spent >= timeoutMs ? 0 : timeoutMs - spent);
            if (failed.Status == TSerialIoStatus::Done) continue;
        }
        if (done == 0) return failed;
        return {TSerialIoStatus::Incomplete, done, failed.Error};
    }
    return {TSerialIoStatus::Done, done, 0};
}

TSerialWait TPosixSerialDevice::Wait(uint32_t timeoutMs) {
    if (WakeFd < 0) return {TSerialWaitStatus::NoEvent, 0, EBADF};
    const uint32_t mask = EventMask;
    pollfd fds[2] = {{WakeFd, POLLIN, 0}, {Fd, 0, 0}};
    if (mask & kSerialEventReceived) fds[1].events = POLLIN;
    const int rc = PollFor(fds, 2, timeoutMs);
    if (rc < 0) return {TSerialWaitStatus::WaitFailed, 0, static_cast<uint32_t>(errno)};
    if (rc == 0) return {TSerialWaitStatus::TimedOut, 0, 0};
    if (fds[0].revents != 0) return {TSerialWaitStatus::Closed, 0, 0};
    if (fds[1].revents & POLLIN) return {TSerialWaitStatus::Event, kSerialEventReceived, 0};
    // Hang-up or error on the line (the far end of a pseudo-terminal closed).
    return {TSerialWaitStatus::CompletionFailed, 0, EIO};
}

bool IsComName(const std::string& name, unsigned long& number) {
    if (name.size() < 4) return false;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
    for (size_t i = 3; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    number = std::strtoul(name.c_str() + 3, nullptr, 10);
    return number >= 1;
}

}  // namespace

std::unique_ptr<TSerialDevice> OpenSerialDevice(const std::string& path, TSerialResult& result) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result = FailedWithErrno();
        return nullptr;
    }
    // Nobody else may open the terminal while we hold it. A device that is not
    // a terminal refuses this; the following steps turn it away anyway.
    ::ioctl(fd, TIOCEXCL);
    result = Succeeded();
    return std::make_unique<TPosixSerialDevice>(fd);
}

TSerialOpenProblem ClassifySerialOpenError(uint32_t error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return TSerialOpenProblem::Missing;
        case EBUSY:
            return TSerialOpenProblem::Busy;
        case EACCES:
        case EPERM:
            return TSerialOpenProblem::Denied;
        default:
            return TSerialOpenProblem::Other;
    }
}

std::string SerialErrorText(uint32_t error) {
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling buffer.
    const auto text = strerror_r(static_cast<int>(error), buffer, sizeof buffer);
    return TextOfStrerror(text, buffer);
}

bool SerialBaudRateSupported(uint32_t rate) {
    speed_t code = 0;
    return BaudCode(rate, code);
}

std::string SerialDevicePath(const std::string& portName) {
    if (portName.find('/') != std::string::npos) return portName;
    unsigned long number = 0;
    if (IsComName(portName, number)) return "/dev/ttyS" + std::to_string(number - 1);
    return "/dev/" + portName;
}

}  // namespace corvane::platform
