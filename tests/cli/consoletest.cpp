// kovsl47-cli console run as a script runs it, standard input from a file, against adapters with
// a serial side.
#include "clifixture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string Address = "127.0.0.2";
const QString AddressText = QString::fromStdString(Address);

simulator::AdapterConfig withSerial(simulator::SerialMode serial)
{
    simulator::AdapterConfig config = adapterAt(Address);
    config.serial = serial;
    return config;
}

// What the device end of a pty serial side has been sent so far.
std::string readDeviceEnd(const std::string& path)
{
    const int device = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(device, 0) << path;
    std::string bytes;
    char buffer[256];
    for (ssize_t count; (count = ::read(device, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(count));
    ::close(device);
    return bytes;
}

} // namespace

class ConsoleTest : public CliTest
{
protected:
    // The console with the input as its standard input, to its end.
    CliResult console(const QStringList& arguments, const QByteArray& input)
    {
        const QString inputFile = write(QStringLiteral("input"), input);
        QProcess process;
        process.setEnvironment(environment({}));
        process.setStandardInputFile(inputFile);
        process.start(QStringLiteral(KOVSL47_CLI_PATH),
                      QStringList{QStringLiteral("console")} + arguments);
        CliResult result;
        if (!process.waitForFinished(30000)) {
            ADD_FAILURE() << "the console did not end";
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }
};

TEST_F(ConsoleTest, carriesTheInputToTheSerialPortAndItsBytesBack)
{
    struct Case
    {
        const char* name;
        QStringList options;
        QByteArray input;
        std::string out;
    };
    const Case cases[] = {
        {"as it is",
         {},
         QByteArray("hello\nworld\r\n\x01\0\xff", 16),
         std::string("hello\nworld\r\n\x01\0\xff", 16)},
        {"crlf", {"--eol", "crlf"}, "a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd"},
        {"cr", {"--eol", "cr"}, "a\nb\r\nc", "a\rb\rc"},
        {"none", {"--eol", "none"}, "a\nb\r\nc\n", "abc"},
    };
    simulator::AdapterConfig config = withSerial(simulator::SerialMode::Loopback);
    config.settings.remoteString = "*REMOTE*";
    simulator::Adapter& adapter = addAdapter(config);
    start();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = console(QStringList{AddressText} + c.options, c.input);

        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
        // What came before the data is shown apart from it, as the adapter's.
        EXPECT_THAT(result.err, HasSubstr("adapter: *HELLO**REMOTE*"));
        EXPECT_THAT(receivedTexts(adapter), Not(Contains("$$$")));
    }
}

// --log keeps the session in a file of its owner's: what went each way and the greeting, each
// chunk with its time, appended run after run; a file that cannot be written stops the console
// before it connects.
TEST_F(ConsoleTest, theSessionLogKeepsEachWayAndIsAppendedForItsOwnerAlone)
{
    simulator::Adapter& adapter = addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();
    const QString path = files.filePath(QStringLiteral("session.log"));

    for (const char* input : {"first\n", "second\x01\n"}) {
        const CliResult result = console({AddressText, QStringLiteral("--log"), path}, input);
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& line : lines) {
        // "yyyy-MM-dd HH:mm:ss.zzz D bytes"
        EXPECT_TRUE(QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                        .isValid())
            << line.toStdString();
        kept.append(line.mid(24));
    }
    // The loopback may return a line in pieces: the bytes of each direction, joined, are exact.
    const auto joined = [&kept](QChar direction) {
        QString bytes;
        for (const QString& line : kept) {
            if (line.startsWith(direction))
                bytes += line.mid(2);
        }
        return bytes.toStdString();
    };
    EXPECT_EQ(joined(u'>'), "first\\nsecond\\x01\\n");
    EXPECT_EQ(joined(u'<'), "first\\nsecond\\x01\\n");
    EXPECT_EQ(joined(u'#'), "*HELLO**HELLO*");
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    const int connections = connectionCount(adapter);
    const CliResult refused = console(
        {AddressText, QStringLiteral("--log"), files.filePath(QStringLiteral("no/such/dir/log"))},
        "x\n");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("no/such/dir/log"));
    EXPECT_EQ(connectionCount(adapter), connections);
}

