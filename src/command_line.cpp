/*
 * Turns the arguments after the program's name into a request and carries out the requests that do
 * not start the player. The way in is answer(): it decodes argv, lets parse() choose the action,
 * then prints the usage or version to standard output, or the problem to standard error, and
 * yields the exit status. An empty result tells the caller to go on and start. parse() relies on a
 * table of Qt's options to step over them together with their values. No state is kept here, but
 * the help branch sets the application name first, because the file locations depend on it.
 */
#include "command_line.h"

#include "utilities/constants.h"
#include "view_models/app_info.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

namespace command_line {

namespace {

// The options QGuiApplication, its X11 and Wayland platforms and Qt Quick Controls
// take out of the command line or read from it, with how a value follows: as the
// next argument, or also attached ("-style=Fusion", "-qmljsdebugger=port:1234"). Qt
// accepts them with one dash or two.
enum class Value { None, Next, NextOrAttached };

// Names are stored without dashes, because qtOption() strips those before it compares.
struct QtOption {
    const char *name;
    Value value;
};

// An option missing here makes parse() refuse the command line, and a wrong Value makes it misread
// the argument that follows.
constexpr QtOption kQtOptions[] = {
    {"platform", Value::Next},        {"platformpluginpath", Value::Next}, {"platformtheme", Value::Next},
    {"plugin", Value::Next},          {"qwindowgeometry", Value::Next},    {"geometry", Value::Next},
    {"qwindowtitle", Value::Next},    {"title", Value::Next},              {"qwindowicon", Value::Next},
    {"icon", Value::Next},            {"display", Value::Next},            {"name", Value::Next},
    {"visual", Value::Next},          {"session", Value::Next},            {"style", Value::NextOrAttached},
    {"qmljsdebugger", Value::NextOrAttached},
    {"reverse", Value::None},         {"testability", Value::None},        {"nograb", Value::None},
    {"dograb", Value::None},          {"sync", Value::None},
};

// The Qt option `argument` names, or nothing; `valueAttached` tells whether it
// carries its value.
const QtOption *qtOption(const QString &argument, bool &valueAttached)
{
    // Both "-style" and "--style" leave "style". A bare "--" leaves an empty name, which matches
    // no entry and is reported as unknown.
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    // The sign must follow at least one character of name: "-=x" keeps "=x" as its name and
    // matches nothing.
    valueAttached = equals > 0;
    if (valueAttached)
        name.truncate(equals);
    // The comparison is exact and case-sensitive. An attached value is accepted just for
    // NextOrAttached: "-style=Fusion" finds its entry, while "-platform=xcb" and "-reverse=1"
    // yield nullptr and so become unknown options.
    for (const QtOption &option : kQtOptions)
        if (name == QLatin1String(option.name))
            return !valueAttached || option.value == Value::NextOrAttached ? &option : nullptr;
    return nullptr;
}

} // namespace

Request parse(const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return {Action::Help, {}};
        if (argument == QLatin1String("--version"))
            return {Action::Version, {}};
        // A lone dash counts as a plain argument, so qtOption() is called only with text that has
        // something after its first dash.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            return {Action::Wrong, QStringLiteral("unexpected argument '%1': the player opens no files; add music "
                                                  "folders in its settings")
                                       .arg(argument)};
        bool valueAttached = false;
        const QtOption *option = qtOption(argument, valueAttached);
        if (!option)
            return {Action::Wrong, QStringLiteral("unknown option '%1'").arg(argument)};
        // Skipping keeps a value from being read as an option: in "-platform --help" the second
        // argument is the platform's value and no help is printed. If the value is missing at the
        // end, i passes the size, the loop stops and the result is still Run.
        if (option->value != Value::None && !valueAttached)
            ++i; // the value is Qt's, whatever it looks like
    }
    // A default Request means Run, so an empty list or one holding only Qt's options starts the
    // player.
    return {};
}

FileLocations fileLocations()
{
    FileLocations files;
    files.preferences = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/halvera/preferences.conf");
    // The data and cache folders end in a slash, unlike the preferences entry, which is a file
    // path.
    files.data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
    files.cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/');
    // This is a pattern for display, with a star in the folder name, and cannot be opened as a
    // path.
    files.shaderCache =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/qtshadercache-*/");
    return files;
}

QString usage(const FileLocations &files)
{
    // One arg() call with all the texts replaces the markers in a single pass, so a path that
    // itself contains "%3" is printed unchanged. Chained calls would substitute inside it.
    return QStringLiteral(
               "usage: halvera [OPTION]\n"
               "\n"
               "%1 plays your music library retuned to one of eleven reference frequencies\n"
               "(396 Hz at home). Starting it while it runs brings the running player's window\n"
               "to the front.\n"
               "\n"
               "options:\n"
               "  -h, --help     print this help and exit\n"
               "  --version      print the version and exit\n"
               "Qt's own options (-platform NAME, -display DISPLAY, ...) are passed on to Qt.\n"
               "\n"
               "The frequencies and their offsets in cents are listed by 'halvera-cli frequencies';\n"
               "'halvera-cli --help' shows what the library, scans and retuned copies can do from a\n"
               "terminal.\n"
               "\n"
               "files:\n"
               "  preferences:\n"
               "    %2\n"
               "  log (logs/app.log), track database (library.db), playlists.json,\n"
               "  metadata_cache.json, artwork caches (artwork_cache/), default artwork (logo.png):\n"
               "    %3\n"
               "  caches that can be deleted at any time (network/, catalogue/):\n"
               "    %4\n"
               "  Qt Quick's shader cache:\n"
               "    %5\n"
               "The player only reads your music folders; it writes nowhere else.\n")
        .arg(Constants::appName, files.preferences, files.data, files.cache, files.shaderCache);
}

QString versionText()
{
    QString text = QStringLiteral("halvera ") + AppInfo::version();
    // With version 1.2 and build 7 the text is "halvera 1.2 (build 7)"; without a build number the
    // parentheses are dropped too.
    if (!AppInfo::buildNumber().isEmpty())
        text += QStringLiteral(" (build ") + AppInfo::buildNumber() + QLatin1Char(')');
    return text + QLatin1Char('\n');
}

std::optional<int> answer(int argc, char **argv)
{
    QStringList arguments;
    // Starts at 1 to leave out the program's name.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const Request request = parse(arguments);
    switch (request.action) {
    case Action::Run:
        return std::nullopt;
    case Action::Help:
        // The names the player's files are found by, as the player sets them.
        QCoreApplication::setOrganizationName(QString());
        // Must come before fileLocations(), since Qt builds the data and cache paths from the
        // application name. The setter is static and works without an application object.
        QCoreApplication::setApplicationName(QStringLiteral("halvera"));
        std::fputs(usage(fileLocations()).toLocal8Bit().constData(), stdout);
        return 0;
    case Action::Version:
        std::fputs(versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case Action::Wrong:
        // The problem quotes the user's argument, so it is passed as data for %s; a percent sign
        // in it is not taken as a format.
        std::fprintf(stderr, "halvera: %s\nTry 'halvera --help' for more information.\n",
                     request.problem.toLocal8Bit().constData());
        return kWrongUsage;
    }
    return std::nullopt;
}

} // namespace command_line
