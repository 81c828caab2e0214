// kovsl47-cli tty running in the background against adapters with a serial side, and the test as
// the program that opens the link as a serial port.
#include "clifixture.h"

#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gmock/gmock.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

using Clock = std::chrono::steady_clock;

const std::string Address = "127.0.0.2";
const QString AddressText = QString::fromStdString(Address);

simulator::AdapterConfig withSerial(simulator::SerialMode serial)
{
    simulator::AdapterConfig config = adapterAt(Address);
    config.serial = serial;
    return config;
}

// Opens a serial port as a terminal program does, raw, at the speed and parity given.
int openRaw(const std::string& path, speed_t speed = B9600, tcflag_t parity = 0)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0)
        return fd;
    termios line{};
    ::tcgetattr(fd, &line);
    ::cfmakeraw(&line);
    line.c_cflag = (line.c_cflag & ~(PARENB | PARODD)) | parity;
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    EXPECT_EQ(::tcsetattr(fd, TCSANOW, &line), 0);
    return fd;
}

void writeAll(int fd, const std::string& bytes)
{
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads until the bytes number at least the count or the time is up.
std::string readFor(int fd, std::size_t count, std::chrono::milliseconds limit = 5s)
{
    std::string bytes;
    const auto deadline = Clock::now() + limit;
    while (bytes.size() < count && Clock::now() < deadline) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, 50) != 1)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

