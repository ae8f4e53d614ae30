// The home the window benchmarks start the program in.
#ifndef BENCHHOME_H
#define BENCHHOME_H

#include <QDir>
#include <QFile>
#include <QString>

// A home with the statistics question already answered (no), so nothing modal stands before the
// window or in its way.
inline void prepareBenchHome(const QString& home)
{
    QDir().mkpath(home + QStringLiteral("/VelmoPlexaT"));
    QFile stat(home + QStringLiteral("/VelmoPlexaT/VelmoPlexa-T-Stat.xml"));
    if (stat.open(QIODevice::WriteOnly))
        stat.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Info>\n<DataSheet>\n"
                   "    <acceptance>no</acceptance>\n</DataSheet>\n");
}

#endif // BENCHHOME_H
