#pragma once

#include "settings/settingplan.h"

#include <QString>
#include <QStringList>

// KEY=VALUE arguments, each key once, read into a change. The secrets ("key", "password") are
// read from "@FILE" or typed after "-"; an empty password stands for none.
struct SettingAssignments
{
    SettingChange change;
    QString error; // the first argument that could not be taken; empty when all were
};
SettingAssignments parseAssignments(const QStringList& arguments, const QList<SettingKey>& allowed);

// Every key, in the order of the manual page.
QList<SettingKey> allSettingKeys();
// The names of the keys, joined with the separator.
QString keyNames(const QList<SettingKey>& keys, const QString& separator = QStringLiteral(", "));

// The lines of --help that give each key with the values it takes, its limits and units.
QString keysHelp(const QList<SettingKey>& keys);
