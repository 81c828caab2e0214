#include "cli/ptylink.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::pair<speed_t, int> Speeds[] = {
    {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},   {B4800, 4800},
    {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600}, {B115200, 115200},
    {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

std::optional<int> baudOfSpeed(speed_t speed)
{
    for (const auto& [value, baud] : Speeds) {
        if (value == speed)
            return baud;
    }
    return std::nullopt;
}

std::optional<speed_t> speedOfBaud(int baud)
{
    for (const auto& [value, rate] : Speeds) {
        if (rate == baud)
            return value;
    }
    return std::nullopt;
}

PtyLink::~PtyLink()
{
    removeLink();
    for (const int fd : {slaveFd, masterFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

PtyLink::PathState PtyLink::pathState(const QString& path)
{
    const QByteArray name = encoded(path);
    struct stat status
    {};
    if (::lstat(name.constData(), &status) != 0)
        return PathState::Free;
    if (S_ISDIR(status.st_mode))
        return PathState::Directory;
    if (!S_ISLNK(status.st_mode))
        return PathState::Taken;
    char target[4096];
    const ssize_t length = ::readlink(name.constData(), target, sizeof target - 1);
    if (length <= 0)
        return PathState::Taken;
    target[length] = '\0';
    const bool intoPts = std::strncmp(target, "/dev/pts/", 9) == 0;
    return intoPts && ::stat(target, &status) != 0 ? PathState::Leftover : PathState::Taken;
}

bool PtyLink::create(const QString& path, const termios& line, std::optional<gid_t> group,
                     QString& error)
{
    masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd < 0 || ::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0) {
        error = systemError();
        return false;
    }
    char name[256];
    if (::ptsname_r(masterFd, name, sizeof name) != 0) {
        error = systemError();
        return false;
    }
    slaveName = QString::fromLocal8Bit(name);
    slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd < 0 || ::tcsetattr(slaveFd, TCSANOW, &line) != 0) {
        error = systemError();
        return false;
    }
    // grantpt leaves the terminal writable by group tty, for write(1); a serial port is not.
    if ((group && ::fchown(slaveFd, static_cast<uid_t>(-1), *group) != 0) ||
        ::fchmod(slaveFd, group ? 0660 : 0600) != 0) {
        error = systemError();
        return false;
    }
    if (::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK) != 0) {
        error = systemError();
        return false;
    }
    // Made beside the path and renamed over it: a program never finds the path missing or
    // pointing nowhere while an old link is replaced.
    const QByteArray target = encoded(path);
    const QByteArray fresh = target + ".new-" + QByteArray::number(::getpid());
    ::unlink(fresh.constData());
    if (::symlink(name, fresh.constData()) != 0) {
        error = systemError();
        return false;
    }
    if (::rename(fresh.constData(), target.constData()) != 0) {
        error = systemError();
        ::unlink(fresh.constData());
        return false;
    }
    linkPath = path;
    return true;
}

void PtyLink::removeLink()
{
    if (linkPath.isEmpty())
        return;
    const QByteArray name = encoded(linkPath);
    char target[4096];
    const ssize_t length = ::readlink(name.constData(), target, sizeof target - 1);
    // Someone may have put something else there since; that is theirs.
    if (length > 0 && QByteArray(target, length) == slaveName.toLocal8Bit())
        ::unlink(name.constData());
    linkPath.clear();
}

bool PtyLink::lineSettings(termios& line) const
{
    return slaveFd >= 0 && ::tcgetattr(slaveFd, &line) == 0;
}
