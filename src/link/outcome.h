#pragma once

#include "link/moduleconnection.h"

#include <QString>
#include <QStringList>

// The step of an adapter operation that failed.
enum class FailedStep
{
    None,      // the operation did all it set out to do
    Value,     // a value was refused before anything was sent
    Open,      // connecting, the password or command mode: see Outcome::openFailure
    Query,     // a query went unanswered
    Reply,     // a reply did not hold what the operation needed
    Command,   // a command was not sent, refused or not acknowledged
    Save,      // "save" was not confirmed with "Storing in config"
    DipSwitch, // DIP switch 1 did not read off
    Reboot,    // "reboot" could not be sent
};

// What an adapter operation did. The operations never show anything: each front end turns this
// into its own texts.
struct Outcome
{
    FailedStep failedStep = FailedStep::None;
    // The command of the failed step: the query, the setting, "save" or "reboot".
    QString command;
    // What the connection reported in that step.
    LinkResult link = Link::Success;
    OpenFailure openFailure = OpenFailure::None;
    // The commands the adapter acknowledged before the operation ended, in order.
    QStringList acknowledged;
    // Commands the operation went on without: refused by the adapter, or not sent because an
    // earlier one was refused. Empty for operations that stop at the first refusal.
    QStringList notStored;

    bool succeeded() const { return failedStep == FailedStep::None; }

    // An opening that failed, with what the connection said.
    static Outcome openFailed(const ModuleConnection& connection, LinkResult result)
    {
        Outcome outcome;
        outcome.failedStep = FailedStep::Open;
        outcome.link = result;
        outcome.openFailure = connection.lastOpenFailure();
        return outcome;
    }
    // This outcome, now ended at the step.
    Outcome& fail(FailedStep step, const QString& failedCommand, LinkResult result)
    {
        failedStep = step;
        command = failedCommand;
        link = result;
        return *this;
    }
};