bool linkExists(const QString& path)
{
    struct stat status
    {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

class TtyTest : public CliTest
{
protected:
    ~TtyTest() override
    {
        if (tty && tty->state() != QProcess::NotRunning) {
            tty->kill();
            tty->waitForFinished();
        }
    }

    QString linkPath() const { return files.filePath(QStringLiteral("ttyKOV0")); }

    // Starts tty in the background and waits until its link is there; false when it ended first.
    bool startTty(const QStringList& options = {})
    {
        tty = std::make_unique<QProcess>();
        tty->setEnvironment(environment({}));
        tty->start(
            QStringLiteral(KOVSL47_CLI_PATH),
            QStringList{QStringLiteral("tty"), AddressText, QStringLiteral("--link"), linkPath()} +
                options);
        return waitForErr("is the serial port of");
    }

    // Waits until standard error holds the text; false when tty ended or the time is up first.
    bool waitForErr(const std::string& expected, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = Clock::now() + limit;
        while (err().find(expected) == std::string::npos) {
            if (Clock::now() >= deadline || tty->state() == QProcess::NotRunning)
                return err().find(expected) != std::string::npos;
            tty->waitForReadyRead(50);
        }
        return true;
    }

    const std::string& err()
    {
        errText += tty->readAllStandardError().toStdString();
        return errText;
    }

    // Ends tty with the signal; its exit code, -1 when it did not end by itself.
    int stopWith(int signal)
    {
        ::kill(static_cast<pid_t>(tty->processId()), signal);
        if (!tty->waitForFinished(10000) || tty->exitStatus() != QProcess::NormalExit)
            return -1;
        err();
        return tty->exitCode();
    }

    std::unique_ptr<QProcess> tty;
    std::string errText;
};

TEST_F(TtyTest, programsOnTheLinkTalkThroughALoopbackAdapterAndNeverSeeItsPreamble)
{
    simulator::AdapterConfig config = withSerial(simulator::SerialMode::Loopback);
    config.settings.remoteString = "*REMOTE*";
    simulator::Adapter& adapter = addAdapter(config);
    adapter.setPassword("secret");
    start();

    ASSERT_TRUE(startTty(
        {QStringLiteral("--password-file"), write(QStringLiteral("password"), "secret\n")}))
        << err();
    // What was taken off is told as the adapter's.
    EXPECT_THAT(err(), HasSubstr("adapter: "));
    EXPECT_THAT(err(), HasSubstr("PASS?"));
    EXPECT_THAT(err(), HasSubstr("*HELLO**REMOTE*"));

    // One program after another: the port stays, and each gets exactly its own bytes back.
    const std::string sent("hello\r\n\x00\xff\x11\x13 world", 18);
    for (int program = 0; program < 2; ++program) {
        SCOPED_TRACE(program);
        const int port = openRaw(linkPath().toStdString());
        ASSERT_GE(port, 0);
        writeAll(port, sent);
        EXPECT_EQ(readFor(port, sent.size()), sent);
        // Nothing more follows: no greeting, prompt or client string.
        EXPECT_EQ(readFor(port, 1, 300ms), "");
        ::close(port);
    }
    EXPECT_EQ(countLines(adapter, "$$$"), 0);
}

TEST_F(TtyTest, theDeviceOnAPtyAdapterAndTheProgramOnTheLinkReachEachOther)
{
    simulator::Adapter& adapter = addAdapter(withSerial(simulator::SerialMode::Pty));
    start();
    const int device = openRaw(adapter.serialDevicePath());
    ASSERT_GE(device, 0);
    ASSERT_TRUE(startTty()) << err();
    // The serial line at start, in the words of `show`.
    const std::string line = tty->readAllStandardOutput().toStdString();
    EXPECT_THAT(line, testing::ContainsRegex("Baud rate: +9600\n"));
    EXPECT_THAT(line, testing::ContainsRegex("Flow control: +none\n"));
    const int port = openRaw(linkPath().toStdString());
    ASSERT_GE(port, 0);

    writeAll(port, "to the device\r\n");
    EXPECT_EQ(readFor(device, 15), "to the device\r\n");
    writeAll(device, std::string("from the device\0\n", 17));
    EXPECT_EQ(readFor(port, 17), std::string("from the device\0\n", 17));

    ::close(port);
    ::close(device);
}

TEST_F(TtyTest, dataFlowsAgainAfterTheAdapterGoesAndTheLinkNeverVanishes)
{
    struct Case
    {
        const char* name;
        // Takes the adapter away; gives what brings it back.
        std::function<std::function<void()>(simulator::Adapter&, ModuleConnection&)> away;
    };
    const Case cases[] = {
        {"restart",
         [](simulator::Adapter& adapter, ModuleConnection& command) {
             // The test's command connection, opened before tty's data connection, leaves room
             // for it and restarts the adapter under it.
             EXPECT_EQ(command.sendLine(QStringLiteral("reboot")), Link::Success);
             return std::function<void()>([&adapter] { EXPECT_TRUE(rebootedAndBack(adapter)); });
         }},
        {"network drop",
         [](simulator::Adapter& adapter, ModuleConnection&) {
             simulator::Faults faults;
             faults.refuseTcp = true;
             faults.dropDataAfterBytes = 0;
             adapter.setFaults(faults);
             return std::function<void()>([&adapter] {
                 std::this_thread::sleep_for(500ms);
                 adapter.setFaults({});
             });
         }},
    };
    options.rebootTime = 500ms;
    simulator::Adapter& adapter = addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(connection().openCommandMode(AddressText, true), Link::Success);
        ASSERT_TRUE(startTty()) << err();
        const int port = openRaw(linkPath().toStdString());
        ASSERT_GE(port, 0);
        writeAll(port, "before");
        EXPECT_EQ(readFor(port, 6), "before");

        const std::function<void()> back = c.away(adapter, connection());
        // The drop closes the data connection at the next byte.
        writeAll(port, "x");
        ASSERT_TRUE(waitForErr("connecting again")) << err();
        writeAll(port, "lost");
        EXPECT_TRUE(linkExists(linkPath()));
        back();
        ASSERT_TRUE(waitForErr("Connected to the adapter again")) << err();
        EXPECT_TRUE(linkExists(linkPath()));

        // The same descriptor, never reopened, carries data again.
        writeAll(port, "after");
        EXPECT_EQ(readFor(port, 5), "after");
        EXPECT_THAT(err(), HasSubstr("bytes written to the serial device while the adapter was "
                                     "away were dropped"));
        ::close(port);
        EXPECT_EQ(stopWith(SIGTERM), 0) << err();
        connection().closeConnection();
        errText.clear();
    }
}

TEST_F(TtyTest, aRateOrParityTheAdapterDoesNotUseIsToldOncePerChange)
{
    addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();
    ASSERT_TRUE(startTty()) << err();
    const std::string baudHint = "kovsl47-cli set 127.0.0.2 baud=115200";
    const std::string parityHint = "kovsl47-cli set 127.0.0.2 parity=odd";
    auto count = [this](const std::string& text) {
        std::size_t found = 0;
        for (std::size_t at = err().find(text); at != std::string::npos;
             at = err().find(text, at + 1))
            ++found;
        return found;
    };

    // The adapter's own settings are no news.
    const int port = openRaw(linkPath().toStdString(), B9600);
    ASSERT_GE(port, 0);
    std::this_thread::sleep_for(600ms);
    err();
    EXPECT_THAT(errText, Not(HasSubstr("kovsl47-cli set")));

    termios line{};
    ::tcgetattr(port, &line);
    ::cfsetospeed(&line, B115200);
    ::cfsetispeed(&line, B115200);
    ::tcsetattr(port, TCSANOW, &line);
    EXPECT_TRUE(waitForErr(baudHint)) << err();
    // Another setting changed at the same rate tells nothing new.
    line.c_cflag |= CSTOPB;
    ::tcsetattr(port, TCSANOW, &line);
    // A pseudo-terminal keeps only the odd of a parity.
    line.c_cflag |= PARENB | PARODD;
    ::tcsetattr(port, TCSANOW, &line);
    EXPECT_TRUE(waitForErr(parityHint)) << err();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(count(baudHint), 1u) << err();
    EXPECT_EQ(count(parityHint), 1u) << err();
    ::close(port);
}

TEST_F(TtyTest, aSignalEndsItCleanlyAndRemovesTheLink)
{
    addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ASSERT_TRUE(startTty()) << err();
        // A program still holding the port does not keep the link.
        const int port = openRaw(linkPath().toStdString());

        EXPECT_EQ(stopWith(signal), 0) << err();
        EXPECT_FALSE(linkExists(linkPath()));
        EXPECT_THAT(err(), HasSubstr("removed"));
        ::close(port);
        errText.clear();
    }
}

