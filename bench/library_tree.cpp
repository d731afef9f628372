// A music tree for the library benchmarks: FILES tagged files as albums of 10 tracks under
// "Artist N/Album M/", in MP3, FLAC and Ogg Vorbis, or with --album NAME one new 12-track album
// folder DIR/NAME/ whose titles sort before every other title.
//   build/bin/library_tree DIR FILES [--album NAME]   (with --album, FILES defaults to 12)
// Each format is encoded once by ffmpeg; every file is that seed tagged in memory with TagLib and
// written in one go, so the tree costs file creation rather than encoding.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kTracksPerAlbum = 10;
constexpr int kAlbumsPerArtist = 4;
constexpr int kNewAlbumTracks = 12;

enum class Format { mp3, flac, ogg };

// The first three members are fixed by encodeSeeds before it runs ffmpeg; bytes stays empty until
// the encoded file has been read back. After that the seed is only read.
struct Seed {
    Format format;
    const char* ext;
    QStringList encoder;
    TagLib::ByteVector bytes;
};

// Short, mono and at a low rate: 50,000 copies stay well under a gigabyte.
bool encodeSeeds(const QString& folder, std::array<Seed, 3>& seeds) {
    // seedOfAlbum picks from this array by index, so the order MP3, FLAC, Ogg must stay in step
    // with it.
    seeds = {Seed{Format::mp3, "mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}, {}},
             Seed{Format::flac, "flac", {"-c:a", "flac", "-compression_level", "8"}, {}},
             Seed{Format::ogg, "ogg", {"-c:a", "libvorbis", "-q:a", "0"}, {}}};
    // Each format gets its own tone: 330, 440 and 550 Hz.
    int hz = 330;
    for (Seed& s : seeds) {
        const QString path = folder + QStringLiteral("/seed.") + QLatin1String(s.ext);
        QProcess ffmpeg;
        // ffmpeg applies options to the file that follows them, so the encoder settings must stand
        // after the input and before the output path. Source metadata is dropped, which leaves the
        // tags to be written by tagged.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 QStringLiteral("sine=frequency=%1:sample_rate=22050:duration=2").arg(hz), "-ac", "1",
                                 "-map_metadata", "-1", "-bitexact"} +
                         s.encoder + QStringList{path});
        hz += 110;
        // Allows two minutes per format. The exit status is checked besides the exit code, because
        // the code means nothing after a crash.
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "library_tree: ffmpeg failed for %s: %s\n", s.ext,
                         ffmpeg.readAllStandardError().constData());
            return false;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray data = f.readAll();
        // Copies the data, so the seed no longer depends on the scratch folder.
        s.bytes = TagLib::ByteVector(data.constData(), static_cast<unsigned>(data.size()));
    }
    return true;
}

// main fills this by position in braces, so a change in the order of the members must be made
// there too.
struct Tags {
    QString title, artist, album, albumArtist, genre;
    int track = 0, tracks = 0, year = 0;
};

// toStdString yields UTF-8, and TagLib has to be told so: by default it reads a std::string as
// Latin-1, which would garble letters outside ASCII.
TagLib::String text(const QString& s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }

