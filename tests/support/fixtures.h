#pragma once
// Test fixtures made at test time: audio files written by the ffmpeg command line.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace harmora::test {

// Runs ffmpeg with `args` (no shell); fails the current test when it does not succeed.
bool runFfmpeg(const QStringList& args);

// A sine of `hz` for `seconds` at `rate`/`channels`, encoded by the file extension of `path`.
bool makeTone(const QString& path, double hz, double seconds, int rate = 44100, int channels = 2);

// A file's bytes (empty when it cannot be read), and writing them (fails the test when it cannot).
QByteArray bytesOf(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

// The eleven extensions the library plays, with the encoder arguments each needs.
struct ExtensionCase {
    const char* ext;
    QStringList encoderArgs;
};
const QList<ExtensionCase>& audioExtensions();

}  // namespace harmora::test
