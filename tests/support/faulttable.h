#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <utility>

// The table of what the user sees when an adapter or the network misbehaves: one row per fault,
// one column per flow of the windows and per command of kovsl47-cli, each cell in plain words.
// The tests fill one table with what they expect and, while they run, one with what they saw;
// docs/faults.md is the rendering.
class FaultTable
{
public:
    FaultTable(QStringList rows, QStringList columns)
        : rows(std::move(rows)), columns(std::move(columns))
    {}

    void set(const QString& row, const QString& column, const QString& cell)
    {
        cells[{row, column}] = cell;
    }
    QString cell(const QString& row, const QString& column) const;

    // The document: a short introduction and the table, rows and columns in the order given.
    QString markdown() const;

    const QStringList rows;
    const QStringList columns;

private:
    std::map<std::pair<QString, QString>, QString> cells;
};

// The table the running tests fill with what they saw.
FaultTable& observedFaultTable();

// Where the observed table is written when the test program ends; empty: nowhere.
void writeObservedFaultTableTo(const QString& path);
bool writeObservedFaultTable();

// The checked-in document, or nothing when it cannot be read.
QString checkedInFaultTable();
