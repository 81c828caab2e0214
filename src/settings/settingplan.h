#pragma once

#include "link/moduleconnection.h"
#include "link/outcome.h"
#include "settings/adapterconfiguration.h"
#include "settings/serialsettings.h"
#include "settings/settingtable.h"

#include <QList>
#include <QString>
#include <functional>
#include <map>

// A change: the settings asked for, each with its typed value.
using SettingChange = std::map<SettingKey, SettingValue>;

// A setting of the change that cannot be written, with the message that says why.
struct SettingRefusal
{
    enum Reason
    {
        Conflict,   // the change would do what was not asked, or lacks what it needs
        Unreported, // the adapter did not report what the change needs to know
        Unsendable, // the value cannot stand on a command line
    };
    SettingKey key;
    QString message;
    Reason reason = Conflict;
};

// A command line of the write and the settings it carries.
struct PlannedCommand
{
    QString command; // with its secret, if it carries one: see maskedCommand
    QList<SettingKey> settings;
    // An "ERR:" reply does not end the write, as in the window that sends it; a refused command
    // leaves the next skipOnRefusal commands unsent.
    bool tolerated = false;
    int skipOnRefusal = 0;
};

// What the write sends besides what was asked: "join" and "chan", which no key names, and the
// settings of a command that carries an asked one along with them. Unless the change asks for
// it, current and written are the same.
struct TouchedSetting
{
    QString name;
    QString current; // empty when the adapter did not report it
    QString written;
};

struct SettingPlan
{
    QList<SettingKey> changed;   // asked, differing from the adapter's, and written
    QList<SettingKey> unchanged; // asked, and the adapter has it already
    QList<SettingRefusal> refusals;
    QList<TouchedSetting> touched;
    QList<PlannedCommand> commands; // in the order they are sent
    bool network = false;           // the write changes the network: DIP switch 1 is checked

    bool refused() const { return !refusals.isEmpty(); }
    bool sendsNothing() const { return commands.isEmpty(); }
    // The refusal of the key, or nothing.
    const SettingRefusal* refusalOf(SettingKey key) const;
};

// Plans the change against what the adapter holds now. Only what differs is sent, each setting
// with the command its window uses; the other settings keep their values. A change is refused,
// setting by setting, where it would do what was not asked: a fixed address while DHCP stays on,
// DHCP off without an address, network settings of an adapter that does not join a network by
// name unless "ssid" is given, a new network or security without its key, or a value the
// adapter did not report and the command needs. With a connection, a value that cannot stand on
// its command line (a character of another character set, too long) is refused too.
// The queries that went unanswered make the settings they report unknown.
SettingPlan planChange(const AdapterConfiguration& current, const SettingChange& change,
                       const ModuleConnection* lines = nullptr,
                       const QList<SettingsQuery>& unreported = {});

// How a planned write went. Its outcome holds no secret: the commands are masked.
struct SettingWrite
{
    Outcome outcome;
    QList<SettingKey> written;     // acknowledged by the adapter
    QList<SettingKey> notWritten;  // refused, or not sent
    bool stoppedAfterSave = false; // afterSave said no: saved, not restarted
};

// Sends the plan's commands over one connection, saves once, checks DIP switch 1 when the
// network changed, and reboots once. A refused plan sends nothing (the step is Value), and so
// does one that sends nothing (which succeeds without opening the connection).
// With askAfterLastDipReading, the switch window follows each of the ten readings that do not
// find it off, the last too, as in the windows. afterSave is asked once the save went through:
// false leaves the settings saved and not restarted, with the connection closed.
SettingWrite writePlan(ModuleConnection& connection, const QString& address,
                       const SettingPlan& plan, bool askAfterLastDipReading = false,
                       const std::function<bool()>& afterSave = {});

// After a save: probes DIP switch 1 when the network changed, as the windows do, then restarts
// the adapter and closes the connection. A connection that drops meanwhile fails the restart
// (step Reboot), never passing for the switch.
void restartSavedSettings(ModuleConnection& connection, bool network, Outcome& outcome,
                          bool askAfterLastDipReading = false);

// A plan that sends the commands as they stand, as a window writes every field it shows: each
// setting they carry counts as changed, and a command that carries none ("join", "chan") as
// touched.
SettingPlan fixedPlan(const QList<PlannedCommand>& commands, bool network);

// A write its caller planned, as a window's Apply, which sends every field it shows in its own
// order: the value each setting takes, and the plan that carries them (see fixedPlan).
struct PlannedWrite
{
    SettingChange change;
    SettingPlan plan;
};

// The change refused as a whole for the reason: nothing of it is sent.
void refuseWhole(SettingPlan& plan, const SettingRefusal& refusal);

// The queries that read what a change of these keys needs to know of the adapter.
QList<SettingsQuery> queriesForChange(const SettingChange& change);

// The write of the serial line, rate and flags as given, as the serial port window sends it.
PlannedWrite serialLineWrite(const SerialLine& line);

// The serial line the adapter has with the change's serial settings over its own; nothing when
// the change needs a setting the configuration lacks.
std::optional<SerialLine> serialLineWith(const AdapterConfiguration& current,
                                         const SettingChange& change);
