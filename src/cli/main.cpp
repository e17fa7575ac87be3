#include "cli/cli_command.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

namespace {
std::map<std::string, std::pair<std::string, CliCommand::Run>> &registry()
{
    static std::map<std::string, std::pair<std::string, CliCommand::Run>> commands;
    return commands;
}

int usage()
{
    std::fprintf(stderr, "usage: halvera-cli COMMAND [ARGUMENTS]\ncommands:\n");
    for (const auto &[name, entry] : registry())
        std::fprintf(stderr, "  %s\n", entry.first.c_str());
    return 2;
}
} // namespace

CliCommand::CliCommand(const char *name, const char *usageText, Run run)
{
    registry()[name] = {usageText, std::move(run)};
}

const std::map<std::string, std::pair<std::string, CliCommand::Run>> &cliCommands()
{
    return registry();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The same names as the player, so the command finds the player's files.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("halvera"));

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usage();
    const std::string name = args.takeFirst().toStdString();
    const auto it = registry().find(name);
    if (it == registry().end()) {
        std::fprintf(stderr, "halvera-cli: unknown command '%s'\n", name.c_str());
        return usage();
    }
    return it->second.second(args);
}
