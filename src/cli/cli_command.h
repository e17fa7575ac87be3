#pragma once

// halvera-cli: a headless front end over the program's own libraries. Each command
// lives in its own file and registers itself here by name.

#include <QStringList>

#include <functional>
#include <map>
#include <string>

struct CliCommand {
    // Runs with the arguments after the command name; returns the exit status.
    using Run = std::function<int(const QStringList &arguments)>;
    CliCommand(const char *name, const char *usage, Run run);
};

const std::map<std::string, std::pair<std::string, CliCommand::Run>> &cliCommands();
