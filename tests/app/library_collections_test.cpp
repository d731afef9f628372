// Real collections through the real tag reader: compilations, discs and track numbers, padded
// titles, songs without an artist, and a library stored by the first schema.
#include "library_provider_fixture.h"
#include "platform/file_names.h"
#include "platform/folder_bookmarks.h"
#include "platform/sqlite.h"
#include "support/fixtures.h"

#include <sys/stat.h>

#include <cstdio>

namespace harmora::app::library_test {
namespace {

struct Tagged {
    const char* file;  // under Music/; the extension picks the format
    QStringList tags;  // ffmpeg -metadata values
};

class LibraryCollectionsTest : public LibraryProviderTest {
protected:
    void encode(const QList<Tagged>& files) {
        for (const Tagged& f : files) {
            const QString path = music + QLatin1Char('/') + QLatin1String(f.file);
            QDir().mkpath(QFileInfo(path).path());
            QStringList args{"-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3"};
            for (const QString& t : f.tags) args << QStringLiteral("-metadata") << t;
            if (path.endsWith(QLatin1String(".mp3"))) args << QStringList{"-c:a", "libmp3lame", "-id3v2_version", "3"};
            ASSERT_TRUE(test::runFfmpeg(args << path)) << f.file;
        }
    }
    // Each album as "name / artist" with its songs in album order.
    QMap<QString, QStringList> albums() {
        QMap<QString, QStringList> out;
        lib->editLists([&](LibraryLists& lists) {
            for (const AlbumPtr& a : lists.albums) {
                lists.selectedAlbum = a;
                const PlaylistPtr playlist = lists.songsFromSelectedAlbum();
                QStringList inOrder;
                for (const SongPtr& s : *playlist->songList) inOrder << s->trackName;
                out.insert(a->albumName + QStringLiteral(" / ") + a->artistNames, inOrder);
            }
        });
        return out;
    }
    QStringList artists() const {
        QStringList out;
        for (const ArtistPtr& a : lib->lists().artistList) out << a->name;
        out.sort();
        return out;
    }
};

TEST_F(LibraryCollectionsTest, AlbumsGroupByAlbumArtistAndPlayByDiscAndTrack) {
    encode({
        // a compilation with its album artist: one album, its track artists all in "Artists"
        {"Hits/02.mp3", {"title=Zulu first", "artist=Ann", "album=Hits", "album_artist=Various Artists", "track=1/2"}},
        {"Hits/01.flac",
         {"title=Alpha second", "artist=Bob", "album=Hits", "album_artist=Various Artists", "track=2/2"}},
        // only the compilation flag
        {"Flag/a.mp3", {"title=One", "artist=Cid", "album=Flagged", "compilation=1", "track=1"}},
        {"Flag/b.flac", {"title=Two", "artist=Dee", "album=Flagged", "compilation=1", "track=2"}},
        // two discs, numbers in the "n/total" form
        {"Double/x.flac", {"title=Disc two opener", "artist=Eve", "album=Double", "disc=2/2", "track=1/2"}},
        {"Double/y.mp3", {"title=Disc one closer", "artist=Eve", "album=Double", "disc=1/2", "track=2/2"}},
        {"Double/z.flac", {"title=Disc one opener", "artist=Eve", "album=Double", "disc=1/2", "track=1/2"}},
        // blanks around the album title
        {"Spaced/s.flac", {"title=Padded", "artist=Fay", "album=  Spaced  ", "track=1"}},
        // no artist at all
        {"Nameless/n.flac", {"title=Anonymous", "album=Nameless"}},
    });
    start();
    addMusicFolder();
    build();

    const QMap<QString, QStringList> expected{
        {"Hits / Various Artists", {"Zulu first", "Alpha second"}},
        {"Flagged / Various Artists", {"One", "Two"}},
        {"Double / Eve", {"Disc one opener", "Disc one closer", "Disc two opener"}},
        {"Spaced / Fay", {"Padded"}},
        {"Nameless / <unknown>", {"Anonymous"}},
    };
    EXPECT_EQ(albums(), expected);
    EXPECT_EQ(artists(), (QStringList{"Ann", "Bob", "Cid", "Dee", "Eve", "Fay"}));
    const SongPtr closer = song(music + QStringLiteral("/Double/y.mp3"));
    ASSERT_TRUE(closer);
    EXPECT_EQ(closer->discNumber, 1);
    EXPECT_EQ(closer->trackNumber, 2);

    // the same after a restart: from the database, then from the cache
    lib.reset();
    start();
    EXPECT_EQ(albums(), expected);
    build(true);
    EXPECT_EQ(albums(), expected);
}

// A picture file beside songs without their own picture is the album's artwork; an embedded
// picture still wins, and other image names are not covers.
TEST_F(LibraryCollectionsTest, APictureBesideTheSongsIsTheAlbumCover) {
    encode({{"Covered/a.flac", {"title=One", "artist=Gil", "album=Covered"}},
            {"Covered/b.flac", {"title=Two", "artist=Gil", "album=Covered"}},
            {"Other/c.flac", {"title=Three", "artist=Hal", "album=Other"}}});
    const QByteArray cover = "\xff\xd8 a jpeg cover";
    test::writeFileBytes(music + QStringLiteral("/Covered/Cover.JPG"), cover);
    test::writeFileBytes(music + QStringLiteral("/Covered/folder.png"), "second choice");
    test::writeFileBytes(music + QStringLiteral("/Other/scan.jpg"), "not a cover name");
    start();
    auto artwork = std::make_shared<RecordingArtwork>();
    lib->setArtwork(artwork);
    addMusicFolder();
    build();
    QSet<QString> albumsWithArt;
    for (const auto& r : artwork->registered) {
        EXPECT_EQ(r.album, QStringLiteral("Covered"));
        EXPECT_EQ(r.artist, QStringLiteral("Gil"));
        EXPECT_EQ(r.bytes, cover);
        albumsWithArt.insert(r.album);
    }
    EXPECT_EQ(albumsWithArt, QSet<QString>{QStringLiteral("Covered")});
}

// A folder and a file named in Latin-1, not UTF-8: a song all the same, titled from its name
// with a replacement character, with its folder's cover, kept byte for byte through the database
// and the cache.
TEST_F(LibraryCollectionsTest, ANameThatIsNotUtf8IsASongWithItsFolderCover) {
    encode({{"tmp.flac", {"artist=Ivy", "album=Caf"}}});
    const QByteArray folder = QFile::encodeName(music) + "/Caf\xe9";
    const QByteArray file = folder + "/caf\xe9.flac";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(std::rename(QFile::encodeName(music + QStringLiteral("/tmp.flac")).constData(), file.constData()), 0);
    const QByteArray cover = "\xff\xd8 a cover in a Latin-1 folder";
    std::FILE* out = std::fopen((folder + "/cover.jpg").constData(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(cover.constData(), 1, size_t(cover.size()), out);
    std::fclose(out);

    start();
    auto artwork = std::make_shared<RecordingArtwork>();
    lib->setArtwork(artwork);
    addMusicFolder();
    build();
    const QString path = platform::pathFromBytes(file);
    EXPECT_EQ(platform::pathToBytes(path), file);
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(lib->songCount(), 1);
        const SongPtr s = song(path);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->trackName, u"caf\uFFFD"_qs);
        EXPECT_EQ(s->albumName, QStringLiteral("Caf"));
    };
    check("after the build");
    ASSERT_EQ(artwork->registered.size(), 1);
    EXPECT_EQ(artwork->registered.front().bytes, cover);

    lib.reset();
    start();
    check("from the database");
    build(true);
    check("from the cache");
}

// A library stored by the first schema, with its cache, opens with every song, upgrades its
// database and reads the files once more, so that the new tags arrive; playlists are untouched.
// With or without its cache file: without one, the entries come from the old rows.
TEST_F(LibraryCollectionsTest, ALibraryOfTheFirstSchemaUpgradesItselfOnce) {
    for (const bool withCache : {true, false}) {
        SCOPED_TRACE(withCache ? "with its cache" : "without a cache file");
        lib.reset();
        encode({{"Hits/a.mp3", {"title=Zulu first", "artist=Ann", "album=Hits", "album_artist=VA", "track=1"}},
                {"Hits/b.mp3", {"title=Alpha second", "artist=Bob", "album=Hits", "album_artist=VA", "track=2"}}});
        const QString dbPath = xdg->path() + QStringLiteral("/library.db");
        const QString cachePath = xdg->path() + QStringLiteral("/metadata_cache.json");
        db.reset();
        QFile::remove(dbPath);
        {
            sqlite::Database v1(dbPath);
            v1.execute(QStringLiteral(
                "CREATE TABLE tracks(path TEXT PRIMARY KEY, trackName TEXT NOT NULL, artistNames TEXT, albumName TEXT, "
                "albumId INTEGER, trackNumber INTEGER, trackDuration INTEGER, genre TEXT, imageUrl TEXT, "
                "smallImageUrl TEXT, platform TEXT, mtimeMs INTEGER, size INTEGER)"));
            v1.execute(QStringLiteral("PRAGMA user_version = 1"));
            QByteArray cache = "{";
            for (const auto& [file, title, artist] :
                 {std::tuple{"a.mp3", "Zulu first", "Ann"}, std::tuple{"b.mp3", "Alpha second", "Bob"}}) {
                const QString path = music + QStringLiteral("/Hits/") + QLatin1String(file);
                const QFileInfo info(path);
                const qint64 mtime = info.lastModified().toMSecsSinceEpoch();
                v1.execute(
                    QStringLiteral("INSERT INTO tracks VALUES(?,?,?,?,NULL,NULL,300,NULL,"
                                   "'https://img.example/a.jpg',NULL,'linux',?,?)"),
                    {path, QLatin1String(title), QLatin1String(artist), QStringLiteral("Hits"), mtime, info.size()});
                if (cache.size() > 1) cache += ',';
                cache += QStringLiteral(R"("%1":{"path":"%1","mtimeMs":%2,"trackName":"%3","artistNames":"%4",)"
                                        R"("albumName":"Hits","trackDuration":300,"genre":null})")
                             .arg(path)
                             .arg(mtime)
                             .arg(QLatin1String(title), QLatin1String(artist))
                             .toUtf8();
            }
            QFile::remove(cachePath);
            if (withCache) test::writeFileBytes(cachePath, cache + '}');
        }
        Preferences::setFolderPaths({music});
        Preferences::setBookmarks({createFolderBookmark(music)});
        const QString playlists = xdg->path() + QStringLiteral("/playlists.json");
        const QByteArray stored = R"([{"name":"My Favorites","songList":[],"type":"favorites"}])";
        test::writeFileBytes(playlists, stored);

        db = std::make_unique<LibraryDatabase>(dbPath);
        lines.clear();
        start();
        // every song is there at once, as the old version stored it
        EXPECT_EQ(titles(), (QStringList{"Alpha second", "Zulu first"}));
        waitIdle();
        // the upgrade's build read the files again: the album is the album artist's, in track order
        EXPECT_EQ(albums(), (QMap<QString, QStringList>{{"Hits / VA", {"Zulu first", "Alpha second"}}}));
        const SongPtr a = song(music + QStringLiteral("/Hits/a.mp3"));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->imageUrl, QStringLiteral("https://img.example/a.jpg")) << "stored artwork is kept";
        EXPECT_EQ(rows(), 2);
        EXPECT_EQ(test::readFileBytes(playlists), stored);
        sqlite::Database check(dbPath);
        EXPECT_EQ(check.query(QStringLiteral("PRAGMA user_version")).value(0).toMap().value("user_version").toInt(), 3);
        EXPECT_EQ(check.query(QStringLiteral("SELECT albumArtist FROM tracks WHERE path = ?"), {a->path})
                      .value(0)
                      .toMap()
                      .value("albumArtist")
                      .toString(),
                  QStringLiteral("VA"));

        // once: the next start (a new run, with its own database object) and build read nothing
        lib.reset();
        db = std::make_unique<LibraryDatabase>(dbPath);
        reader->clearReads();
        start();
        waitIdle();
        build(true);
        EXPECT_TRUE(reader->reads().isEmpty()) << reader->reads().join(u' ').toStdString();
    }
}

}  // namespace
}  // namespace harmora::app::library_test
