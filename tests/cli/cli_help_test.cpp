// The command line itself: help texts, the frequency table, and the statuses and
// messages of a wrong command line.

#include "cli/cli_test_support.h"

#include "utilities/frequency.h"

#include <QRegularExpression>

namespace {

// Runs halvera-cli with whole command lines and checks three things together: the exit status,
// stdout and stderr. Help that was asked for goes to stdout with status 0, while a wrong command
// line leaves stdout empty and explains itself on stderr with status 2. Status 1 is kept for a
// well-formed request that the files on disk make impossible. The expected texts stand in tables
// that one loop per test walks through, so a new case is a new row. The command list below is
// written by hand, so a command gets its help checked only once it is in it.
const QStringList kCommands = {QStringLiteral("library"), QStringLiteral("scan"),   QStringLiteral("folders"),
                               QStringLiteral("probe"),   QStringLiteral("render"), QStringLiteral("frequencies"),
                               QStringLiteral("tuning")};

// A text is looked for anywhere in its stream, so a case fixes only the words it quotes and the
// rest of a help text may change freely.
struct HelpCase {
    QStringList arguments;
    int status;
    const char *stdoutHas; // nullptr: stdout must be empty
    const char *stderrHas; // nullptr: stderr must be empty
};

TEST_F(CliTest, HelpTextsAndStatuses)
{
    // The order of checks matters here. Nothing creates a.wav or b.wav, yet the unknown option
    // gives 2, so options are judged before files are looked for. Likewise "folders remove --help"
    // gives help although the folder to remove is missing. An empty command line is an error, so
    // it gets the same usage text on stderr.
    const HelpCase cases[] = {
        {{QStringLiteral("--help")}, 0, "usage: halvera-cli COMMAND", nullptr},
        {{QStringLiteral("-h")}, 0, "usage: halvera-cli COMMAND", nullptr},
        {{QStringLiteral("help")}, 0, "usage: halvera-cli COMMAND", nullptr},
        {{QStringLiteral("help"), QStringLiteral("render")}, 0, "usage: halvera-cli render IN OUT", nullptr},
        {{QStringLiteral("render"), QStringLiteral("--help")}, 0, "usage: halvera-cli render IN OUT", nullptr},
        {{QStringLiteral("scan"), QStringLiteral("-h")}, 0, "usage: halvera-cli scan", nullptr},
        {{QStringLiteral("folders"), QStringLiteral("remove"), QStringLiteral("--help")}, 0,
         "usage: halvera-cli folders", nullptr},
        {{QStringLiteral("--version")}, 0, "halvera-cli 0.", nullptr},
        {{}, 2, nullptr, "usage: halvera-cli COMMAND"},
        {{QStringLiteral("bogus")}, 2, nullptr, "halvera-cli: unknown command 'bogus'"},
        {{QStringLiteral("--bogus")}, 2, nullptr, "halvera-cli: unknown option '--bogus'"},
        {{QStringLiteral("help"), QStringLiteral("bogus")}, 2, nullptr, "unknown command 'bogus'"},
        {{QStringLiteral("render"), QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("--bogus")}, 2,
         nullptr, "halvera-cli render: unknown option --bogus\nTry 'halvera-cli help render'."},
        {{QStringLiteral("scan"), QStringLiteral("--bogus")}, 2, nullptr,
         "halvera-cli scan: unknown option --bogus\nTry 'halvera-cli help scan'."},
        {{QStringLiteral("frequencies"), QStringLiteral("extra")}, 2, nullptr, "takes no arguments"},
        {{QStringLiteral("folders"), QStringLiteral("rename")}, 2, nullptr, "unknown action"},
        {{QStringLiteral("probe")}, 2, nullptr, "give one FILE"},
    };
    for (const HelpCase &c : cases) {
        // All cases fail on the same few lines, so the trace is what tells which command line went
        // wrong. The case without arguments leaves it blank.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CliRun run = cli(c.arguments);
        EXPECT_EQ(run.status, c.status) << describe(run);
        // The null check has to come first, and it selects the stricter test: a single stray
        // character on a stream that should be silent fails the case.
        if (c.stdoutHas)
            EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.stdoutHas))) << describe(run);
        else
            EXPECT_TRUE(run.out.isEmpty()) << describe(run);
        if (c.stderrHas)
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.stderrHas))) << describe(run);
        else
            EXPECT_TRUE(run.err.isEmpty()) << describe(run);
    }
}

