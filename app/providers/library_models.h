#pragma once
// List models over the library's shared lists, for the views. Each keeps a snapshot of the records
// it shows and, on sync(), tells the view what changed: rows appended, a few rows removed, added
// or moved, or rows whose record was replaced; anything larger (a sort, a rebuild) is a reset.
// UI thread only.
#include "models/album.h"
#include "models/artist.h"
#include "models/song.h"

#include <QAbstractListModel>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace harmora::app {

class SnapshotListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    // Brings the snapshot in line with the source list.
    void sync();
    // Records changed in place (same objects, new field values): every row is redrawn.
    void refreshRows();

protected:
    // The source list's records now, each identified by its object (its address).
    virtual std::vector<std::shared_ptr<const void>> current() const = 0;
    // The source list read in place: a change is found without copying the list, and only the
    // records that come in are copied (at 50,000 songs a copy per change held the window for
    // milliseconds). By default over a copy made by current().
    struct Source {
        size_t size = 0;
        std::function<const void*(size_t)> address;
        std::function<std::shared_ptr<const void>(size_t)> record;
    };
    virtual Source source() const;
    template <typename List>
    static Source sourceOf(const List& list) {
        return {list.size(), [&list](size_t i) -> const void* { return list[i].get(); },
                [&list](size_t i) -> std::shared_ptr<const void> { return list[i]; }};
    }
    const void* at(int row) const { return rows_[size_t(row)].get(); }

private:
    bool applySmallDiff(const Source& now);
    std::vector<std::shared_ptr<const void>> rows_;
};

class SongListModel final : public SnapshotListModel {
    Q_OBJECT
public:
    enum Role {
        TrackName = Qt::UserRole + 1,
        ArtistNames,
        AlbumName,
        TrackDuration,
        Path,
        Genre,
        ImageUrl,
        Platform,
        TrackNumber,
        Available
    };
    explicit SongListModel(SongListPtr songs, QObject* parent = nullptr);
    // Shows another list (or the same one again), with the least the view must redo.
    void setSongs(SongListPtr songs);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    std::vector<std::shared_ptr<const void>> current() const override;
    Source source() const override { return sourceOf(*songs_); }

private:
    SongListPtr songs_;
};

class AlbumListModel final : public SnapshotListModel {
    Q_OBJECT
public:
    enum Role { AlbumName = Qt::UserRole + 1, ArtistNames, AlbumArt };
    explicit AlbumListModel(const std::vector<AlbumPtr>* albums, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    std::vector<std::shared_ptr<const void>> current() const override;
    Source source() const override { return sourceOf(*albums_); }

private:
    const std::vector<AlbumPtr>* albums_;
};

class ArtistListModel final : public SnapshotListModel {
    Q_OBJECT
public:
    enum Role { Name = Qt::UserRole + 1, ImageUrl, TotalSongs };
    explicit ArtistListModel(const std::vector<ArtistPtr>* artists, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    std::vector<std::shared_ptr<const void>> current() const override;
    Source source() const override { return sourceOf(*artists_); }

private:
    const std::vector<ArtistPtr>* artists_;
};

// Genres are plain texts: a changed list is a reset, an equal one nothing.
class GenreListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { Name = Qt::UserRole + 1 };
    explicit GenreListModel(const QStringList* genres, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void sync();

private:
    const QStringList* genres_;
    QStringList shown_;
};

}  // namespace harmora::app
