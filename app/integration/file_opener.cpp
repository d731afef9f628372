/*
 * Queues requests to open files and folders and works them off one at a time. open() and
 * setScreensReady() start drain(), which waits for the library screen and the loaded library, then
 * passes each request to openNow(). That sorts the targets into folders, songs and refusals,
 * reports what it will not open, asks for the folder flow by signal and plays the songs. The
 * draining flag allows a single loop, so requests keep their order.
 */
#include "integration/file_opener.h"

#include "platform/audio_tag_reader.h"
#include "platform/console.h"
#include "platform/file_names.h"
#include "providers/library_folders_qml.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "services/guard.h"
#include "services/music_folders.h"
#include "services/my_show_dialog.h"
#include "settings/routes.h"
#include "app_entry.h"

#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace harmora::app {
namespace {

// A song record of a file outside the library, from its tags; none when it is not audio that
// can be read.
QCoro::Task<SongPtr> outsideSong(QString path) {
    // The tags are read on the thread pool to keep the UI thread free. The lambda holds its own
    // copies of the reader and the path, and turns an exception into an empty result, so a broken
    // file ends as a refusal and not as a failed request.
    std::shared_ptr<AudioTagReader> reader = audioTagReader(hostContext().registry);
    QFuture<std::optional<AudioTags>> reading = QtConcurrent::run([reader, path]() -> std::optional<AudioTags> {
        try {
            return reader->read(path);
        } catch (...) {
            return std::nullopt;
        }
    });
    const std::optional<AudioTags> tags = co_await std::move(reading);
    if (!tags) co_return SongPtr();
    auto song = std::make_shared<Song>();
    song->trackName = songTitle(tags->title, path);
    song->artistNames = joinArtists(tags->trackArtists);
    song->albumName = tags->album;
    song->albumArtist = tags->albumArtist;
    song->compilation = tags->compilation.value_or(false);
    song->discNumber = tags->discNumber;
    song->trackNumber = tags->trackNumber;
    song->year = tags->year;
    song->genre = tags->genre;
    song->trackDuration = tags->durationMs;
    song->path = path;
    song->platform = QString::fromLatin1(kPlatformName);
    co_return song;
}

}  // namespace

FileOpener* FileOpener::i() {
    static FileOpener* instance = new FileOpener;
    return instance;
}

FileOpener* FileOpener::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(i(), QQmlEngine::CppOwnership);
    return i();
}

void FileOpener::open(const QStringList& addresses) {
    if (addresses.isEmpty()) return;
    // Each call stays one entry, so files opened together end up in one queue. A running drain
    // finds the new entry by itself.
    pending_ << addresses;
    if (!draining_) launch(drain());
}

void FileOpener::openUrls(const QList<QUrl>& urls) {
    QStringList addresses;
    // The encoded form is pure ASCII, with é written as %C3%A9, so the Latin-1 conversion loses
    // nothing.
    for (const QUrl& url : urls) addresses << QString::fromLatin1(url.toEncoded());
    open(addresses);
}

void FileOpener::addFolders(const QStringList& paths) {
    launch(addFoldersAndRebuild(*LibraryProvider::i(), paths));
}

void FileOpener::setScreensReady() {
    screensReady_ = true;
    if (!pending_.isEmpty() && !draining_) launch(drain());
}

QCoro::Task<> FileOpener::drain() {
    // Set before the first suspension, so an open() that arrives during a wait only appends.
    draining_ = true;
    // Whether a song is the library's is known once the library has loaded; the library is made
    // by the start-up sequence, not here.
    while (screensReady_ && !pending_.isEmpty()) {
        // The first-run screens have no playing bar to stop a song with, and their own way of
        // choosing a folder: what was opened waits for the library screen.
        Routes* routes = Routes::router();
        if (routes->location() != QLatin1String("/")) {
            co_await qCoro(routes, &Routes::locationChanged);
            // The new location may be yet another first-run screen, so all conditions are tested
            // again from the top.
            continue;
        }
        LibraryProvider* library = LibraryProvider::i();
        if (!library->libraryReady()) {
            co_await qCoro(library, &LibraryProvider::contentChanged);
            continue;
        }
        // Taken out before it is opened, so a request that throws is not tried again.
        const QStringList addresses = pending_.takeFirst();
        try {
            auto opening = openNow(openTargetsOf(addresses));
            co_await std::move(opening);
        } catch (...) {
            // If the flag stayed set, no later open() could start a drain.
            draining_ = false;
            throw;
        }
    }
    draining_ = false;
}

// The targets are taken by value because the coroutine can suspend while tags are read, when the
// caller's temporary list is already gone.
QCoro::Task<> FileOpener::openNow(QList<OpenTarget> targets) {
    QList<OpenTarget> refused;
    QStringList folders, known;
    SongList songs;
    bool allInLibrary = true;
    for (OpenTarget& target : targets) {
        if (target.kind == OpenTarget::Kind::folder) {
            const QStringList& present = LibraryProvider::i()->folderPaths();
            // A folder counts as known when it is a library folder or lies inside one: with /music
            // in the library, /music/jazz is reported and not added.
            const bool inLibrary = std::any_of(present.begin(), present.end(), [&](const QString& folder) {
                return target.path == folder || isInsideFolder(target.path, folder);
            });
            QStringList& list = inLibrary ? known : folders;
            if (!list.contains(target.path)) list << target.path;
            continue;
        }
        if (target.kind != OpenTarget::Kind::song) {
            refused << target;
            continue;
        }
        SongPtr song = LibraryProvider::i()->lists().songWithPath(target.path);
        if (!song) {
            allInLibrary = false;
            auto reading = outsideSong(target.path);
            song = co_await std::move(reading);
        }
        if (song) {
            songs.push_back(song);
        } else {
            // The path looked like a song but its tags could not be read, so it changes kind and
            // is named in the message with the other refusals.
            target.kind = OpenTarget::Kind::unsupported;
            refused << target;
        }
    }

    QStringList messages;
    if (!refused.isEmpty()) messages << openProblemText(refused);
    if (!known.isEmpty())
        messages << QStringLiteral("Already in your library: %1.").arg(platform::displayPath(known.join(QStringLiteral(", "))));
    if (!messages.isEmpty()) {
        consolePrint(QStringLiteral("Open: ") + messages.join(QLatin1Char(' ')));
        // Launched and not awaited, so the songs start without waiting for the dialog.
        launch(myShowDialog(messages.join(QLatin1Char('\n'))));
    }
    if (!folders.isEmpty()) emit addFoldersRequested(folders);
    if (songs.empty()) co_return;

    PlayerProviderLinux* player = PlayerProvider::i();
    // A single library song plays within the library's playlist. Two library songs, or one from
    // outside, get a queue of their own.
    if (songs.size() == 1 && allInLibrary) {
        // As a click in the song list; a song the genre filter hides plays as a search result does.
        const PlaylistPtr& library = LibraryProvider::libraryPlaylist();
        const SongList& shown = *library->songList;
        // The search compares pointers, not paths.
        const auto at = std::find(shown.begin(), shown.end(), songs.front());
        if (at == shown.end()) {
            player->playFromSearch(songs.front());
        } else {
            auto playing = player->playFromPlaylist(int(at - shown.begin()), library);
            co_await std::move(playing);
        }
        co_return;
    }
    auto queue = std::make_shared<Playlist>();
    queue->name = PlayerProviderLinux::kOpenedFilesQueue;
    queue->type = PlaylistType::playlist;
    *queue->songList = std::move(songs);
    auto playing = player->playFromPlaylist(0, queue);
    co_await std::move(playing);
}

}  // namespace harmora::app
