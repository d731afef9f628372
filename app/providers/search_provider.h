#pragma once
// Search by song title and artist name: the remembered term that outlives the search page, the
// search over the library's lists, and its outcome as models for the page. UI thread only.
#include "providers/library_models.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace harmora::app {

// Lower-cased names of a record list, kept between searches: a keystroke's search then only
// compares texts. Records are matched by identity, so a sort or a filter only reorders the cache;
// a record whose name text was replaced is lower-cased again.
template <typename Record>
class LowerCaseNames {
public:
    using Ptr = std::shared_ptr<Record>;
    // Brings the cache in line with `records` and their `name` field; the result is in their order.
    const std::vector<QString>& of(const std::vector<Ptr>& records, QString Record::*name);
    // How many names were lower-cased by the last of() (0 when the cache was right).
    qsizetype lastLowered() const { return lastLowered_; }

private:
    struct Entry {
        Ptr record;
        QString source;  // the name as lower-cased; keeps its buffer alive for the identity check
    };
    std::vector<Entry> entries_;
    std::vector<QString> lower_;
    qsizetype lastLowered_ = 0;
};

// The search over given lists; holds the lower-case caches.
class SearchIndex {
public:
    struct Result {
        std::vector<ArtistPtr> artists;
        SongList songs;
    };
    // The query in lower case (the full mapping), then trimmed.
    static QString normalize(const QString& query);
    // In list order: the songs whose title, and the artists whose name, contains the normalised
    // query in lower case. An empty query matches everything.
    Result find(const SongList& songs, const std::vector<ArtistPtr>& artists, const QString& query);
    // Brings the caches in line with the lists ahead of a search.
    void prepare(const SongList& songs, const std::vector<ArtistPtr>& artists);

private:
    LowerCaseNames<Song> songNames_;
    LowerCaseNames<Artist> artistNames_;
};

// The page's list form: the matching artists, then the matching songs, one row each. A row's
// subtitle is an artist's song count text or a song's artists; itemRow is its place in its own list.
class SearchResultsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { Section = Qt::UserRole + 1, Name, Subtitle, TrackDuration, Path, IsArtist, ItemRow };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Shows these lists; equal ones change nothing.
    void show(const std::vector<ArtistPtr>& artists, const SongList& songs);

private:
    std::vector<ArtistPtr> artists_;
    SongList songs_;
};

class SearchProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The remembered term (trimmed), or undefined. Observers are not notified of either field.
    Q_PROPERTY(QVariant term READ termValue)
    Q_PROPERTY(bool termRestored READ termRestoredValue)
    // The outcome of the last search.
    Q_PROPERTY(QAbstractListModel* artists READ artistsModel CONSTANT)
    Q_PROPERTY(QAbstractListModel* songs READ songsModel CONSTANT)
    Q_PROPERTY(QAbstractListModel* results READ resultsModel CONSTANT)
    Q_PROPERTY(int artistCount READ artistCount NOTIFY resultsChanged)
    Q_PROPERTY(int songCount READ songCount NOTIFY resultsChanged)
public:
    // The one instance, created on first use.
    static SearchProvider* i();
    static SearchProvider* create(QQmlEngine*, QJSEngine*);
    // Tests: forgets the term and the last outcome.
    void resetForTesting();

    std::optional<QString> term;
    bool termRestored = false;

    // A proper prefix of the remembered term leaves it; anything else is stored trimmed.
    Q_INVOKABLE void updateTerm(const QString& text);
    // The restore step: an empty query gets the remembered, non-empty term back once (until the
    // next store); returns the query to use.
    Q_INVOKABLE QString restoredQuery(const QString& query);

    // Searches the library's shown songs and all its artists and shows the outcome in the models.
    Q_INVOKABLE void search(const QString& query);
    // Lower-cases what changed in the library since the last search, so that the next one is quick.
    Q_INVOKABLE void prepare();
    SearchIndex::Result find(const QString& query);

    // Acting on a shown item, by its row in its own list (artists or songs).
    Q_INVOKABLE void chooseArtist(int row);
    Q_INVOKABLE void chooseSong(int row);
    Q_INVOKABLE void playNext(int row);
    // The artwork of a shown song, as the artwork service gives it.
    Q_INVOKABLE QString songArtwork(int row) const;

    QVariant termValue() const { return term ? QVariant(*term) : QVariant(); }
    bool termRestoredValue() const { return termRestored; }
    ArtistListModel* artistsModel() const { return artistsModel_.get(); }
    SongListModel* songsModel() const { return songsModel_.get(); }
    SearchResultsModel* resultsModel() const { return resultsModel_.get(); }
    int artistCount() const { return int(shownArtists_.size()); }
    int songCount() const { return int(shownSongs_->size()); }

signals:
    void resultsChanged();

private:
    SearchProvider();
    SearchIndex index_;
    std::vector<ArtistPtr> shownArtists_;
    SongListPtr shownSongs_ = std::make_shared<SongList>();
    std::unique_ptr<ArtistListModel> artistsModel_;
    std::unique_ptr<SongListModel> songsModel_;
    std::unique_ptr<SearchResultsModel> resultsModel_;
};

}  // namespace harmora::app
