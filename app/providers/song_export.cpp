/*
 * Queues songs as jobs and has the host write a retuned copy of each, one after another. The
 * export calls gather songs and ask for a target, enqueue() starts run() when it is idle, and
 * run() takes jobs until the queue is empty, then finishSession() reports and resets. total_,
 * finished_ and currentFraction_ feed progress() and status(); currentId_ is non-zero only around
 * a host call, which is what pollProgress() and cancel() rely on. The state is shared without
 * locks, so it must stay on one thread.
 */
#include "providers/song_export.h"

#include "platform/file_names.h"
#include "preferences/preferences.h"
#include "providers/folder_dialog_picker.h"
#include "providers/library_lists.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "providers/playlist_provider.h"
#include "providers/song_actions.h"
#include "services/guard.h"
#include "services/my_show_dialog.h"
#include "services/player_channel.h"
#include "tuning/tuning.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace harmora::app {
namespace {

// The containers the host's writer makes (see host/audio/audio_writer.cpp).
const QStringList kWritable = {QStringLiteral("wav"),  QStringLiteral("flac"), QStringLiteral("ogg"),
                               QStringLiteral("opus"), QStringLiteral("mp3"),  QStringLiteral("m4a")};

QString titleOf(const Song& song) {
    return song.trackName.isEmpty() ? QFileInfo(song.path).completeBaseName() : song.trackName;
}

int frequencyAt(int index) {
    return index >= 0 && index < int(kFrequencies.size()) ? kFrequencies[size_t(index)]
                                                          : kFrequencies[size_t(kDefaultFrequencyIndex)];
}

// Next to the song when that folder takes new files, else the Music folder.
QString suggestedFolder(const QString& path) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    return folder.isDir() && folder.isWritable() ? folder.absoluteFilePath() : FolderDialogPicker::startFolder();
}

}  // namespace

SongExport* SongExport::i() {
    static SongExport* instance = new SongExport;
    return instance;
}

SongExport* SongExport::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(i(), QJSEngine::CppOwnership);
    return i();
}

SongExport::SongExport() {
    // The host is asked while an export runs; its answer is the bar's next step.
    poll_.setInterval(200);
    connect(&poll_, &QTimer::timeout, this, &SongExport::pollProgress);
    connect(PlayerProvider::i(), &PlayerProvider::changed, this, &SongExport::frequencyChanged);
}

void SongExport::setPickers(std::shared_ptr<SaveFilePicker> file, std::shared_ptr<FolderPicker> folder) {
    filePicker_ = std::move(file);
    folderPicker_ = std::move(folder);
}

bool SongExport::writable(const QString& extension) { return kWritable.contains(extension.toLower()); }

QString SongExport::exportName(const QString& path, int frequency, int copy) {
    const QFileInfo info(path);
    // The suffix keeps its case and only the last one counts: at 432 Hz "a.b.MP3" gives "a.b (432
    // Hz).MP3", while "a.b.wma" gives "a.b (432 Hz).flac".
    const QString extension = writable(info.suffix()) ? info.suffix() : QStringLiteral("flac");
    QString name = info.completeBaseName() + QStringLiteral(" (%1 Hz)").arg(frequency);
    if (copy > 1) name += QStringLiteral(" (%1)").arg(copy);
    return name + QLatin1Char('.') + extension;
}

QString SongExport::frequencyText() const {
    return QStringLiteral("%1 Hz").arg(frequencyAt(PlayerProvider::i()->frequencyIndexValue));
}

double SongExport::progress() const {
    // The running job counts by its fraction: 1 finished of 4 with the next half done is (1 + 0.5)
    // / 4 = 0.375. A total of 0 means idle and avoids the division.
    return total_ > 0 ? std::clamp((finished_ + currentFraction_) / total_, 0.0, 1.0) : 0.0;
}

QString SongExport::status() const {
    if (!running_) return {};
    if (total_ <= 1) return QStringLiteral("Exporting “%1” at %2 Hz").arg(currentTitle_).arg(lastFrequency_);
    // After the last job finished_ equals total_ until finishSession() resets them; the cap keeps
    // that moment at "4 of 4", not "5 of 4".
    return QStringLiteral("Exporting %1 of %2 at %3 Hz")
        .arg(std::min(finished_ + 1, total_))
        .arg(total_)
        .arg(lastFrequency_);
}

void SongExport::exportSong(const QString& path) {
    if (!path.isEmpty()) launch(askForFile(path));
}

