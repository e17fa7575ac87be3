#pragma once

// The player's own command line: --help, -h and --version answer on the console and
// end the program before anything else happens (no application object, no display,
// no session bus, no library lock), so they work while a player runs and where there
// is no display at all. Qt's own options are let through for Qt to take; anything
// else is a wrong command line.

#include <QString>
#include <QStringList>

#include <optional>

namespace command_line {

enum class Action {
    Run,     // start the player
    Help,    // print the usage, status 0
    Version, // print the version, status 0
    Wrong,   // print the problem on standard error, status 2
};

struct Request {
    Action action = Action::Run;
    QString problem; // for Wrong: what was wrong, for the user
};

// Reads the arguments after the program's name. The first help or version option
// decides; a wrong argument before it is reported.
Request parse(const QStringList &arguments);

// Where the player keeps its files, as shown in the usage.
struct FileLocations {
    QString preferences; // the preference file
    QString data;        // the application data folder
    QString cache;       // the folder of deletable caches
    QString shaderCache; // the folder Qt Quick keeps its shader cache in
};

// The locations for this user, from the XDG variables or their defaults. Needs the
// application name set; creates nothing.
FileLocations fileLocations();

QString usage(const FileLocations &files);
QString versionText();

// Answers the command line when it asks for something other than starting the
// player: the status to end with. Nothing when the player should start.
std::optional<int> answer(int argc, char **argv);

inline constexpr int kWrongUsage = 2;

} // namespace command_line
