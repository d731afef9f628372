/*
 * Checks where the app keeps its files and how it replaces them, using real files in temporary
 * folders. A single replacement goes through a side file named like the target plus ".tmp", and
 * the failure test blocks exactly that name. SerialFileWriter queues such writes and gives a
 * future for each, and a newer text for a file may take the place of one still waiting. A damaged
 * file is renamed, not deleted, so its bytes can still be read.
 */
#include "app_test_support.h"
#include "platform/app_directories.h"
#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <mutex>

using namespace harmora;
using harmora::test::readFileBytes;
using harmora::test::writeFileBytes;

TEST(AppDirectoriesTest, FollowTheXdgFoldersAndCreateTheSupportFolder) {
    test::ensureCoreApplication();
    // Has to exist before the first path is asked for, since the expected folders lie inside it.
    test::TempXdgHome home;
    const QString support = supportDirectory();
    EXPECT_EQ(support, home.path() + QStringLiteral("/data/Harmora"));
    EXPECT_TRUE(QFileInfo(support).isDir());
    EXPECT_EQ(preferencesPath(), home.path() + QStringLiteral("/config/Harmora/preferences.json"));
}

TEST(AtomicFileTest, ReplacesTheFileAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    writeFileBytes(path, "old");
    replaceFileAtomically(path, "new text");
    EXPECT_EQ(readFileBytes(path), QByteArray("new text"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
}

TEST(AtomicFileTest, FailedWriteKeepsTheOldFileAndReportsOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    writeFileBytes(path, "old");
    // A folder where the temporary file belongs makes the write fail before the target is touched.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".tmp")));

    std::mutex m;
    QStringList errors;
    {
        // The callback may run on the writer's thread, hence the lock. The block ends the writer's
        // life before the errors are read without it.
        SerialFileWriter writer([&](const QString& failedPath, const QString& reason) {
            std::lock_guard lock(m);
            errors.append(failedPath + QStringLiteral(": ") + reason);
        });
        QFuture<void> done = writer.write(path, "new");
        done.waitForFinished();
        EXPECT_TRUE(done.isFinished());
    }
    EXPECT_EQ(readFileBytes(path), QByteArray("old"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(path + QStringLiteral(": cannot open "))) << errors[0].toStdString();
}

TEST(AtomicFileTest, QueuedWritesEndWithTheNewestTextOfEachFile) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.json"));
    const QString b = dir.filePath(QStringLiteral("b.json"));
    SerialFileWriter writer(nullptr);
    QList<QFuture<void>> futures;
    // Writes to the two files alternate, so a request replaced by mistake with the other file's
    // text would show: a.json must end as "199" and b.json as "b199".
    for (int n = 0; n < 200; ++n) {
        futures.append(writer.write(a, QByteArray::number(n)));
        futures.append(writer.write(b, "b" + QByteArray::number(n)));
    }
    writer.flush();
    // Every request ends, including those a newer one replaced before they were written.
    for (const QFuture<void>& f : futures) EXPECT_TRUE(f.isFinished());
    EXPECT_EQ(readFileBytes(a), QByteArray("199"));
    EXPECT_EQ(readFileBytes(b), QByteArray("b199"));
}

TEST(AtomicFileTest, KeepDamagedFileMovesItAsideWithItsBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.json"));
    writeFileBytes(path, "{broken");
    const QString kept = keepDamagedFile(path);
    ASSERT_FALSE(kept.isEmpty());
    // Only the start of the name is fixed; the rest is left open.
    EXPECT_TRUE(kept.startsWith(path + QStringLiteral(".damaged-")));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(readFileBytes(kept), QByteArray("{broken"));
}