void SongExport::exportAlbum(int row) {
    const LibraryLists& lists = LibraryProvider::i()->lists();
    if (row < 0 || row >= int(lists.filteredAlbums.size())) return;
    const AlbumPtr& album = lists.filteredAlbums[size_t(row)];
    SongList songs;
    for (const SongPtr& song : lists.allSongList)
        if (LibraryLists::isOnAlbum(*song, *album)) songs.push_back(song);
    std::stable_sort(songs.begin(), songs.end(), &LibraryLists::albumOrder);
    launch(askForFolder(std::move(songs)));
}

void SongExport::exportArtist(int row) {
    const LibraryLists& lists = LibraryProvider::i()->lists();
    if (row < 0 || row >= int(lists.filteredArtistList.size())) return;
    const QString& name = lists.filteredArtistList[size_t(row)]->name;
    // the artist's songs as the artist's own view lists them
    SongList songs;
    for (const SongPtr& song : lists.allSongList)
        if (song->artistNames && song->artistNames->contains(name)) songs.push_back(song);
    launch(askForFolder(std::move(songs)));
}

void SongExport::exportPlaylist(int row) {
    const std::vector<PlaylistPtr>& all = PlaylistProvider::i().playlists();
    if (row < 0 || row >= int(all.size())) return;
    // The list is copied into the coroutine, so editing the playlist while the folder dialog is
    // open doesn't change what gets exported.
    launch(askForFolder(*all[size_t(row)]->songList));
}

QCoro::Task<> SongExport::askForFile(QString path) {
    SongPtr song = SongActions::songByPath(path);
    if (!song) {
        // A path known to neither the library nor the player can still be exported, through a bare
        // Song that holds just the path; titleOf() then falls back to the file name.
        song = std::make_shared<Song>();
        song->path = path;
    }
    if (!filePicker_) co_return;
    // Read before the dialog opens and carried in the job, so the export uses the frequency that
    // the dialog's title and suggested name show, even if the player's choice changes meanwhile.
    const int index = PlayerProvider::i()->frequencyIndexValue;
    const int frequency = frequencyAt(index);
    const QString suggested = QDir(suggestedFolder(path)).filePath(exportName(path, frequency));
    const std::optional<QString> chosen = co_await filePicker_->pickSaveFile(
        QStringLiteral("Export “%1” at %2 Hz").arg(titleOf(*song)).arg(frequency), suggested);
    if (!chosen) co_return;
    if (!writable(QFileInfo(*chosen).suffix())) {
        DialogHost::instance()->show(
            QStringLiteral("Can't export to “%1”: name a file ending in .wav, .flac, .ogg, .opus, .mp3 or .m4a.")
                .arg(QFileInfo(*chosen).fileName()));
        co_return;
    }
    enqueue({song, *chosen, false, 1, index});
}

QCoro::Task<> SongExport::askForFolder(SongList songs) {
    if (songs.empty()) {
        DialogHost::instance()->show(QStringLiteral("There are no songs to export."));
        co_return;
    }
    if (!folderPicker_) co_return;
    const std::optional<QString> folder = co_await folderPicker_->pickFolder();
    if (folder) exportInto(songs, *folder);
}

void SongExport::exportInto(const SongList& songs, const QString& folder) {
    // One reading of the index serves the whole batch, so its songs all get the same frequency.
    const int index = PlayerProvider::i()->frequencyIndexValue;
    for (const SongPtr& song : songs)
        enqueue({song, QDir(folder).filePath(exportName(song->path, frequencyAt(index))), true, 1, index});
}

void SongExport::enqueue(Job job) {
    queue_.push_back(std::move(job));
    total_ += 1;
    cancelled_ = false;  // a cancel ends what was queued before it, not this
    if (running_) {
        emit progressChanged();
        return;
    }
    // Set before the launch because a QCoro task runs at once up to its first wait. In a folder
    // export the first song therefore starts with a total of 1, and the rest join through the
    // branch above.
    running_ = true;
    launch(run());
}

void SongExport::cancel() {
    if (!running_) return;
    cancelled_ = true;
    // Only waiting jobs leave the total; the running one still ends in run(). With 5 queued in
    // all, 1 finished and 3 waiting, the total becomes 2.
    total_ -= int(queue_.size());
    queue_.clear();
    if (currentId_)
        playerChannel().invokeMethod(QStringLiteral("cancelExport"), QVariantMap{{QStringLiteral("id"), currentId_}});
    emit progressChanged();
}

