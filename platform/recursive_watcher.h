#pragma once
// A watch over a whole folder tree through inotify. Sub-folders made after the start are watched
// as they appear; symbolic links are never followed. When the kernel's watch limit is reached the
// rest of the tree goes unwatched, with one console line. UI thread.
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace harmora {

class RecursiveFolderWatcher : public QObject {
    Q_OBJECT

public:
    explicit RecursiveFolderWatcher(QObject* parent = nullptr);
    ~RecursiveFolderWatcher() override;

    // Watches `root` and every folder below it for creation, modification, deletion and moves.
    // Throws std::runtime_error when `root` is not a folder (a link to one will do) or inotify
    // cannot be used at all.
    void start(const QString& root);
    void stop();

    const QString& root() const { return root_; }
    int watchedFolderCount() const { return int(folders_.size()); }
    bool watchLimitReached() const { return limitReached_; }

signals:
    // Something changed at `path` (a file or folder below the root, or the root itself).
    void changed(const QString& path);

protected:
    // inotify_add_watch; tests replace it to reach the limit without touching the kernel setting.
    // Gives the watch descriptor, or -1 with errno set.
    virtual int addWatch(int fd, const QByteArray& path, unsigned mask);

private:
    void watchTree(const QString& folder);
    bool watchOne(const QString& folder, bool followLink = false);
    void readEvents();

    QString root_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QHash<int, QString> folders_;  // watch descriptor -> folder
    bool limitReached_ = false;
};

}  // namespace harmora
