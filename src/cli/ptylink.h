#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>
#include <termios.h>

// A pseudo-terminal whose slave appears at a path, as a symbolic link, for programs that open a
// serial port. The master stays open while it lives, and so does one slave descriptor of its
// own: a program that closes the port and a next one that opens it never see it hang up.
class PtyLink
{
public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Whether what is at the path may be replaced without --force: nothing, or a symbolic link
    // into /dev/pts whose terminal is gone, which an earlier run that could not clean up left.
    // A link to a terminal that still exists may be another run's, and is not replaced.
    enum class PathState
    {
        Free,
        Leftover,
        Taken,     // a file, or a link that is not a leftover
        Directory, // never replaced
    };
    static PathState pathState(const QString& path);

    // Makes the pseudo-terminal, raw, with the line settings given, readable and writable by its
    // owner and, when a group is given, by that group; then points the path at it, replacing
    // what is there. The message says what failed.
    bool create(const QString& path, const termios& line, std::optional<gid_t> group,
                QString& error);
    // Removes the path when it still points at this terminal.
    void removeLink();

    int master() const { return masterFd; }
    const QString& slavePath() const { return slaveName; }
    // The line settings the program on the terminal set last.
    bool lineSettings(termios& line) const;

private:
    int masterFd = -1;
    int slaveFd = -1;
    QString slaveName;
    QString linkPath;
};

// The baud rate of a termios speed; nothing for one that has no number of its own (B0 among
// them).
std::optional<int> baudOfSpeed(speed_t speed);
// The speed of a baud rate, for the rates the adapters take.
std::optional<speed_t> speedOfBaud(int baud);
