#ifndef NEARMATCHNAMES_H
#define NEARMATCHNAMES_H

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// Names of a firmware package that nearly match every starred prefix "f*...*NN": an "f", random
// digits up to `length` characters (most prefixes' numbers in each, many times over), and an end
// that a ".bin" never has. A backtracking matcher tries every way to place the stars in them.
inline QStringList nearMatchNames(int count, int length)
{
    QStringList names;
    QRandomGenerator random(79);
    for (int i = 0; i < count; ++i) {
        QString name = QStringLiteral("f");
        while (name.size() < length)
            name += QString::number(random.bounded(10));
        names << name + QStringLiteral(".bin.old");
    }
    return names;
}

#endif // NEARMATCHNAMES_H
