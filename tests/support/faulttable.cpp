/*
 * Renders a FaultTable as a Markdown document and writes the observed table to a file chosen at
 * start-up. The path lives in one function-local static. writeObservedFaultTableTo sets it and
 * writeObservedFaultTable reads it, so the setter must run first for anything to be written.
 */
#include "support/faulttable.h"

#include <QFile>

namespace {

QString& observedPath()
{
    static QString path;
    return path;
}

QString escaped(QString cell)
{
    // Keeps a cell inside its Markdown cell, since a bare pipe would end the cell and a newline
    // would end the row. For example, "a|b\nc" becomes "a\|b c".
    return cell.replace(u'|', QStringLiteral("\\|")).replace(u'\n', u' ');
}

} // namespace

QString FaultTable::cell(const QString& row, const QString& column) const
{
    const auto found = cells.find({row, column});
    // A cell that was never set comes back as an empty QString.
    return found == cells.end() ? QString() : found->second;
}

QString FaultTable::markdown() const
{
    QString text = QStringLiteral(
        "# What the user sees when an adapter or the network misbehaves\n"
        "\n"
        "Written by the hostile adapter tests (`tests/shell/hostileadapterstest.cpp`), which check "
        "every cell; regenerate it with `scripts/fault-table.sh`.\n"
        "\n"
        "Each cell names the messages shown, in order, then what came of the action. Every flow "
        "of the windows ends within the program's own waits, and afterwards a search and See "
        "Settings work against the same adapter, healthy again. \"—\" marks a fault that cannot "
        "reach the flow.\n"
        "\n"
        "The kovsl47-cli columns run the command-line program once per cell, without a terminal, "
        "against one adapter with the fault: `list --json`, and `show`, `set size=128` and "
        "`reset --yes` with the adapter's address. Each names the exit code, the first line of "
        "standard error, then what came of it for the adapter; every run ends within the "
        "program's own waits.\n"
        "\n");
    text += u"| Fault |";
    // The header row and the separator grow together, one "---|" per column. With two columns the
    // rule is "|---|---|---|".
    QString rule = QStringLiteral("|---|");
    for (const QString& column : columns) {
        text += u' ' + escaped(column) + QStringLiteral(" |");
        rule += QStringLiteral("---|");
    }
    text += u'\n' + rule + u'\n';
    for (const QString& row : rows) {
        text += QStringLiteral("| ") + escaped(row) + QStringLiteral(" |");
        for (const QString& column : columns) {
            const QString content = cell(row, column);
            // A cell that is empty or unset renders as "—".
            text += u' ' + (content.isEmpty() ? QStringLiteral("—") : escaped(content)) +
                    QStringLiteral(" |");
        }
        text += u'\n';
    }
    return text;
}

void writeObservedFaultTableTo(const QString& path)
{
    observedPath() = path;
}

bool writeObservedFaultTable()
{
    // With no path set there is nothing to write, and that counts as success.
    if (observedPath().isEmpty())
        return true;
    QFile file(observedPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A failed open or write returns false, and main then exits with 1.
    return file.write(observedFaultTable().markdown().toUtf8()) >= 0;
}

QString checkedInFaultTable()
{
    // KOV_FAULT_TABLE_PATH must be defined by the build.
    QFile file(QStringLiteral(KOV_FAULT_TABLE_PATH));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
