#pragma once

// halvera-cli: a headless front end over the program's own libraries. Each command
// lives in its own file and registers itself here by name, with a one-line summary
// for the command list and its whole usage for "halvera-cli help COMMAND".

#include <QStringList>

#include <functional>
#include <map>
#include <string>

struct CliCommand {
    // Runs with the arguments after the command name; returns the exit status.
    using Run = std::function<int(const QStringList &arguments)>;
    CliCommand(const char *name, const char *summary, const char *usage, Run run);

    std::string summary;
    std::string usage;
    Run run;
};

const std::map<std::string, const CliCommand *> &cliCommands();

namespace cli {

// Exit statuses shared by every command.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;       // the work could not be done (a file, the database...)
inline constexpr int kWrongUsage = 2;   // the command line is wrong
inline constexpr int kLibraryInUse = 3; // the player (or another halvera-cli) has the library

// "halvera-cli COMMAND: message" on stderr.
void printError(const char *command, const QString &message);

// A wrong command line: the message, then where to find the command's usage.
int wrongUsage(const char *command, const QString &message);

// Takes the library for a command that writes it, for the rest of the run: kDone, or
// kLibraryInUse after saying on stderr who has it and, for the player, `inPlayer`
// (what to do in its window instead).
int claimLibrary(const char *command, const QString &inPlayer);

// The text of a number of cents with its sign and no trailing zeros: "+17.616", "-97.1", "0".
QString centsText(double cents);

} // namespace cli
