#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How the settings windows turn the values an adapter reports into what they show, and the
// choices of the serial port window into what the adapter takes.

// The firmware version of a "ver" reply: the part of its third blank-separated token before the
// comma that follows the version; empty when that token holds no comma.
QString versionFromVerReply(const QString& reply);

// The address of an "IP" value, which ends in a colon and the four-digit command port.
QString addressWithoutPort(const QString& value);

// The number formed by the leading decimal digits of a reported value, after leading blanks and
// an optional sign; 0 when there are none. Values beyond the int range stop at its ends.
int leadingNumber(const QString& value);
// The number a reported value starts with (its leading number); nothing when the value is empty.
std::optional<int> reportedNumber(const QString& value);
// A reported character code: its leading number when it lies in 0 to 255, else nothing.
std::optional<int> reportedCharacterCode(const QString& value);

// "Not Set" for the terminate character 0, else its code in lower-case hex followed by " h"; an
// unknown one shows as "0 h".
QString terminateCharacterText(std::optional<int> code);
// The lease time in whole hours, 0 when unknown.
QString leaseHoursText(std::optional<int> leaseSeconds);
// "Not Set" for an empty connection string, else the string itself.
QString stringOrNotSet(const QString& value);

// The serial line as the serial port window offers it.
namespace Serial {
enum Parity
{
    NoParity = 0,
    EvenParity = 1,
    OddParity = 2
};
enum FlowControl
{
    NoFlowControl = 0,
    HardwareFlowControl = 1
};
inline constexpr unsigned HardwareFlowBit = 0x01;
inline constexpr unsigned OddParityBit = 0x10;
inline constexpr unsigned ParityBit = 0x20;
inline constexpr int DefaultBaudIndex = 2; // "9600"
} // namespace Serial

// The baud rates the serial port window offers, from the lowest.
const QList<int>& offeredBaudRates();
// Every rate the adapter takes and may report: the window's and two faster ones.
const QList<int>& adapterBaudRates();
// The same as the serial port window lists them.
const QStringList& baudRateItems();
// The list index of a reported baud rate; a rate the list does not offer selects "9600".
int baudIndexFor(int baudrate);
Serial::Parity parityFromFlags(unsigned flags);
Serial::FlowControl flowControlFromFlags(unsigned flags);
// The flags text "set uart flow " takes: "0x0", "0x2" or "0x3" for the parity, then "0" or "1".
QString serialFlagsText(Serial::Parity parity, Serial::FlowControl flowControl);