// Ties three help texts together: the overview, "help COMMAND" and "COMMAND --help".
TEST_F(CliTest, TheOverviewNamesEveryCommandAndEachCommandItsOptionsAndStatuses)
{
    const CliRun overview = cli({QStringLiteral("--help")});
    // The multiline option lets ^ and $ match at every line. Without it ^ would match only at the
    // start of the whole output, and no command further down would be found.
    for (const QString &command : kCommands) {
        // One line per command: its name and a description.
        const QRegularExpression line(QStringLiteral("^  %1 +\\S.+$").arg(command),
                                      QRegularExpression::MultilineOption);
        EXPECT_TRUE(line.match(overview.out).hasMatch()) << command.toStdString() << "\n" << describe(overview);

        const CliRun usage = cli({QStringLiteral("help"), command});
        EXPECT_EQ(usage.status, 0);
        // The usage line must be the very first output, so a blank line or a notice printed before
        // it fails.
        EXPECT_TRUE(usage.out.startsWith(QStringLiteral("usage: halvera-cli ") + command)) << describe(usage);
        EXPECT_TRUE(usage.out.contains(QStringLiteral("exit status: 0"))) << describe(usage);
        // Both spellings must give the same text to the last character, for example "help scan"
        // and "scan --help".
        EXPECT_EQ(cli({command, QStringLiteral("--help")}).out, usage.out);
    }
    // Each option is matched together with the name of its value, so renaming HZ or EXT in the
    // help means changing this list too.
    for (const char *option : {"--frequency HZ", "--frequency-index N", "--cents C", "--quality Q", "--format EXT",
                               "--overwrite", "--jobs N"})
        EXPECT_TRUE(cli({QStringLiteral("help"), QStringLiteral("render")}).out.contains(QString::fromUtf8(option)))
            << option;
}

TEST_F(CliTest, FrequenciesPrintsTheTableWithTheHomeFrequencyMarked)
{
    const CliRun run = cli({QStringLiteral("frequencies")});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_TRUE(run.err.isEmpty());
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The extra line is the header. Skipping empty parts drops the piece after the final newline,
    // which would otherwise count as one more. The count is asserted because the loop below
    // indexes into the lines.
    ASSERT_EQ(lines.size(), int(kFrequencyTable.size()) + 1) << describe(run);
    EXPECT_EQ(lines[0], QStringLiteral("index  frequency  cents"));
    // Captures the index, the frequency in whole Hz, the signed cents and the optional mark. The
    // row for 741 Hz gives 8, 741, -97.1 and an empty fourth capture.
    const QRegularExpression row(QStringLiteral("^ *(\\d+) +(\\d+) Hz +([-+]?[0-9.]+)( +home)?$"));
    for (size_t i = 0; i < kFrequencyTable.size(); ++i) {
        // Row i of the table is line i + 1, after the header.
        const QRegularExpressionMatch m = row.match(lines[qsizetype(i) + 1]);
        ASSERT_TRUE(m.hasMatch()) << lines[qsizetype(i) + 1].toStdString();
        EXPECT_EQ(m.captured(1).toInt(), int(i));
        EXPECT_EQ(m.captured(2).toInt(), kFrequencyTable[i].frequency);
        // The comparison is exact: the printed digits must read back as the very number in the
        // table, so printing with fewer decimals fails.
        EXPECT_EQ(m.captured(3).toDouble(), kFrequencyTable[i].cents);
        // A group that took no part in the match is captured as empty. Comparing the two
        // conditions therefore checks both directions: the home row carries the mark and no other
        // row does.
        EXPECT_EQ(m.captured(4).isEmpty(), kFrequencyTable[i].frequency != kHomeFrequency);
    }
}

