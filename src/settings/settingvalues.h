#pragma once

#include <QString>
#include <QStringList>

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

// "Not Set" for the terminate character "0", else its code in lower-case hex followed by " h".
QString terminateCharacterText(const QString& matchChar);
// The lease time of a "Lease" value (seconds) in whole hours.
QString leaseHoursText(const QString& leaseSeconds);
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

// The baud rates of the list, in its order.
const QStringList& baudRateItems();
// The list index of a reported baud rate; a rate the list does not offer selects "9600".
int baudIndexFor(int baudrate);
Serial::Parity parityFromFlags(unsigned flags);
Serial::FlowControl flowControlFromFlags(unsigned flags);
// The flags text "set uart flow " takes: "0x0", "0x2" or "0x3" for the parity, then "0" or "1".
QString serialFlagsText(Serial::Parity parity, Serial::FlowControl flowControl);