// The seed with these tags, as the bytes of a whole file.
bool tagged(const Seed& seed, const Tags& t, TagLib::ByteVector& out) {
    // Format-neutral property names; each file class below turns them into its own kind of tag, so
    // one map serves all three formats.
    TagLib::PropertyMap map;
    map.insert("TITLE", TagLib::StringList(text(t.title)));
    map.insert("ARTIST", TagLib::StringList(text(t.artist)));
    map.insert("ALBUM", TagLib::StringList(text(t.album)));
    map.insert("ALBUMARTIST", TagLib::StringList(text(t.albumArtist)));
    map.insert("TRACKNUMBER", TagLib::StringList(text(QStringLiteral("%1/%2").arg(t.track).arg(t.tracks))));
    map.insert("DISCNUMBER", TagLib::StringList(TagLib::String("1/1")));
    map.insert("DATE", TagLib::StringList(TagLib::String::number(t.year)));
    map.insert("GENRE", TagLib::StringList(text(t.genre)));

    // The stream edits its own data, so the shared seed stays untagged for the next file. It is
    // declared outside the switch because the file objects only borrow it and must not outlive it.
    TagLib::ByteVectorStream stream(seed.bytes);
    bool saved = false;
    switch (seed.format) {
    case Format::mp3: {
        // The last argument turns off the reading of audio properties, which are not needed to
        // write tags.
        TagLib::MPEG::File f(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!f.isValid()) return false;
        f.setProperties(map);
        // Writes an ID3v2.4 tag alone: other tag types are stripped and nothing is copied over
        // into an ID3v1 tag.
        saved = f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                       TagLib::File::DoNotDuplicate);
        break;
    }
    case Format::flac: {
        TagLib::FLAC::File f(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!f.isValid()) return false;
        f.setProperties(map);
        saved = f.save();
        break;
    }
    case Format::ogg: {
        TagLib::Ogg::Vorbis::File f(&stream, false);
        if (!f.isValid()) return false;
        f.setProperties(map);
        saved = f.save();
        break;
    }
    }
    // On failure out keeps what it held before, which in main is the previous file, so the return
    // value must be checked before out is used.
    if (saved) out = *stream.data();
    return saved;
}

bool writeFile(const QString& path, const TagLib::ByteVector& bytes) {
    QFile f(path);
    // An existing file of that name is replaced. A short write counts as failure.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(bytes.data(), bytes.size()) == qint64(bytes.size());
}

const char* const kWords[] = {"Amber", "Blue",  "Cold",   "Distant", "Electric", "Falling",  "Golden", "Hollow",
                              "Iron",  "Jade",  "Kind",   "Lonely",  "Midnight", "Northern", "Open",   "Paper",
                              "Quiet", "River", "Silver", "Tender",  "Under",    "Velvet",   "Winter", "Yellow"};
const char* const kNouns[] = {"Road", "Light", "Heart", "Sky",  "Train", "Garden", "Morning", "Fire",
                              "Rain", "Song",  "Shore", "Line", "Dream", "Window", "Echo",    "Field"};
const char* const kGenres[] = {"Rock", "Jazz", "Pop", "Folk", "Electronic", "Classical", "Blues", "Ambient"};

// Titles start with a word that sorts after "AAAA", so a new album's titles come first.
QString titleOf(int index) {
    // The first word changes with each index and the second every 24, so index 25 gives "Blue
    // Light 25". Word pairs repeat after 384 titles; the number at the end keeps the titles
    // distinct.
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(kWords[index % std::size(kWords)]),
             QLatin1String(kNouns[(index / std::size(kWords)) % std::size(kNouns)]))
        .arg(index);
}

// Albums mostly MP3, a good share FLAC, some Ogg Vorbis; one album keeps one format.
const Seed& seedOfAlbum(const std::array<Seed, 3>& seeds, int album) {
    // Of every ten albums five are MP3, three FLAC and two Ogg. Album 17 has remainder 7 and is
    // FLAC.
    const int r = album % 10;
    return seeds[r < 5 ? 0 : r < 8 ? 1 : 2];
}