// The arguments leave out "render", which the loop puts in front. The text is a part of the
// message expected on stderr.
struct RefusedRender {
    QStringList arguments;
    int status;
    const char *says;
};

TEST_F(CliTest, RenderRefusesWhatItCannotDoWithoutWritingAnything)
{
    // This is the one file the test creates, and the listings at the end rely on that.
    const QString tone = copy(kAudioFixtures + QStringLiteral("/tone.wav"), QStringLiteral("in/tone.wav"));
    // Several values lie just outside what is allowed: the table has eleven entries, so index 11
    // is one past the last. Rendering the tone onto itself gives 2, as a mistake in the command
    // line, although the file also exists. Only the missing source and the missing target folder
    // give 1.
    const RefusedRender cases[] = {
        {{tone, QStringLiteral("out.xyz")}, 2, "its extension chooses the format, one of wav, flac, mp3, ogg, opus, m4a"},
        {{tone, QStringLiteral("out")}, 2, "its extension chooses the format"},
        {{tone, QStringLiteral("out.mp3"), QStringLiteral("--frequency"), QStringLiteral("400")}, 2,
         "--frequency takes one of 174, 285, 396, 417, 432, 440, 528, 639, 741, 852, 963 (Hz)"},
        {{tone, QStringLiteral("out.mp3"), QStringLiteral("--frequency-index"), QStringLiteral("11")}, 2,
         "the frequency index must be 0 to 10"},
        {{tone, QStringLiteral("out.mp3"), QStringLiteral("--cents"), QStringLiteral("9000")}, 2,
         "--cents takes a number from -2400 to 2400"},
        {{tone, QStringLiteral("out.mp3"), QStringLiteral("--frequency=432"), QStringLiteral("--cents=3")}, 2,
         "give one of --frequency, --frequency-index and --cents"},
        {{tone, QStringLiteral("out.mp3"), QStringLiteral("--quality"), QStringLiteral("12")}, 2,
         "--quality for .mp3 files is the VBR quality, 0 (best) to 9"},
        {{tone, QStringLiteral("out.flac"), QStringLiteral("--quality"), QStringLiteral("5")}, 2,
         "--quality has no meaning for .flac files"},
        {{tone, QStringLiteral("out.mp3"), QStringLiteral("--format"), QStringLiteral("ogg")}, 2,
         "--format ogg does not match the name out.mp3"},
        {{tone, QStringLiteral("out.mp3"), QStringLiteral("--quality")}, 2, "--quality needs a value"},
        {{tone}, 2, "give IN and OUT"},
        {{tone, tone}, 2, "the output would replace the input"},
        {{QStringLiteral("missing.wav"), QStringLiteral("out.wav")}, 1, "no such file or folder: missing.wav"},
        {{tone, QStringLiteral("no/such/folder/out.wav")}, 1, "does not exist"},
        {{path(QStringLiteral("in")), QStringLiteral("outdir"), QStringLiteral("--quality"), QStringLiteral("3")}, 2,
         "--quality needs --format when IN is a folder"},
        {{path(QStringLiteral("in")), tone}, 2, "IN is a folder, so OUT must be a folder"},
        {{path(QStringLiteral("in")), path(QStringLiteral("in"))}, 2, "OUT is IN"},
    };
    for (const RefusedRender &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CliRun run = cli(QStringList{QStringLiteral("render")} + c.arguments);
        EXPECT_EQ(run.status, c.status) << describe(run);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << describe(run);
        EXPECT_TRUE(run.out.isEmpty()) << describe(run);
    }
    // Nothing was written anywhere, and the source is untouched.
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("in")});
    // Hidden entries are listed too, since a working file with a leading dot would otherwise go
    // unnoticed.
    EXPECT_EQ(QDir(path(QStringLiteral("in"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("tone.wav")});
}

} // namespace
