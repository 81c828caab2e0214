#pragma once

#include "discovery/heartbeatreceiver.h"
#include "link/moduleconnection.h"
#include "platform/neighbourtable.h"
#include "settings/pendingrestarts.h"
#include "settings/settingplan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

// The senders of heartbeats heard while adapters restart, for finding one that came back at
// another address. It hears nothing when another program holds the port.
class HeartbeatBoard
{
public:
    using Clock = std::chrono::steady_clock;

    HeartbeatBoard(const LocaleCharset& charset, const Timing& timing, std::uint16_t port);
    ~HeartbeatBoard();
    HeartbeatBoard(const HeartbeatBoard&) = delete;
    HeartbeatBoard& operator=(const HeartbeatBoard&) = delete;

    // The senders first heard at or after the time: those that were sending before are others.
    QStringList newSince(Clock::time_point since) const;
    // Whether the address has been heard at all.
    bool heard(const QString& address) const;

private:
    void listen(Timing timing);

    mutable std::mutex board;
    std::map<QString, Clock::time_point> firstHeard;
    std::atomic<bool> stopping = false;
    HeartbeatReceiver receiver; // bound before the listen starts, for as long as the board lives
    std::thread listening;
};

struct TransactionResult;

// The steps of a transaction, as it begins each, for a front end that shows how it goes.
enum class TransactionPhase
{
    Reading,
    Writing,
    Restarting,
    Returning,
    Verifying,
};

// What a transaction may use besides its connection.
struct TransactionContext
{
    HeartbeatBoard* board = nullptr;      // senders heard while adapters restart
    NeighbourTable* neighbours = nullptr; // proves which MAC answers at an address
    PendingRestarts* pending = nullptr;   // restarts left undone, by MAC
    QSet<QString> otherTargets;           // other adapters of the run: never this one
    bool verify = true;                   // wait for the return and read again
    // A restart that failed after the save is tried once more over a new connection.
    bool retryRestart = true;
    // The DIP switch window follows each of the ten readings that do not find it off, the last
    // too, as in the windows.
    bool askAfterLastDipReading = false;
    // The Wi-Fi key goes along only with a network or a security new to the adapter (a profile
    // holds it for adapters that are yet to join); otherwise a key given is always sent.
    bool keyOnlyWithNewNetwork = false;
    // Told the plan before the first command goes out, as a log written ahead; returning false
    // stops the transaction there, with nothing sent.
    std::function<bool(const TransactionResult& planned)> beforeWrite;
    // Told each step as it begins.
    std::function<void(TransactionPhase)> phase;
    // Once set, the transaction ends at its next stopping point: before the write begins, after
    // the save (the settings then wait for a restart, as after a failed one) and before or
    // while it waits for the return. A step under way is finished first.
    const std::atomic<bool>* stop = nullptr;
};

// Where a stop left the adapter.
enum class Interruption
{
    None,         // not stopped: the transaction ended on its own
    BeforeWrite,  // nothing was sent but the read
    AfterSave,    // saved, not restarted: noted among the pending restarts
    BeforeReturn, // restarted, not waited for nor verified
};

// How one setting of the change ended.
enum class SettingState
{
    NotWritten,         // refused, not sent, or not saved (see the step)
    WrittenNotVerified, // saved; the adapter did not come back, or reads another value
    WrittenVerified,    // saved, restarted and read back as written
};

struct VerifyMismatch
{
    SettingKey key;
    QString reads; // empty when the adapter no longer reports it
    QString wanted;
};

struct TransactionResult
{
    enum class Status
    {
        Refused,           // the plan was refused: nothing was sent
        Unchanged,         // nothing differs: nothing was sent
        Planned,           // planned only
        Changed,           // written, restarted, found again and verified
        Written,           // written and restarted, not waited for
        Restarted,         // nothing differed, but saved settings waited for a restart
        NotVerified,       // written, but not found again or not reading as written
        SavedNotRestarted, // saved, but the restart failed twice: not in force yet
        Failed,            // the read or the write failed (see the outcome)
    };

    Status status = Status::Failed;
    ConfigurationRead before;
    SettingChange change; // as planned (the key left out when it need not go)
    SettingPlan plan;
    std::optional<SettingWrite> write;
    std::optional<QString> addressAfter;
    std::map<SettingKey, SettingState> settings;
    std::optional<ConfigurationRead> after; // the read where the adapter came back
    QList<VerifyMismatch> mismatches;
    bool notBack = false; // the adapter did not answer again within the return wait
    QString otherMac;     // the MAC found where the adapter was looked for, if not its own
    QString heldBy;       // who holds the fixed address the change would give
    bool restartRetried = false;
    bool stoppedBeforeWrite = false; // beforeWrite said no
    Interruption interrupted = Interruption::None;

    // The outcome to report: of the write, else of the read.
    const Outcome& outcome() const { return write ? write->outcome : before.outcome; }
};

// The read, plan, write, save, DIP switch check, restart, return and verification of one
// adapter's change, over the connection given. The read uses the queries given, which must
// include "get mac" for the return, the verification and the pending restarts. With dryRun
// the transaction stops after the plan.
TransactionResult runTransaction(ModuleConnection& connection, const QString& address,
                                 const SettingChange& change, const TransactionContext& context,
                                 const QList<SettingsQuery>& queries, bool dryRun = false);
// The same with a change that depends on what was read, as a profile's values on the MAC.
using ChangeFor = std::function<SettingChange(const AdapterConfiguration& read)>;
TransactionResult runTransaction(ModuleConnection& connection, const QString& address,
                                 const ChangeFor& changeFor, const TransactionContext& context,
                                 const QList<SettingsQuery>& queries, bool dryRun = false);

// The write, save, DIP switch check and restart of a planned write, with no read before it; with
// context.verify, the return and the verification follow.
TransactionResult runPlannedWrite(ModuleConnection& connection, const QString& address,
                                  const PlannedWrite& write, const TransactionContext& context);

// Reads the adapter where it answers after its restart and checks every setting written against
// the change, as the transaction does at the end: the status becomes Changed or NotVerified, and
// another MAC there is noted. False when the read itself failed.
bool verifyAt(ModuleConnection& connection, const QString& address,
              const QList<SettingsQuery>& queries, TransactionResult& result);

// What an Apply of a window asks of a transaction: the write, the save and the restart, the DIP
// switch window after each reading that does not find it off, no second restart and no wait for
// the return.
TransactionContext applyContext();

// Who holds the address, when it is not the adapter with this MAC: a sender of heartbeats, an
// entry of the neighbour table with another MAC, or a module answering on the command port with
// another MAC or asking for a password. Empty when nobody answers there. Nothing is sent to a
// module that asks for a password.
QString addressHolder(const QString& address, const QString& mac, const ModuleConnection& like,
                      const TransactionContext& context);
