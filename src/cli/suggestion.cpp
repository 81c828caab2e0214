#include "cli/suggestion.h"

#include <QList>
#include <algorithm>

qsizetype editDistance(const QString& one, const QString& other)
{
    const qsizetype rows = one.size() + 1;
    const qsizetype columns = other.size() + 1;
    QList<qsizetype> distance(rows * columns);
    const auto at = [&](qsizetype row, qsizetype column) -> qsizetype& {
        return distance[row * columns + column];
    };
    for (qsizetype row = 0; row < rows; ++row)
        at(row, 0) = row;
    for (qsizetype column = 0; column < columns; ++column)
        at(0, column) = column;
    for (qsizetype row = 1; row < rows; ++row) {
        for (qsizetype column = 1; column < columns; ++column) {
            const qsizetype cost = one[row - 1] == other[column - 1] ? 0 : 1;
            qsizetype best = std::min(
                {at(row - 1, column) + 1, at(row, column - 1) + 1, at(row - 1, column - 1) + cost});
            if (row > 1 && column > 1 && one[row - 1] == other[column - 2] &&
                one[row - 2] == other[column - 1])
                best = std::min(best, at(row - 2, column - 2) + 1);
            at(row, column) = best;
        }
    }
    return at(rows - 1, columns - 1);
}

QString closestName(const QString& given, const QStringList& names)
{
    // One edit in a short name, two in a longer one; more would offer names that only happen to
    // share letters.
    const qsizetype allowed = given.size() <= 4 ? 1 : 2;
    QString closest;
    qsizetype best = allowed + 1;
    for (const QString& name : names) {
        const qsizetype distance = editDistance(given.toLower(), name.toLower());
        if (distance < best) {
            best = distance;
            closest = name;
        }
    }
    return closest;
}
