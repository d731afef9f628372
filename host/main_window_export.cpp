// The export methods of the player channel: a retuned copy of a file written on a thread of its
// own while the window goes on playing.
//   exportFile {id, input, output, cents, replace} → {status: done|failed|cancelled|exists, message}
//   exportProgress {id} → the fraction written so far, 0..1 (0 for an id that is not running)
//   cancelExport {id} → true when that export was running; it then answers "cancelled"
#include "main_window.h"

#include "audio/retune_export.h"
#include "platform/file_names.h"
#include "worker_pool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <cmath>

namespace harmora::host {

using channel::MethodCall;
using channel::MethodResult;

namespace {

// One at a time, below the player: exports queue behind each other and never starve playback.
QThreadPool& exportPool() {
    static QThreadPool* pool = newWorkerPool(1, QThread::LowPriority);
    return *pool;
}

QVariant argument(const QVariant& args, const char* key) {
    return args.typeId() == QMetaType::QVariantMap ? args.toMap().value(QString::fromLatin1(key)) : QVariant();
}

std::optional<qint64> idArgument(const QVariant& args) {
    const QVariant id = argument(args, "id");
    if (id.typeId() != QMetaType::LongLong && id.typeId() != QMetaType::Int) return std::nullopt;
    return id.toLongLong();
}

QString statusText(audio::RetuneExportResult::Status status) {
    using Status = audio::RetuneExportResult::Status;
    switch (status) {
    case Status::done:
        return QStringLiteral("done");
    case Status::cancelled:
        return QStringLiteral("cancelled");
    case Status::exists:
        return QStringLiteral("exists");
    case Status::failed:
        break;
    }
    return QStringLiteral("failed");
}

}  // namespace

bool MainWindow::handleExportCall(const MethodCall& call, const MethodResult& result) {
    const QString& m = call.method;
    if (m == QLatin1String("exportFile")) {
        exportFile(call, result);
    } else if (m == QLatin1String("exportProgress")) {
        const auto id = idArgument(call.arguments);
        const auto it = id ? exports_.find(*id) : exports_.end();
        result.success(it == exports_.end() ? 0.0 : it->second->fraction.load());
    } else if (m == QLatin1String("cancelExport")) {
        const auto id = idArgument(call.arguments);
        const auto it = id ? exports_.find(*id) : exports_.end();
        if (it != exports_.end()) it->second->cancel = true;
        result.success(it != exports_.end());
    } else {
        return false;
    }
    return true;
}

void MainWindow::cancelExports() {
    for (auto& [id, job] : exports_) job->cancel = true;
    // Waiting is short: a cancelled export stops after its current block and removes its file.
    exportPool().clear();
    exportPool().waitForDone();
}

void MainWindow::exportFile(const MethodCall& call, const MethodResult& result) {
    const auto jobId = idArgument(call.arguments);
    const QVariant input = argument(call.arguments, "input");
    const QVariant output = argument(call.arguments, "output");
    const QVariant centsArg = argument(call.arguments, "cents");
    const bool number = centsArg.typeId() == QMetaType::Double || centsArg.typeId() == QMetaType::LongLong ||
                        centsArg.typeId() == QMetaType::Int;
    const double shift = number ? centsArg.toDouble() : NAN;
    if (!jobId || exports_.count(*jobId) || input.typeId() != QMetaType::QString ||
        output.typeId() != QMetaType::QString || !std::isfinite(shift) ||
        std::fabs(shift) > audio::TimePitchUnit::kMaxCents)
        return result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Missing id, input, output or cents"));
    const bool replace = argument(call.arguments, "replace").toBool();

    auto job = std::make_shared<ExportJob>();
    exports_[*jobId] = job;
    exportPool().start([job, id = *jobId, result, replace, cents = shift, self = QPointer<MainWindow>(this),
                        in = platform::pathToBytes(input.toString()).toStdString(),
                        out = platform::pathToBytes(output.toString()).toStdString()] {
        // Answered on the main thread; the window may be gone by then.
        const auto answer = [self, id, result](QVariantMap reply) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, id, result, reply] {
                    if (!self) return;
                    self->exports_.erase(id);
                    result.success(reply);
                },
                Qt::QueuedConnection);
        };
        if (job->cancel) {
            answer({{QStringLiteral("status"), QStringLiteral("cancelled")}, {QStringLiteral("message"), QString()}});
            return;
        }
        audio::RetuneExportOptions options;
        options.cancel = &job->cancel;
        options.replace = replace;
        options.progress = [&job](double f) { job->fraction.store(f, std::memory_order_relaxed); };
        const audio::RetuneExportResult r = audio::retuneExport(in, out, cents, options);
        answer({{QStringLiteral("status"), statusText(r.status)},
                {QStringLiteral("message"), platform::pathFromBytes(QByteArray::fromStdString(r.error))}});
    });
}

}  // namespace harmora::host
