// Every committed fuzz input, run through its reader: each regression case once
// crashed or hung a reader and must now be read (or refused with a diagnostic) safely.

#include "fuzz_targets.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class FuzzReplay : public ::testing::TestWithParam<fuzz_targets::Target> {};

TEST_P(FuzzReplay, EveryCommittedInputIsReadSafely)
{
    const fuzz_targets::Target target = GetParam();
    int inputs = 0;
    for (const char *kind : {"regressions", "seeds"}) {
        const QString folder = QStringLiteral(HALVERA_FUZZ_INPUTS "/%1/%2").arg(QLatin1String(kind),
                                                                             QLatin1String(target.name));
        QDirIterator it(folder, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray data = file.readAll();
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(target.run(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())), 0);
            ++inputs;
        }
    }
    // Arbitrary short inputs, the empty one first.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("\0", 1), QByteArray("{"), QByteArray("[null]")})
        EXPECT_EQ(target.run(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
    RecordProperty("inputs", inputs);
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzReplay, ::testing::ValuesIn(fuzz_targets::kTargets),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    fuzz_targets::setUp();
    return RUN_ALL_TESTS();
}
