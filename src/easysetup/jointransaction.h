#pragma once

#include "discovery/devicesearch.h"
#include "platform/wirelessservice.h"
#include "settings/settingtransaction.h"

#include <functional>

// What a join asks: the network the adapter is to join, and on the way its serial line.
struct JoinRequest
{
    QString ssid;
    SecurityClass security = SecurityClass::None;
    QString key;          // the WEP key or the passphrase; none for an open network
    SettingChange serial; // baud, parity, flow: what is not given stays as the adapter has it
};

struct JoinResult
{
    // Where the join ended.
    enum class Step
    {
        AccessPoint, // the network's settings were not taken: nothing was saved
        SerialRead,  // the serial line was not read, or lacked what the change needs: the
                     // adapter was restarted and forgot the network
        SerialWrite, // the serial line was not written: the adapter was restarted likewise
        Switch,      // the serial line and the network were saved; the switch failed
        Search,      // switched, but not heard again on the PC's network
        Done,        // found again: on the network, or back on its own (fellBack)
    };
    Step step = Step::AccessPoint;
    // The serial line read, the change, per setting how it ended, the address after and the
    // read there. The outcome is the failed step's.
    TransactionResult transaction;
    bool fellBack = false;           // found at its own address again: it did not join
    bool heartbeatPortTaken = false; // another program holds the heartbeat port
    QString mac;                     // as the switch read it
};

// Moves the adapter at the address onto the network, as Easy Settings does, as one transaction:
// the network's settings, the serial line read and written with the change, the log written
// ahead (context.beforeWrite) before the first save, the switch, the search by MAC and the read
// where the adapter answers with its own MAC, which verifies the network and the serial line.
// The adapter is found again without a password: the join clears it. `searching` is told when
// the search begins. The read after uses the queries given.
JoinResult runJoin(ModuleConnection& connection, DeviceSearch& search, const QString& address,
                   const JoinRequest& request, const TransactionContext& context,
                   const QList<SettingsQuery>& queries,
                   const std::function<void()>& searching = {});
