/*
 * Serves songs, albums, artists and genres to the views from rows the models hold themselves, so a
 * change in the library's lists reaches a view only through sync(). For the first three, sync()
 * compares the held records with the current list by address and picks the cheapest announcement:
 * nothing, changed rows, appended rows, a small set of removals and insertions, or a reset.
 * Because the comparison sees only addresses, a record edited in place needs refreshRows()
 * instead. The genre model keeps a list without duplicates and resets whenever that differs.
 */
#include "providers/library_models.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace harmora::app {
namespace {

using Rows = std::vector<std::shared_ptr<const void>>;

// An absent text becomes an invalid QVariant, which QML sees as undefined; a present but empty
// text stays a string.
QVariant opt(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }

// Larger diffs are cheaper for the view as one reset than as many row signals.
constexpr size_t kMaxRowSignals = 64;

}  // namespace

// The list is flat: a valid parent is a row, and rows have no children.
int SnapshotListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// Both functions share ownership of one copy of the list, so the result stays usable after this
// returns and does not shift if the library's list changes.
SnapshotListModel::Source SnapshotListModel::source() const {
    auto rows = std::make_shared<const Rows>(current());
    return {rows->size(), [rows](size_t i) -> const void* { return (*rows)[i].get(); },
            [rows](size_t i) { return (*rows)[i]; }};
}

// Addresses are enough to tell records apart: rows_ keeps the old ones alive, so a new record
// cannot reuse the address of one still held.
void SnapshotListModel::sync() {
    const Source now = source();
    const size_t n = rows_.size(), m = now.size;
    size_t prefix = 0;
    while (prefix < n && prefix < m && rows_[prefix].get() == now.address(prefix)) ++prefix;
    if (prefix == n && prefix == m) return;

    if (n == m) {
        // Records replaced in place (a refreshed song): only those rows.
        std::vector<size_t> changed;
        // Stops at the 65th difference, enough to know there are too many. Equal sizes can also
        // hide a move: the first of 1,000 rows going to the end changes every position, yet
        // applySmallDiff() handles it as one removal and one insertion.
        for (size_t k = prefix; k < n && changed.size() <= kMaxRowSignals; ++k)
            if (rows_[k].get() != now.address(k)) changed.push_back(k);
        if (changed.size() <= kMaxRowSignals) {
            // All rows are replaced before the first signal, so a view that reads other rows in
            // response does not meet a half-updated list.
            for (size_t k : changed) rows_[k] = now.record(k);
            for (size_t k : changed) emit dataChanged(index(int(k)), index(int(k)));
            return;
        }
    } else if (prefix == n) {
        // Everything held is still at the front, so the rest arrives as one run, however long. The
        // first fill of an empty model comes this way too. Here m is greater than n, so m - 1
        // cannot wrap.
        beginInsertRows({}, int(n), int(m - 1));
        rows_.reserve(m);
        for (size_t k = n; k < m; ++k) rows_.push_back(now.record(k));
        endInsertRows();
        return;
    }
    if (applySmallDiff(now)) return;
    beginResetModel();
    rows_ = current();
    endResetModel();
}