void SongExport::pollProgress() {
    if (!currentId_) return;
    playerChannel().invokeMethod(QStringLiteral("exportProgress"), QVariantMap{{QStringLiteral("id"), currentId_}},
                                 [this, id = currentId_](const channel::MethodReply& reply) {
                                     // an answer that comes after its export ended is stale
                                     if (id != currentId_ || !reply.isSuccess()) return;
                                     currentFraction_ = std::clamp(reply.value.toDouble(), 0.0, 1.0);
                                     emit progressChanged();
                                 });
}

QCoro::Task<> SongExport::run() {
    poll_.start();
    while (!queue_.empty()) {
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // Each attempt gets a new id, a retry under another name too, so a late progress answer
        // can't be taken for the current one. Ids start at 1, which leaves 0 for no export.
        currentId_ = nextId_++;
        currentTitle_ = titleOf(*job.song);
        currentFraction_ = 0.0;
        lastFrequency_ = frequencyAt(job.frequencyIndex);
        emit progressChanged();

        QVariantMap args;  // g++ 12 miscompiles braced lists inside co_await expressions
        args.insert(QStringLiteral("id"), currentId_);
        args.insert(QStringLiteral("input"), job.song->path);
        args.insert(QStringLiteral("output"), job.output);
        args.insert(QStringLiteral("cents"),
                    songShiftCents(job.frequencyIndex, job.song->tuningCents, Preferences::matchSongTuning()));
        // A file the listener named may be replaced; in a folder, a taken name is to come back as
        // "exists" and be retried below.
        args.insert(QStringLiteral("replace"), !job.intoFolder);
        const channel::MethodReply reply = co_await playerChannel().call(QStringLiteral("exportFile"), args);
        currentId_ = 0;
        currentFraction_ = 0.0;

        const QVariantMap answer = reply.value.toMap();
        const QString result = answer.value(QStringLiteral("status")).toString();
        if (result == QLatin1String("exists") && job.intoFolder && !cancelled_ && job.copy < 1000) {
            // Another song of the folder (or an earlier export) has the name: the next free one.
            job.copy += 1;
            job.output = QDir(QFileInfo(job.output).absolutePath())
                             .filePath(exportName(job.song->path, lastFrequency_, job.copy));
            // Back at the front with finished_ untouched, so order and count hold: after "Song
            // (432 Hz).flac" the same song tries "Song (432 Hz) (2).flac". Once copy has reached
            // 1000, a further "exists" is recorded as an error.
            queue_.push_front(std::move(job));
            continue;
        }
        // Counts failed and cancelled jobs too, or the bar would not reach its end.
        finished_ += 1;
        if (result == QLatin1String("done")) {
            exported_ << currentTitle_;
        } else if (result != QLatin1String("cancelled")) {
            const QString why = reply.isSuccess() ? answer.value(QStringLiteral("message")).toString() : reply.message;
            errors_ << QStringLiteral("Couldn't export “%1”: %2").arg(currentTitle_, platform::displayPath(why));
        }
        emit progressChanged();
    }
    // Stopped before finishSession(), whose signal may lead to a new export that starts the timer
    // again.
    poll_.stop();
    finishSession();
}

void SongExport::finishSession() {
    QString message;
    // With no errors, a cancelled session leaves the message empty and shows no dialog. With
    // errors, the first is quoted: 1 of 3 exported and 2 failed ends in "(and 1 more)".
    if (errors_.isEmpty()) {
        if (!cancelled_ && exported_.size() == 1)
            message = QStringLiteral("Exported “%1” at %2 Hz").arg(exported_.first()).arg(lastFrequency_);
        else if (!cancelled_ && !exported_.isEmpty())
            message = QStringLiteral("Exported %1 songs at %2 Hz").arg(exported_.size()).arg(lastFrequency_);
    } else if (total_ == 1) {
        message = errors_.first();
    } else {
        message = QStringLiteral("Exported %1 of %2 songs at %3 Hz. %4")
                      .arg(exported_.size())
                      .arg(total_)
                      .arg(lastFrequency_)
                      .arg(errors_.first());
        if (errors_.size() > 1) message += QStringLiteral(" (and %1 more)").arg(errors_.size() - 1);
    }
    // The counts and lists are reset before the signal and the dialog, so an export queued in
    // response to either begins a new session with its own counts.
    running_ = false;
    total_ = 0;
    finished_ = 0;
    exported_.clear();
    errors_.clear();
    currentTitle_.clear();
    emit progressChanged();
    if (!message.isEmpty()) DialogHost::instance()->show(message);
}

}  // namespace harmora::app
