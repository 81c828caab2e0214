#pragma once

#include "discovery/devicesearch.h"
#include "discovery/easysetuprecord.h"
#include "link/moduleconnection.h"
#include "link/outcome.h"
#include "platform/wirelessservice.h"
#include "settings/adapterconfiguration.h"
#include "settings/serialsettings.h"

#include <functional>
#include <optional>

// Easy Settings: moves an adapter from its own network onto an access point. A front end calls
// the steps in order over one connection: the access point's settings, the serial line read and
// written, the switch, then the search by MAC. Each step returns what happened; a step called out
// of order, or after one that failed, does nothing and fails.
class EasySetupSequence
{
public:
    enum class Stage
    {
        Started,
        AccessPointApplied, // the connection is open in command mode
        SerialRead,
        SerialSaved, // the connection is open in command mode
        Switched,    // told to join the access point, saved and rebooted
        Found,
        Ended, // a step failed, was cancelled, or the adapter was not found
    };

    EasySetupSequence(ModuleConnection& connection, DeviceSearch& search);

    // Gives the adapter at the address what it needs to join the network: channel 0, the
    // network's name, DHCP on, the key where the network has one, and no connection password.
    // Nothing is saved.
    Outcome applyAccessPoint(const QString& address, const QString& ssid, SecurityClass security,
                             const QString& key);
    // Reads the serial line over the connection the access point step left open, and closes it.
    ConfigurationRead readSerialLine();
    // Writes and saves the serial line, without a reboot; the connection stays open. The rate
    // read goes back as it is even where the adapter's usual rates do not include it. After a
    // failure the step may be tried again.
    Outcome writeSerialLine(const SerialLine& line);
    // Ends the sequence before the switch: the adapter is rebooted so that it forgets the unsaved
    // settings of the access point step.
    Outcome cancel();
    // The switch commands over the connection the serial step left open: the adapter's MAC text
    // is read, DIP switch 1 must read off (the user is asked to turn it off), then the adapter is
    // set to join the access point, saves and reboots. The connection is closed either way.
    Outcome switchToInfrastructure();
    // Looks for the adapter by its MAC text on the PC's network, in up to ten attempts of one
    // heartbeat search each; after each failed attempt k the progress is 10 x k. Stops after the
    // first attempt when the heartbeat port is held by another program.
    MacSearchResult findMovedAdapter(const std::function<void(int progress)>& setProgress);

    Stage stage() const { return current; }
    // The network chosen, the MAC text read by the switch, the address found.
    const EasySetupRecord& record() const { return chosen; }
    // The adapter's address before the switch.
    const QString& address() const { return adapter; }

private:
    bool at(Stage expected, Outcome& outcome);
    void advance(const Outcome& outcome, Stage next);

    ModuleConnection& connection;
    DeviceSearch& search;
    Stage current = Stage::Started;
    QString adapter;
    EasySetupRecord chosen;
    std::optional<int> rateRead;
};

// The name the moved adapter has in the device list.
QString movedAdapterName(const EasySetupRecord& record);