// Rows removed, added or moved, a few of them: the rows that keep their order (the longest such run)
// stay, the others leave and come in at their places, so the view keeps its position. Only the
// stretch between the unchanged first and last rows is looked at: a new album among 50,000 songs
// costs its own rows, not a table of them all.
bool SnapshotListModel::applySmallDiff(const Source& now) {
    const size_t n = rows_.size(), m = now.size;
    // The size difference is the least number of rows that must leave or arrive: going from 1,000
    // rows to 900 removes at least 100, so the tables below are not worth building.
    if ((n > m ? n - m : m - n) > kMaxRowSignals) return false;
    size_t first = 0;
    while (first < n && first < m && rows_[first].get() == now.address(first)) ++first;
    size_t last = 0;  // unchanged rows at the end
    while (last < n - first && last < m - first && rows_[n - 1 - last].get() == now.address(m - 1 - last)) ++last;
    const size_t oldCount = n - first - last, newCount = m - first - last;
    QHash<const void*, int> where;
    where.reserve(qsizetype(newCount));
    // A record listed twice in the new stretch keeps only its last place here; its earlier place
    // counts as arrived and is inserted.
    for (size_t j = 0; j < newCount; ++j) where.insert(now.address(first + j), int(j));
    // The longest run of old rows whose new places increase (patience sorting).
    std::vector<int> places(oldCount, -1);
    for (size_t k = 0; k < oldCount; ++k) places[k] = where.value(rows_[first + k].get(), -1);
    std::vector<int> tails, tailAt, previous(oldCount, -1);
    for (size_t k = 0; k < oldCount; ++k) {
        if (places[k] < 0) continue;
        // tails[i] is the smallest new place that ends a run of i + 1 rows, and tailAt[i] is its
        // old row. For old A B C and new B C A the places are 2, 0, 1: tails goes {2}, {0}, {0,
        // 1}, so B and C stay and A moves. lower_bound keeps runs strictly increasing, so a record
        // held twice cannot claim one place twice.
        const auto at = std::lower_bound(tails.begin(), tails.end(), places[k]) - tails.begin();
        if (size_t(at) == tails.size()) {
            tails.push_back(places[k]);
            tailAt.push_back(int(k));
        } else {
            tails[size_t(at)] = places[k];
            tailAt[size_t(at)] = int(k);
        }
        if (at > 0) previous[k] = tailAt[size_t(at) - 1];
    }
    std::vector<bool> stays(oldCount, false), arrived(newCount, true);
    // Walks the longest run backwards from its last row through previous, where -1 marks the
    // start.
    for (int k = tailAt.empty() ? -1 : tailAt.back(); k >= 0; k = previous[size_t(k)]) {
        stays[size_t(k)] = true;
        arrived[size_t(places[size_t(k)])] = false;
    }
    const size_t kept = tails.size();
    // Last point at which false may be returned: rows_ is still untouched, so the caller can reset
    // from it.
    if (oldCount - kept > kMaxRowSignals || newCount - kept > kMaxRowSignals) return false;
    // Neighbouring rows leave and come in together: one signal and one move of the rows after
    // them per run, where a row at a time moved 50,000 rows for each of an album's songs.
    for (size_t end = oldCount; end > 0;) {
        if (stays[end - 1]) {
            --end;
            continue;
        }
        size_t begin = end - 1;
        while (begin > 0 && !stays[begin - 1]) --begin;
        beginRemoveRows({}, int(first + begin), int(first + end - 1));
        rows_.erase(rows_.begin() + ptrdiff_t(first + begin), rows_.begin() + ptrdiff_t(first + end));
        endRemoveRows();
        end = begin;
    }
    // Runs are inserted from the front: everything before begin is already final, so a new place
    // is also the right row to insert at.
    for (size_t begin = 0; begin < newCount;) {
        if (!arrived[begin]) {
            ++begin;
            continue;
        }
        size_t end = begin + 1;
        while (end < newCount && arrived[end]) ++end;
        beginInsertRows({}, int(first + begin), int(first + end - 1));
        std::vector<std::shared_ptr<const void>> coming;
        coming.reserve(end - begin);
        for (size_t j = begin; j < end; ++j) coming.push_back(now.record(first + j));
        rows_.insert(rows_.begin() + ptrdiff_t(first + begin), coming.begin(), coming.end());
        endInsertRows();
        begin = end;
    }
    return true;
}