TEST_F(TtyTest, failuresAtStartEndWithTheirCodesAndLeaveNoLink)
{
    struct Case
    {
        const char* name;
        QString address;
        const char* password;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"unreachable", QStringLiteral("127.0.0.9"), "secret\n", 3, "could not be reached"},
        {"wrong password", AddressText, "guess\n", 4, "password"},
    };
    simulator::Adapter& adapter = addAdapter(withSerial(simulator::SerialMode::Loopback));
    adapter.setPassword("secret");
    start();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result =
            cli({QStringLiteral("tty"), c.address, QStringLiteral("--link"), linkPath(),
                 QStringLiteral("--password-file"), write(QStringLiteral("password"), c.password)});

        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_FALSE(linkExists(linkPath()));
    }
}

TEST_F(TtyTest, replacesOnlyWhatIsItsOwnUnlessForced)
{
    // A terminal that lives, as another run's would.
    int master = -1;
    int slave = -1;
    char live[128];
    ASSERT_EQ(::openpty(&master, &slave, live, nullptr, nullptr), 0);

    struct Case
    {
        const char* name;
        std::function<void(const QString&)> make;
        bool force;
        bool replaced;
        const char* message = nullptr; // when refused
    };
    const Case cases[] = {
        {"a file", [this](const QString&) { write(QStringLiteral("ttyKOV0"), "mine"); }, false,
         false, "give --force to replace it"},
        {"a file, forced", [this](const QString&) { write(QStringLiteral("ttyKOV0"), "mine"); },
         true, true},
        {"a link to a live terminal",
         [&live](const QString& path) {
             ASSERT_EQ(::symlink(live, QFile::encodeName(path).constData()), 0);
         },
         false, false, "give --force to replace it"},
        // An earlier run that was killed left it.
        {"a link to a terminal that is gone",
         [](const QString& path) {
             ASSERT_EQ(::symlink("/dev/pts/999999", QFile::encodeName(path).constData()), 0);
         },
         false, true},
        {"a directory, forced",
         [](const QString& path) {
             ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
         },
         true, false, "is a directory"},
    };
    addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(linkPath());
        const QStringList force = c.force ? QStringList{QStringLiteral("--force")} : QStringList{};

        if (c.replaced) {
            ASSERT_TRUE(startTty(force)) << err();
            EXPECT_THAT(QFileInfo(linkPath()).symLinkTarget().toStdString(),
                        StartsWith("/dev/pts/"));
            const int port = openRaw(linkPath().toStdString());
            writeAll(port, "ok");
            EXPECT_EQ(readFor(port, 2), "ok");
            ::close(port);
            EXPECT_EQ(stopWith(SIGTERM), 0) << err();
            EXPECT_FALSE(linkExists(linkPath()));
        } else {
            const int connections = connectionCount(*simulated->adapters().front());
            const CliResult result = cli(QStringList{QStringLiteral("tty"), AddressText,
                                                     QStringLiteral("--link"), linkPath()} +
                                         force);
            EXPECT_EQ(result.exitCode, 2) << result.err;
            EXPECT_THAT(result.err, HasSubstr(c.message));
            EXPECT_TRUE(linkExists(linkPath()));
            // Nothing was asked of the adapter.
            EXPECT_EQ(connectionCount(*simulated->adapters().front()), connections);
        }
        QFile::remove(linkPath());
        ::rmdir(QFile::encodeName(linkPath()).constData());
        errText.clear();
    }
    ::close(slave);
    ::close(master);
}

TEST_F(TtyTest, theTerminalIsItsOwnersOrAlsoTheGroupsGiven)
{
    // Only a member may hand a file to a group.
    const ::group* dialout = ::getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "no group dialout here";
    const gid_t dialoutId = dialout->gr_gid;
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    if (::geteuid() != 0 &&
        std::find(groups, groups + std::max(count, 0), dialoutId) == groups + std::max(count, 0))
        GTEST_SKIP() << "not a member of dialout";
    addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    struct Case
    {
        const char* name;
        QStringList options;
        mode_t mode;
        bool dialoutsGroup;
    };
    const Case cases[] = {
        {"alone", {}, 0600, false},
        {"with dialout", {QStringLiteral("--group"), QStringLiteral("dialout")}, 0660, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startTty(c.options)) << err();
        struct stat status
        {};
        ASSERT_EQ(::stat(QFile::encodeName(linkPath()).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.mode);
        if (c.dialoutsGroup) {
            EXPECT_EQ(status.st_gid, dialoutId);
        }
        EXPECT_EQ(stopWith(SIGTERM), 0) << err();
        errText.clear();
    }

    const CliResult unknown =
        cli({QStringLiteral("tty"), AddressText, QStringLiteral("--link"), linkPath(),
             QStringLiteral("--group"), QStringLiteral("no-such-group-here")});
    EXPECT_EQ(unknown.exitCode, 2) << unknown.err;
    EXPECT_THAT(unknown.err, HasSubstr("There is no group no-such-group-here."));
    EXPECT_FALSE(linkExists(linkPath()));
}