bool enoughSpace(const QString& dir, qint64 files, const std::array<Seed, 3>& seeds) {
    qint64 largest = 0;
    for (const Seed& s : seeds) largest = std::max<qint64>(largest, s.bytes.size());
    // Tags and file system blocks: a 4 KiB block and a tag page on top of the audio.
    const qint64 need = files * (largest + 8192) + (64LL << 20);
    const QStorageInfo storage(dir);
    if (storage.bytesAvailable() >= need) return true;
    std::fprintf(stderr, "library_tree: %lld MB free in %s, %lld MB needed\n",
                 static_cast<long long>(storage.bytesAvailable() >> 20), dir.toLocal8Bit().constData(),
                 static_cast<long long>(need >> 20));
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: library_tree DIR FILES [--album NAME]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString dir, newAlbum;
    // -1 stands for "not given", which keeps it apart from a valid 0.
    int files = -1;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // May stand anywhere among the arguments and takes the next one as its value. The others
        // go by position: first DIR, then FILES, and a further one is an error.
        if (args[i] == QLatin1String("--album")) {
            if (i + 1 >= args.size()) return usage();
            newAlbum = args[++i];
        } else if (dir.isEmpty()) {
            dir = args[i];
        } else if (files < 0) {
            bool ok = false;
            files = args[i].toInt(&ok);
            if (!ok || files < 0) return usage();
        } else {
            return usage();
        }
    }
    if (dir.isEmpty() || (files < 0 && newAlbum.isEmpty())) return usage();
    if (!newAlbum.isEmpty() && files < 0) files = kNewAlbumTracks;
    // Comes before the space check, which asks about the file system that holds this folder.
    if (!QDir().mkpath(dir)) return std::fprintf(stderr, "library_tree: cannot make %s\n", qPrintable(dir)), 1;
    dir = QDir(dir).absolutePath();

    QTemporaryDir scratch;
    std::array<Seed, 3> seeds;
    if (!scratch.isValid() || !encodeSeeds(scratch.path(), seeds)) return 1;
    if (!enoughSpace(dir, files, seeds)) return 1;

    QElapsedTimer clock;
    // Started after the seeds are encoded, so the rate reported at the end covers tagging and
    // writing only.
    clock.start();
    qint64 bytes = 0;
    TagLib::ByteVector out;
    QString folder;
    for (int i = 0; i < files; ++i) {
        Tags t;
        const Seed* seed = nullptr;
        if (!newAlbum.isEmpty()) {
            folder = dir + QLatin1Char('/') + newAlbum;
            // The padded number makes text order follow track order: 02 sorts before 10.
            t = {QStringLiteral("AAAA %1 %2").arg(newAlbum).arg(i + 1, 2, 10, QLatin1Char('0')),
                 QStringLiteral("New Artist"),
                 newAlbum,
                 QStringLiteral("New Artist"),
                 QStringLiteral("Pop"),
                 i + 1,
                 kNewAlbumTracks,
                 2024};
            // The formats take turns within the new album, track 1 MP3, track 2 FLAC, track 3 Ogg,
            // unlike the one format per album of the tree.
            seed = &seeds[i % seeds.size()];
        } else {
            // File 57 falls in album 5 of artist 1 as track 8, with genre Classical and year 1965,
            // and becomes "Artist 1/Album 5/08 Jade Heart 57.flac". Years run from 1960 to 2023,
            // so the new album's 2024 is later than all of them.
            const int album = i / kTracksPerAlbum;
            const QString artist = QStringLiteral("Artist %1").arg(album / kAlbumsPerArtist);
            const QString albumName = QStringLiteral("Album %1").arg(album);
            folder = dir + QLatin1Char('/') + artist + QLatin1Char('/') + albumName;
            t = {titleOf(i),
                 artist,
                 albumName,
                 artist,
                 QLatin1String(kGenres[album % std::size(kGenres)]),
                 i % kTracksPerAlbum + 1,
                 kTracksPerAlbum,
                 1960 + album % 64};
            seed = &seedOfAlbum(seeds, album);
        }
        // Tracks of an album come one after another starting with 1, so its folder is made once,
        // before its first file.
        if (t.track == 1 && !QDir().mkpath(folder))
            return std::fprintf(stderr, "library_tree: cannot make %s\n", qPrintable(folder)), 1;
        const QString path =
            folder +
            QStringLiteral("/%1 %2.%3").arg(t.track, 2, 10, QLatin1Char('0')).arg(t.title, QLatin1String(seed->ext));
        // The order matters: writeFile runs only if tagged has put this file's bytes into out.
        if (!tagged(*seed, t, out) || !writeFile(path, out))
            return std::fprintf(stderr, "library_tree: cannot write %s\n", qPrintable(path)), 1;
        bytes += out.size();
        if (newAlbum.isEmpty() && (i + 1) % 10000 == 0)
            std::printf("%d files, %.1f s\n", i + 1, clock.nsecsElapsed() / 1e9);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("wrote %d files (%.1f MB) in %s in %.2f s: %.0f files/s\n", files, bytes / 1048576.0,
                qPrintable(newAlbum.isEmpty() ? dir : folder), seconds, seconds > 0 ? files / seconds : 0.0);
    return 0;
}