void SnapshotListModel::refreshRows() {
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

// ---------- songs ----------

SongListModel::SongListModel(SongListPtr songs, QObject* parent) : SnapshotListModel(parent), songs_(std::move(songs)) {
    // Called here and not in the base constructor, where current() of this class cannot be reached
    // yet.
    sync();
}

// The new list is compared with the rows held, so switching between similar lists need not reset
// the view. The pointer must not be null, as current() reads through it.
void SongListModel::setSongs(SongListPtr songs) {
    songs_ = std::move(songs);
    sync();
}

std::vector<std::shared_ptr<const void>> SongListModel::current() const { return {songs_->begin(), songs_->end()}; }

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    // Rejects rows out of range and indexes of other models before the row is looked up.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    // The cast holds because current() of this class supplies nothing but songs; the album and
    // artist models rely on the same rule.
    const auto& s = *static_cast<const Song*>(at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case TrackName:
        return s.trackName;
    case ArtistNames:
        return opt(s.artistNames);
    case AlbumName:
        return opt(s.albumName);
    case TrackDuration:
        // A missing duration is an invalid value, distinct from a duration of 0.
        return s.trackDuration ? QVariant(qlonglong(*s.trackDuration)) : QVariant();
    case Path:
        return s.path;
    case Genre:
        return opt(s.genre);
    case ImageUrl:
        return opt(s.imageUrl);
    case Platform:
        return opt(s.platform);
    case TrackNumber:
        return s.trackNumber ? QVariant(qlonglong(*s.trackNumber)) : QVariant();
    case Available:
        return !s.unavailable;
    default:
        return {};
    }
}

// Delegates bind to these names, so renaming one here breaks them.
QHash<int, QByteArray> SongListModel::roleNames() const {
    return {{TrackName, "trackName"}, {ArtistNames, "artistNames"}, {AlbumName, "albumName"},
            {TrackDuration, "trackDuration"}, {Path, "path"}, {Genre, "genre"},
            {ImageUrl, "imageUrl"}, {Platform, "platform"}, {TrackNumber, "trackNumber"},
            {Available, "available"}};
}

// ---------- albums ----------

AlbumListModel::AlbumListModel(const std::vector<AlbumPtr>* albums, QObject* parent)
    : SnapshotListModel(parent), albums_(albums) {
    sync();
}

// The vector is not owned and is read again at each sync, so it must outlive those calls.
std::vector<std::shared_ptr<const void>> AlbumListModel::current() const { return {albums_->begin(), albums_->end()}; }

QVariant AlbumListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& a = *static_cast<const Album*>(at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case AlbumName:
        return a.albumName;
    case ArtistNames:
        return a.artistNames;
    case AlbumArt:
        return opt(a.albumArt);
    default:
        return {};
    }
}

QHash<int, QByteArray> AlbumListModel::roleNames() const {
    return {{AlbumName, "albumName"}, {ArtistNames, "artistNames"}, {AlbumArt, "albumArt"}};
}

// ---------- artists ----------

ArtistListModel::ArtistListModel(const std::vector<ArtistPtr>* artists, QObject* parent)
    : SnapshotListModel(parent), artists_(artists) {
    sync();
}

std::vector<std::shared_ptr<const void>> ArtistListModel::current() const {
    return {artists_->begin(), artists_->end()};
}

QVariant ArtistListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& a = *static_cast<const Artist*>(at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case Name:
        return a.name;
    case ImageUrl:
        return opt(a.imageUrl);
    case TotalSongs:
        return a.totalSongs ? QVariant(qlonglong(*a.totalSongs)) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> ArtistListModel::roleNames() const {
    return {{Name, "name"}, {ImageUrl, "imageUrl"}, {TotalSongs, "totalSongs"}};
}

// ---------- genres ----------

GenreListModel::GenreListModel(const QStringList* genres, QObject* parent)
    : QAbstractListModel(parent), genres_(genres) {
    sync();
}

int GenreListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(shown_.size()); }

QVariant GenreListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    // Reads the held copy and not genres_, which may change between syncs without the row count
    // and the data disagreeing.
    if (role == Qt::DisplayRole || role == Name) return shown_[index.row()];
    return {};
}

QHash<int, QByteArray> GenreListModel::roleNames() const { return {{Name, "name"}}; }

// Keeps the order of first appearance: Rock, Jazz, Rock shows Rock, Jazz. The comparison is exact,
// so names differing in case stay separate.
void GenreListModel::sync() {
    // Between a rebuild and its clean-up the list holds a genre per song; a menu item each would
    // stall the window for minutes with a large library.
    QStringList distinct;
    QSet<QString> seen;
    for (const QString& genre : *genres_)
        if (!seen.contains(genre)) {
            seen.insert(genre);
            distinct.append(genre);
        }
    if (shown_ == distinct) return;
    beginResetModel();
    shown_ = std::move(distinct);
    endResetModel();
}

}  // namespace harmora::app
