#pragma once

// Points the program's home, XDG data and config directories and preference store
// into a temporary directory, so a test never touches the user's real files.

#include "preferences/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace halvera::test {

inline void useTemporaryHome(const QTemporaryDir &root)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    QDir().mkpath(root.filePath(QStringLiteral("home/Documents")));
    Preferences::loadFromFile(root.filePath(QStringLiteral("preferences.ini")));
}

} // namespace halvera::test
