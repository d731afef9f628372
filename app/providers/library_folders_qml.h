#pragma once
// The folder and estimate dialogs' glue to the library holder: picking a folder, the counting
// walk of one scan-estimate dialog, and the builds those dialogs start.
#include "providers/scan_estimate.h"

#include <QJSValue>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace harmora::app {

class LibraryProvider;

// Adds the folder (nothing when it is listed already), stops the player on the library's list,
// then a full build. A folder that is no longer readable is left out with a console line.
QCoro::Task<> addFolderAndRebuild(LibraryProvider& library, QString path);
// The same for several folders, with one build after them all.
QCoro::Task<> addFoldersAndRebuild(LibraryProvider& library, QStringList paths);

class LibraryFolders : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static LibraryFolders* create(QQmlEngine*, QJSEngine*);

    // Calls `callback` with the chosen folder's path, or null when the person cancels.
    Q_INVOKABLE void pickFolder(const QJSValue& callback);
    // addFolderAndRebuild() on the app's library.
    Q_INVOKABLE void addFolderAndRebuild(const QString& path);
    // A changed-only build that reads every file's tags again.
    Q_INVOKABLE void refreshMetadata();

private:
    LibraryFolders() = default;
};

// One scan-estimate dialog's counting walk, from start() to the dialog's close. Reports and the
// result that arrive after finish() (or after the object is gone) are dropped.
class ScanEstimateSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList folderPaths MEMBER folderPaths_ NOTIFY changed)
    Q_PROPERTY(bool calculating READ calculating NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString foldersText READ foldersText NOTIFY changed)
    Q_PROPERTY(QString totalFilesText READ totalFilesText NOTIFY changed)
    Q_PROPERTY(QString supportedFilesText READ supportedFilesText NOTIFY changed)
    Q_PROPERTY(QString estimateText READ estimateText NOTIFY changed)
public:
    explicit ScanEstimateSession(QObject* parent = nullptr);
    ~ScanEstimateSession() override;

    bool calculating() const { return calculating_; }
    bool hasProgress() const { return progress_.has_value(); }
    QString progressText() const;
    QString foldersText() const;
    QString totalFilesText() const;
    QString supportedFilesText() const;
    QString estimateText() const { return scanEstimateText(calculating_, estimate_, progress_); }

    // The stored summary when it fits `folderPaths`, else the counting walk.
    Q_INVOKABLE void start();
    // Stops the walk; with `confirmed`, the counts reached are announced to the library first.
    Q_INVOKABLE void finish(bool confirmed);

signals:
    void changed();

private:
    QCoro::Task<> walk();
    // The figure the rows show: the finished estimate's, else the latest report's, else "...".
    QString row(std::int64_t ScanEstimate::*fromEstimate, std::int64_t ScanEstimateProgress::*fromProgress) const;

    QStringList folderPaths_;
    std::optional<ScanEstimate> estimate_;
    bool calculating_ = true;
    bool open_ = false;
    std::shared_ptr<ScanEstimateCancelToken> cancelToken_ = std::make_shared<ScanEstimateCancelToken>();
    std::optional<ScanEstimateProgress> progress_;
};

}  // namespace harmora::app
