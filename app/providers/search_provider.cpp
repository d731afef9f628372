/*
 * Finds artists and songs whose names contain the typed text and offers the matches to the
 * screens. The library's lists go through SearchIndex, which keeps lower-case copies of the names
 * so that typing does not lower them again. search() puts the matches into the shown lists,
 * refreshes the separate models and the combined one, and then signals the change. The row methods
 * look up those same shown lists, so a row means a place in the latest result.
 */
#include "providers/search_provider.h"

#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "providers/player_provider.h"
#include "services/artwork_service.h"
#include "utilities/format_duration.h"
#include "services/guard.h"

#include <QHash>

#include <unordered_map>

namespace harmora::app {

// ---------- lower-case names ----------

template <typename Record>
const std::vector<QString>& LowerCaseNames<Record>::of(const std::vector<Ptr>& records, QString Record::*name) {
    // The result runs parallel to the records: the text at k belongs to records[k]. It refers to a
    // member, so it holds until the next call changes the cache. lastLowered_ counts the names
    // this call had to lower.
    lastLowered_ = 0;
    // The same text object: a copy shares the buffer, which our copy keeps from being reused.
    const auto sameText = [](const QString& a, const QString& b) {
        // An equal text in another buffer counts as changed, which costs one more lowering but
        // never gives a stale name.
        return a.constData() == b.constData() && a.size() == b.size();
    };
    const size_t n = records.size();
    bool same = n == entries_.size();
    for (size_t k = 0; same && k < n; ++k)
        same = entries_[k].record == records[k] && sameText(entries_[k].source, (*records[k]).*name);
    if (same) return lower_;

    // Reordered or partly new: known records keep their lower-case text (moved, not copied).
    std::unordered_map<const Record*, size_t> known;
    // From A, B, C to C, A, D, the entries of C and A are moved over, B is dropped and D alone is
    // lowered, so lastLowered_ ends at 1.
    known.reserve(entries_.size());
    for (size_t k = 0; k < entries_.size(); ++k) known.emplace(entries_[k].record.get(), k);
    std::vector<Entry> entries;
    std::vector<QString> lower;
    entries.reserve(n);
    lower.reserve(n);
    for (const Ptr& record : records) {
        const QString& text = (*record).*name;
        const auto it = known.find(record.get());
        // a record listed twice finds its entry already moved
        if (it != known.end() && entries_[it->second].record && sameText(entries_[it->second].source, text)) {
            entries.push_back(std::move(entries_[it->second]));
            lower.push_back(std::move(lower_[it->second]));
            continue;
        }
        // New records, renamed ones and the second listing of a record end up here.
        entries.push_back({record, text});
        lower.push_back(text.toLower());
        ++lastLowered_;
    }
    // Both vectors are replaced together, since the next call relies on equal indices in them.
    entries_ = std::move(entries);
    lower_ = std::move(lower);
    return lower_;
}

// The template's body is in this source file, so a further record type needs its own line here.
template class LowerCaseNames<Song>;
template class LowerCaseNames<Artist>;

// ---------- the search ----------

QString SearchIndex::normalize(const QString& query) { return query.toLower().trimmed(); }

SearchIndex::Result SearchIndex::find(const SongList& songs, const std::vector<ArtistPtr>& artists,
                                      const QString& query) {
    // Both sides are lower-case, so "  BB " becomes "bb" and finds "Abba". A query of blanks
    // becomes empty and matches everything. Matches keep the order of the lists passed in.
    const QString q = normalize(query);
    Result result;
    const std::vector<QString>& titles = songNames_.of(songs, &Song::trackName);
    for (size_t k = 0; k < songs.size(); ++k)
        if (q.isEmpty() || titles[k].contains(q)) result.songs.push_back(songs[k]);
    const std::vector<QString>& names = artistNames_.of(artists, &Artist::name);
    for (size_t k = 0; k < artists.size(); ++k)
        if (q.isEmpty() || names[k].contains(q)) result.artists.push_back(artists[k]);
    return result;
}

void SearchIndex::prepare(const SongList& songs, const std::vector<ArtistPtr>& artists) {
    // Fills the caches ahead of time; a later find() over unchanged lists then has nothing to
    // lower.
    songNames_.of(songs, &Song::trackName);
    artistNames_.of(artists, &Artist::name);
}

// ---------- the list form's model ----------

int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(artists_.size() + songs_.size());
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const size_t row = size_t(index.row());
    // Artists come first, then songs. ItemRow gives the place within the item's own list, which is
    // what chooseArtist() and chooseSong() take.
    if (row < artists_.size()) {
        const Artist& a = *artists_[row];
        switch (role) {
        case Qt::DisplayRole:
        case Name:
            return a.name;
        case Section:
            return QStringLiteral("Artists");
        case Subtitle:
            return formatSongCount(a.totalSongs);
        case IsArtist:
            return true;
        case ItemRow:
            return int(row);
        default:
            return {};
        }
    }
    // With 3 artists, row 5 is the song at index 2.
    const Song& s = *songs_[row - artists_.size()];
    switch (role) {
    case Qt::DisplayRole:
    case Name:
        return s.trackName;
    case Section:
        return QStringLiteral("Songs");
    case Subtitle:
        return s.artistNames ? QVariant(*s.artistNames) : QVariant();
    case TrackDuration:
        return s.trackDuration ? QVariant(qlonglong(*s.trackDuration)) : QVariant();
    case Path:
        return s.path;
    case IsArtist:
        return false;
    case ItemRow:
        return int(row - artists_.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchResultsModel::roleNames() const {
    return {{Section, "section"}, {Name, "name"},         {Subtitle, "subtitle"}, {TrackDuration, "trackDuration"},
            {Path, "path"},       {IsArtist, "isArtist"}, {ItemRow, "itemRow"}};
}

void SearchResultsModel::show(const std::vector<ArtistPtr>& artists, const SongList& songs) {
    // A reset makes views rebuild and lose their position, so an unchanged result leaves them
    // alone.
    if (artists == artists_ && songs == songs_) return;
    beginResetModel();
    artists_ = artists;
    songs_ = songs;
    endResetModel();
}

// ---------- the holder ----------

SearchProvider* SearchProvider::i() {
    static SearchProvider* instance = new SearchProvider;
    return instance;
}

SearchProvider* SearchProvider::create(QQmlEngine*, QJSEngine*) {
    // The instance is a static that C++ code shares, so the QML engine must not delete it.
    QJSEngine::setObjectOwnership(i(), QJSEngine::CppOwnership);
    return i();
}

SearchProvider::SearchProvider()
    : artistsModel_(std::make_unique<ArtistListModel>(&shownArtists_)),
      songsModel_(std::make_unique<SongListModel>(shownSongs_)),
      resultsModel_(std::make_unique<SearchResultsModel>()) {}

void SearchProvider::resetForTesting() {
    term.reset();
    termRestored = false;
    // index_ keeps its cache: each use checks it against the records passed in, so old entries
    // can't show up in a result.
    shownArtists_.clear();
    shownSongs_->clear();
    artistsModel_->sync();
    songsModel_->sync();
    resultsModel_->show({}, {});
    emit resultsChanged();
}

void SearchProvider::updateTerm(const QString& text) {
    // Deleting letters from the end keeps the longer term: after "abba", neither "ab" nor an empty
    // field replaces it. Other text, such as "abc", is stored and may be restored again.
    if (term && text.size() < term->size() && term->startsWith(text)) return;
    term = text.trimmed();
    termRestored = false;
}

QString SearchProvider::restoredQuery(const QString& query) {
    // An empty query gets the stored term once. The next empty query stays empty until
    // updateTerm() stores a term again, so the person can clear the field.
    if (!query.isEmpty() || !term || term->isEmpty() || termRestored) return query;
    termRestored = true;
    return *term;
}

// Leaves the shown lists and the models untouched; search() is the one that publishes a result.
SearchIndex::Result SearchProvider::find(const QString& query) {
    LibraryProvider* library = LibraryProvider::i();
    return index_.find(*LibraryProvider::filteredSongList(), library->lists().artistList, query);
}

void SearchProvider::prepare() {
    index_.prepare(*LibraryProvider::filteredSongList(), LibraryProvider::i()->lists().artistList);
}

void SearchProvider::search(const QString& query) {
    SearchIndex::Result found = find(query);
    // The lists are filled before the models sync, and the signal comes last, so its listeners
    // meet lists and models that agree.
    shownArtists_ = std::move(found.artists);
    *shownSongs_ = std::move(found.songs);
    artistsModel_->sync();
    songsModel_->sync();
    resultsModel_->show(shownArtists_, *shownSongs_);
    emit resultsChanged();
}

void SearchProvider::chooseArtist(int row) {
    // The row counts artists alone. One outside the present result, as from a view that is behind,
    // is ignored.
    if (row < 0 || row >= artistCount()) return;
    launch(LibraryProvider::i()->showArtistSongs(shownArtists_[size_t(row)]));
    MenuProvider::i()->setSelectedItem(QStringLiteral("Artists"));
}

void SearchProvider::chooseSong(int row) {
    if (row >= 0 && row < songCount()) PlayerProvider::i()->playFromSearch((*shownSongs_)[size_t(row)]);
}

void SearchProvider::playNext(int row) {
    if (row >= 0 && row < songCount()) PlayerProvider::i()->addToPlayNext((*shownSongs_)[size_t(row)]);
}

QString SearchProvider::songArtwork(int row) const {
    if (row < 0 || row >= songCount()) return {};
    return ArtworkService::i()->refreshSongArtwork(*(*shownSongs_)[size_t(row)]);
}

}  // namespace harmora::app
