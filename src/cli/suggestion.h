#pragma once

#include <QString>
#include <QStringList>

// The name a mistyped one most likely meant: the closest of the names by edit distance (a
// transposed pair counts as one edit), when it is close enough to be worth offering; empty
// otherwise.
QString closestName(const QString& given, const QStringList& names);

// The number of single-character insertions, deletions, substitutions and transpositions of
// neighbours that turn one text into the other.
qsizetype editDistance(const QString& one, const QString& other);
