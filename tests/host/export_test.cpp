// The export methods of the player channel: a retuned copy written while the window goes on, its
// progress asked for by id, and a cancel that leaves nothing behind.
#include "host_fixture.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

using namespace harmora;
using channel::MethodReply;

namespace {

// The inputs are made once and shared by the suite, while outputs go into the per-test folder
// `dir`, so leftovers() sees just what the running test produced.
class ExportTest : public test::HostFixture {
protected:
    static void SetUpTestSuite() {
        startApp("manual");
        fixtures = new QTemporaryDir;
        ASSERT_TRUE(test::makeTone(fixtures->filePath(QStringLiteral("one.flac")), 440, 1.0));
        // Ten minutes of sound keep the export busy long enough for the cancel test to reach it
        // while it is still running.
        ASSERT_TRUE(test::makeTone(fixtures->filePath(QStringLiteral("long.flac")), 440, 600.0));
    }
    // Deleting the QTemporaryDir also removes the tones from the disk.
    static void TearDownTestSuite() { delete fixtures; }

    // A complete, valid argument set; tests change single entries of it. The -31.767 cents take
    // 440 Hz to 432 Hz: 440 * 2^(-31.767/1200) = 432.0.
    QVariantMap exportArgs(qint64 id, const char* input, const QString& output, bool replace = true) const {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("input"), fixtures->filePath(QString::fromLatin1(input))},
                {QStringLiteral("output"), output},
                {QStringLiteral("cents"), -31.767},
                {QStringLiteral("replace"), replace}};
    }
    // Starts an export; the reply lands in the returned slot.
    std::shared_ptr<std::optional<MethodReply>> start(const QVariantMap& args) {
        // The slot is owned by the caller and the callback together, so a reply that comes after
        // the test has returned still has a valid place to land.
        auto slot = std::make_shared<std::optional<MethodReply>>();
        app->invokeMethod(QStringLiteral("exportFile"), args, [slot](const MethodReply& r) { *slot = r; });
        return slot;
    }
    // Gives an empty string while no reply is there and for an error reply, so comparing it with
    // an expected status fails instead of reading a missing value.
    QString statusOf(const std::optional<MethodReply>& r) const {
        return r && r->isSuccess() ? r->value.toMap().value(QStringLiteral("status")).toString() : QString();
    }
    double progressOf(qint64 id) {
        return call(QStringLiteral("exportProgress"), QVariantMap{{QStringLiteral("id"), id}}).value.toDouble();
    }
    // Hidden entries are listed too, since a name that starts with a dot would otherwise be left
    // out and a forgotten working file would go unnoticed.
    QStringList leftovers() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QStringLiteral(".harmora-render"));
    }

    static inline QTemporaryDir* fixtures = nullptr;
};

TEST_F(ExportTest, WritesTheCopyAndAnswersDoneOrExistsForATakenName) {
    const QString out = dir.filePath(QStringLiteral("one (432 Hz).flac"));
    auto done = start(exportArgs(1, "one.flac", out));
    ASSERT_TRUE(waitFor([&] { return done->has_value(); }, 60000));
    EXPECT_EQ(statusOf(*done), QStringLiteral("done"))
        << (*done)->value.toMap().value(QStringLiteral("message")).toString().toStdString();
    EXPECT_GT(QFileInfo(out).size(), 0);
    EXPECT_EQ(progressOf(1), 0.0) << "an ended export is no longer known";

    // a folder's export never replaces: the name is taken, the file stays as it is
    const QByteArray written = [&] {
        // The bytes are kept for the comparison after the second export; a file of equal size but
        // new content would fail it.
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    auto taken = start(exportArgs(2, "one.flac", out, false));
    ASSERT_TRUE(waitFor([&] { return taken->has_value(); }, 60000));
    EXPECT_EQ(statusOf(*taken), QStringLiteral("exists"));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), written);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ExportTest, CancelStopsARunningExportAndLeavesNothing) {
    const QString out = dir.filePath(QStringLiteral("long (432 Hz).flac"));
    auto reply = start(exportArgs(7, "long.flac", out));
    // Progress above zero shows that the export is under way. The reply is watched as well, so an
    // early end or an error stops the wait at once instead of using up the 60 s.
    ASSERT_TRUE(waitFor([&] { return reply->has_value() || progressOf(7) > 0.0; }, 60000));
    ASSERT_FALSE(reply->has_value()) << "ten minutes were exported before the cancel";
    EXPECT_TRUE(call(QStringLiteral("cancelExport"), QVariantMap{{QStringLiteral("id"), 7}}).value.toBool());
    // The answer to cancelExport and the reply of the export itself are separate. The folder is
    // checked after the latter, when the export has ended.
    ASSERT_TRUE(waitFor([&] { return reply->has_value(); }, 20000));
    EXPECT_EQ(statusOf(*reply), QStringLiteral("cancelled"));
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_TRUE(leftovers().isEmpty());
    // The id is forgotten once its export has ended, so the same cancel that gave true before now
    // gives false.
    EXPECT_FALSE(call(QStringLiteral("cancelExport"), QVariantMap{{QStringLiteral("id"), 7}}).value.toBool());
}

TEST_F(ExportTest, MissingOrMistypedArgumentsGiveTheMethodsError) {
    const QString out = dir.filePath(QStringLiteral("x.flac"));
    const QVariantMap good = exportArgs(9, "one.flac", out);
    // One entry of the valid set is broken at a time, so the error can be blamed on that key.
    // Numbers sent as text are refused, not converted, and 2400.5 cents is refused here although
    // setPitch clamps it to 2400.0.
    const struct {
        const char* key;
        QVariant value;  // invalid: the key is left out
    } cases[] = {
        {"id", QVariant()},
        {"id", QStringLiteral("9")},
        {"input", QVariant()},
        {"input", 3},
        {"output", QVariant()},
        {"cents", QVariant()},
        {"cents", QStringLiteral("-31.767")},
        {"cents", std::nan("")},
        {"cents", 2400.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.toString().toStdString());
        QVariantMap args = good;
        if (c.value.isValid()) args[QString::fromLatin1(c.key)] = c.value;
        else args.remove(QString::fromLatin1(c.key));
        const MethodReply r = call(QStringLiteral("exportFile"), args);
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.code, QStringLiteral("INVALID_ARGUMENTS"));
    }
    EXPECT_FALSE(QFileInfo::exists(out));
}

}  // namespace
