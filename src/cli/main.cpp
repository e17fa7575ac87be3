/*
 * Runs halvera-cli: it looks up the command named by the first argument and ends with the exit
 * status that command returns. A command is a static CliCommand object whose constructor enters it
 * in a registry before main starts, so the dispatch here needs no list of its own. main answers
 * help, version and malformed lines itself and hands the remaining arguments to the command's run
 * function. The functions in namespace cli give the commands one form for error lines, the claim
 * on the library and the text of a cents value.
 */
#include "cli/cli_command.h"

#include "platform/instance/player_instance.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The map is created on first use because CliCommand constructors in other source files may run
// before this file's own globals are set up. It holds plain pointers and owns none of the
// commands.
std::map<std::string, const CliCommand *> &registry()
{
    static std::map<std::string, const CliCommand *> commands;
    return commands;
}

// The order the command list shows them in: the everyday ones first.
const char *const kListOrder[] = {"library", "scan", "folders", "probe", "render", "tuning", "frequencies", "catalogue"};

// Writes the text as it stands, so a percent sign in a usage text is not taken for a printf
// format.
void printLine(std::FILE *to, const std::string &text)
{
    std::fputs(text.c_str(), to);
    std::fputc('\n', to);
}

void printOverview(std::FILE *to)
{
    std::fprintf(to, "usage: halvera-cli COMMAND [ARGUMENTS]\n"
                     "       halvera-cli help [COMMAND]\n"
                     "\n"
                     "The 396 Halvera player's library, scan and retuning, from a terminal. It reads and\n"
                     "writes the same library, folders and preferences as the player.\n"
                     "\n"
                     "commands:\n");
    // The fixed order comes first, leaving out names that are not registered: probe and render,
    // for example, exist only in builds with the audio host.
    std::vector<std::string> names;
    for (const char *name : kListOrder)
        if (registry().count(name))
            names.emplace_back(name);
    // A registered command missing from kListOrder is still listed, after the others and in the
    // map's alphabetical order.
    for (const auto &[name, command] : registry())
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    for (const std::string &name : names)
        std::fprintf(to, "  %-12s %s\n", name.c_str(), registry().at(name)->summary.c_str());
    std::fprintf(to, "  %-12s %s\n", "help", "print this help, or with COMMAND that command's usage");
    std::fprintf(to, "\n"
                     "options:\n"
                     "  -h, --help   print this help; after a command, that command's usage\n"
                     "  --version    print the version\n"
                     "\n"
                     "exit status:\n"
                     "  0  done\n"
                     "  1  the work could not be done (a file could not be read or written, ...)\n"
                     "  2  the command line is wrong\n"
                     "  3  the player is running: the commands that change the library (scan,\n"
                     "     folders remove) leave that to it; the others work as usual\n"
                     "\n"
                     "'halvera-cli help COMMAND' or 'halvera-cli COMMAND --help' shows a command's options.\n");
}

bool isHelpOption(const QString &argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

// "help" and "--help" anywhere among a command's options (before a lone "--").
bool asksForHelp(const QStringList &arguments)
{
    // Only --help and -h count here; a bare "help" stays an ordinary argument. In "render --
    // --help out.wav" the lone "--" ends the search, so --help is passed on as a file name.
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--"))
            return false;
        if (isHelpOption(argument))
            return true;
    }
    return false;
}

int printCommandUsage(const std::string &name)
{
    const auto it = registry().find(name);
    if (it == registry().end()) {
        std::fprintf(stderr, "halvera-cli help: unknown command '%s'\n", name.c_str());
        printOverview(stderr);
        return cli::kWrongUsage;
    }
    printLine(stdout, it->second->usage);
    return cli::kDone;
}

} // namespace

CliCommand::CliCommand(const char *name, const char *summaryText, const char *usageText, Run runCommand)
    : summary(summaryText), usage(usageText), run(std::move(runCommand))
{
    // The registry keeps the address of this object, so a command must have static storage. A
    // second command with the same name would replace the first.
    registry()[name] = this;
}

const std::map<std::string, const CliCommand *> &cliCommands()
{
    return registry();
}

namespace cli {

void printError(const char *command, const QString &message)
{
    std::fprintf(stderr, "halvera-cli %s: %s\n", command, message.toUtf8().constData());
}

// Returns the status as well as printing, so a command can report the mistake and leave in one
// return statement.
int wrongUsage(const char *command, const QString &message)
{
    printError(command, message);
    std::fprintf(stderr, "Try 'halvera-cli help %s'.\n", command);
    return kWrongUsage;
}

// kDone means the caller may go on to change the library; any other status has already been
// explained on standard error and should be returned as it is. `inPlayer` completes the sentence,
// as in "the player is running (process 123): remove the folder in its settings, or close it
// first".
int claimLibrary(const char *command, const QString &inPlayer)
{
    const PlayerInstance::Claim claim = PlayerInstance::claim(PlayerInstance::Role::Cli);
    const QString pid = claim.holderPid > 0 ? QStringLiteral(" (process %1)").arg(claim.holderPid) : QString();
    switch (claim.outcome) {
    case PlayerInstance::Outcome::Owner:
        return kDone;
    case PlayerInstance::Outcome::PlayerRunning:
        printError(command, QStringLiteral("the player is running%1: %2, or close it first").arg(pid, inPlayer));
        return kLibraryInUse;
    case PlayerInstance::Outcome::CliRunning:
        printError(command,
                   QStringLiteral("another halvera-cli is changing the library%1; try again when it has finished")
                       .arg(pid));
        return kLibraryInUse;
    }
    // An outcome outside the three above counts as a library in use, so the caller does not go on
    // without a claim.
    return kLibraryInUse;
}

QString centsText(double cents)
{
    if (cents == 0.0)
        return QStringLiteral("0");
    // Rounded to three decimals, then trimmed: 50 becomes "50.000", "50." and at last "+50". The
    // loop stops at the point, so the zeros of a whole number such as 100 are kept.
    QString text = QString::number(cents, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return cents > 0 ? QLatin1Char('+') + text : text;
}

} // namespace cli

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The same names as the player, so the command finds the player's files.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("halvera"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HALVERA_VERSION));

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        printOverview(stderr);
        return cli::kWrongUsage;
    }
    const QString first = args.takeFirst();
    if (isHelpOption(first))
        return printOverview(stdout), cli::kDone;
    if (first == QLatin1String("--version")) {
        std::printf("halvera-cli %s\n", HALVERA_VERSION);
        return cli::kDone;
    }
    if (first == QLatin1String("help")) {
        if (args.isEmpty())
            return printOverview(stdout), cli::kDone;
        if (args.size() > 1) {
            std::fprintf(stderr, "halvera-cli help: give one command\n");
            return cli::kWrongUsage;
        }
        return printCommandUsage(args.first().toStdString());
    }
    if (first.startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "halvera-cli: unknown option '%s'\n", first.toUtf8().constData());
        printOverview(stderr);
        return cli::kWrongUsage;
    }
    const std::string name = first.toStdString();
    const auto it = registry().find(name);
    if (it == registry().end()) {
        std::fprintf(stderr, "halvera-cli: unknown command '%s'\n", name.c_str());
        printOverview(stderr);
        return cli::kWrongUsage;
    }
    // Help is answered before the command runs, so the run functions need no handling for it and
    // asking has no side effects.
    if (asksForHelp(args))
        return printCommandUsage(name);
    return it->second->run(args);
}
