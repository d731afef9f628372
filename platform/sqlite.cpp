/*
 * Wraps the SQLite C interface in objects that release their handles and turn error codes into
 * exceptions. A Database prepares SQL into a Statement; its run and forEach both end in
 * forEachRow, which binds the values, steps through the rows and hands each to a callback through
 * a RowView. A Statement keeps a pointer to its Database for error texts and the statement hook,
 * so the Database must outlive its use.
 */
#include "sqlite.h"

#include <QByteArray>
#include <QFile>

#include <sqlite3.h>

namespace harmora::sqlite {

Database::Database(const QString& path) {
    // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use one
    // Database at the same time.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually provides a handle even when opening fails. The message is read from it
        // before it is closed, and it is closed here because a constructor that throws gets no
        // destructor call.
        const QString message = QStringLiteral("sqlite3_open_v2(%1) failed: %2")
                                    .arg(path, QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(message.toStdString(), rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another process holding a lock must not block the worker for long.
    sqlite3_busy_timeout(db_, 2000);
}

Database::~Database() { sqlite3_close_v2(db_); }

// The text is that of the connection's latest error, so this must be called before another SQLite
// call replaces it.
void Database::fail(const char* call, int code) const {
    throw Error(QStringLiteral("%1 failed (%2): %3")
                    .arg(QLatin1String(call), QString::number(code), QString::fromUtf8(sqlite3_errmsg(db_)))
                    .toStdString(),
                code);
}

// SQLite may open a write-protected file read-only although read and write were asked for; this
// tells the two apart.
bool Database::readOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }

bool Error::damagedFile() const {
    // The low byte of an extended code is the primary code: 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = code_ & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

Statement Database::prepare(const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    // With no tail pointer passed, only the first statement in the text is compiled; what follows
    // it is not run.
    const int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail("sqlite3_prepare_v2", rc);
    }
    return Statement(*this, stmt, sql);
}

QVariantList Database::query(const QString& sql, const QVariantList& args) { return prepare(sql).run(args); }

void Database::execute(const QString& sql, const QVariantList& args) { prepare(sql).run(args); }

Statement::Statement(Database& db, sqlite3_stmt* stmt, QString sql) : db_(&db), stmt_(stmt), sql_(std::move(sql)) {}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_), sql_(std::move(other.sql_)) {
    // Finalizing null does nothing, so the moved-from object no longer frees the handle the new
    // one owns.
    other.stmt_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Indexes start at 1. Types without a case of their own are stored as the text QVariant::toString
// gives.
void Statement::bind(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // A bool is stored as 0 or 1 and reads back as a 64-bit integer, not as a bool.
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(stmt_, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the data, which is needed because the local
            // buffer is gone before the statement runs.
            rc = sqlite3_bind_blob64(stmt_, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray utf8 = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK) db_->fail("sqlite3_bind", rc);
}

QVariantList Statement::run(const QVariantList& args) {
    QVariantList rows;
    forEach(args, [&](const QVariantMap& row) { rows.append(row); });
    return rows;
}

int RowView::columnCount() const { return sqlite3_column_count(stmt_); }

QString RowView::columnName(int c) const { return QString::fromUtf8(sqlite3_column_name(stmt_, c)); }

// Goes by the type of the stored value, not the column's declaration, so one column may give
// different types from row to row. Text and blobs are copied, as SQLite's own pointers last only
// until the next step.
QVariant RowView::value(int c) const {
    switch (sqlite3_column_type(stmt_, c)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(stmt_, c));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt_, c);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c)),
                                 sqlite3_column_bytes(stmt_, c));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, c)), sqlite3_column_bytes(stmt_, c));
    default:
        return QVariant();
    }
}

void Statement::forEachRow(const QVariantList& args, const std::function<void(const RowView&)>& onRow) {
    // A reset leaves old bindings in place, so they are cleared separately and an earlier run
    // cannot leak values into this one.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    // SQLite treats an unbound parameter as NULL, so two values for three placeholders would
    // otherwise run with a silent NULL.
    if (args.size() != sqlite3_bind_parameter_count(stmt_))
        throw Error(QStringLiteral("statement takes %1 values, %2 given: %3")
                        .arg(sqlite3_bind_parameter_count(stmt_))
                        .arg(args.size())
                        .arg(sql_)
                        .toStdString());
    for (int i = 0; i < args.size(); ++i) bind(i + 1, args[i]);
    if (db_->onStatement) db_->onStatement(sql_, int(args.size()));

    // One view serves all rows and shows the current one, so it is of use only inside the
    // callback. The callback must not run this same Statement, as that would reset it mid-walk.
    const RowView row(stmt_);
    for (;;) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            sqlite3_reset(stmt_);
            db_->fail("sqlite3_step", rc);
        }
        try {
            onRow(row);
        } catch (...) {
            // An unfinished statement can keep its read lock on the database, so it is reset
            // before the callback's exception travels on.
            sqlite3_reset(stmt_);
            throw;
        }
    }
    sqlite3_reset(stmt_);
}

void Statement::forEach(const QVariantList& args, const std::function<void(const QVariantMap&)>& onRow) {
    forEachRow(args, [&](const RowView& row) {
        QVariantMap map;
        // Keyed by column name: if two columns are both called id, the later one wins. Column
        // order is lost, since the map sorts by key.
        for (int c = 0; c < row.columnCount(); ++c) map.insert(row.columnName(c), row.value(c));
        onRow(map);
    });
}

}  // namespace harmora::sqlite
