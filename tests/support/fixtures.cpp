/*
 * Produces the audio files and raw bytes that tests work on. makeTone builds an ffmpeg command
 * around a generated sine, takes the encoder arguments for the path's extension from the
 * audioExtensions table and hands the command to runFfmpeg. Failures of ffmpeg and of writing are
 * recorded as non-fatal test failures, so the calling test carries on unless it checks the result
 * itself.
 */
#include "support/fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace harmora::test {

bool runFfmpeg(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                  QStringLiteral("error"), QStringLiteral("-y")} +
                                          args);
    // waitForFinished is also false when ffmpeg cannot be started or runs past 120 seconds. The
    // exit status comes before the exit code, which means nothing after a crash.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << args.join(QLatin1Char(' ')).toStdString() << "\n"
                      << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

const QList<ExtensionCase>& audioExtensions() {
    static const QList<ExtensionCase> cases = {
        {"ogg", {"-c:a", "libvorbis"}},
        {"oga", {"-c:a", "flac", "-f", "ogg"}},
        {"ogx", {"-c:a", "libopus", "-f", "ogg"}},
        {"aac", {"-c:a", "aac", "-f", "adts"}},
        {"m4a", {"-c:a", "aac"}},
        {"mp3", {"-c:a", "libmp3lame"}},
        {"wma", {"-c:a", "wmav2"}},
        {"wav", {"-c:a", "pcm_s16le"}},
        {"aiff", {"-c:a", "pcm_s16be"}},
        {"flac", {"-c:a", "flac"}},
        {"opus", {"-c:a", "libopus"}},
    };
    return cases;
}

bool makeTone(const QString& path, double hz, double seconds, int rate, int channels) {
    QStringList args{QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(hz).arg(rate).arg(seconds),
                     QStringLiteral("-ac"),
                     QString::number(channels)};
    const QString ext = QFileInfo(path).suffix();
    // The match is exact and case-sensitive; an extension not in the table adds no arguments and
    // leaves the codec to ffmpeg.
    for (const ExtensionCase& c : audioExtensions())
        if (ext == QLatin1String(c.ext)) args += c.encoderArgs;
    // Opus does not take 44100 Hz, the default rate, so the output is resampled to 48000 whatever
    // `rate` says.
    if (ext == QLatin1String("opus") || ext == QLatin1String("ogx"))
        args += {QStringLiteral("-ar"), QStringLiteral("48000")};
    // The output path goes last because ffmpeg applies options to the file that follows them.
    args += path;
    return runFfmpeg(args);
}

}  // namespace harmora::test