TEST_F(ConsoleTest, hexShowsTheReceivedBytesAsNumbers)
{
    addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    const CliResult result = console({AddressText, QStringLiteral("--hex")}, "AB\n\xff");

    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The adapter may frame the bytes in more than one piece, each on a line of its own.
    std::string digits = result.out;
    std::erase_if(digits, [](char c) { return c == ' ' || c == '\n'; });
    EXPECT_EQ(digits, "41420aff") << result.out;
}

TEST_F(ConsoleTest, lineEndsReachTheDeviceAsChosen)
{
    simulator::Adapter& adapter = addAdapter(withSerial(simulator::SerialMode::Pty));
    start();

    const CliResult result =
        console({AddressText, QStringLiteral("--eol"), QStringLiteral("crlf")}, "one\ntwo\n");

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readDeviceEnd(adapter.serialDevicePath()), "one\r\ntwo\r\n");
}

TEST_F(ConsoleTest, dollarsAfterQuietAreKeptFromEnteringCommandModeUnlessRaw)
{
    struct Case
    {
        const char* name;
        QStringList options;
        bool commandMode;
        const char* message;
    };
    const Case cases[] = {
        {"guarded", {}, false, "its bytes are sent apart, as data"},
        {"raw", {"--raw"}, true, "the module may now be in command mode"},
    };
    simulator::Adapter& adapter = addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        adapter.clearHistory();
        // The first data of a connection counts as after quiet.
        const CliResult result = console(QStringList{AddressText} + c.options, "$$$\n");

        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(countLines(adapter, "$$$"), c.commandMode ? 1 : 0);
        if (!c.commandMode) {
            EXPECT_EQ(result.out, "$$$\n");
        }
    }
}

TEST_F(ConsoleTest, failuresToOpenAndADroppedConnectionEndWithTheirCodes)
{
    struct Case
    {
        const char* name;
        QString address;
        const char* password; // in the password file; none: no file
        QStringList options;
        long dropAfter;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"unreachable", QStringLiteral("127.0.0.9"), nullptr, {}, -1, 3, "could not be reached"},
        {"wrong password", AddressText, "guess\n", {}, -1, 4, "password"},
        {"dropped", AddressText, "secret\n", {}, 4, 1, "The adapter closed the data connection."},
        // The data goes to standard output: there is no room for a document.
        {"json", AddressText, "secret\n", {"--json"}, -1, 2, "--json is not taken"},
    };
    simulator::Adapter& adapter = addAdapter(withSerial(simulator::SerialMode::Loopback));
    adapter.setPassword("secret");
    start();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulator::Faults faults;
        faults.dropDataAfterBytes = c.dropAfter;
        adapter.setFaults(faults);
        QStringList arguments = QStringList{c.address} + c.options;
        if (c.password)
            arguments << QStringLiteral("--password-file")
                      << write(QStringLiteral("password"), c.password);

        const CliResult result = console(arguments, "abcdefgh\n");

        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
    }
}

TEST_F(ConsoleTest, onATerminalKeysGoAsTypedAndTheEscapeKeyCountsAndQuits)
{
    addAdapter(withSerial(simulator::SerialMode::Loopback));
    start();

    // Each answer is typed with Enter after it, which goes to the adapter as CR: a terminal left
    // in line mode would turn it into LF, and "0d" would never come back.
    const PtyRun run = onTerminal({QStringLiteral("console"), AddressText, QStringLiteral("--hex")},
                                  {{QStringLiteral("shows the byte counts."), QStringLiteral("hi")},
                                   {QStringLiteral("0d"), QStringLiteral("\x1d"
                                                                         "c")},
                                   {QStringLiteral("0d"), QStringLiteral("\x1d"
                                                                         "q")}});

    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_THAT(run.output.toStdString(), HasSubstr("sent 3 bytes, received 3 bytes"));
    // The counts are told again at the end: the Enter after Ctrl-] c went as data.
    EXPECT_THAT(run.output.toStdString(), HasSubstr("sent 4 bytes, received 4 bytes"));
}
