#pragma once
// A thin RAII layer over the SQLite C API. Every failure throws sqlite::Error naming the call that
// failed and SQLite's message. A connection is used from one thread at a time.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace harmora::sqlite {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
    // SQLite's extended result code; 0 when the failure was not SQLite's own.
    int code() const { return code_; }
    // The file is not a database, or one whose pages are damaged.
    bool damagedFile() const;

private:
    int code_;
};

class Statement;

class Database {
public:
    // Opens (and creates when missing) the file at `path`. SQLite checks the file's contents only at
    // the first statement, so a damaged file fails there, not here.
    explicit Database(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one statement with `args` bound in order and gives every row, column name to value
    // (INTEGER as qint64, REAL as double, TEXT as QString, BLOB as QByteArray, NULL as a null value).
    QVariantList query(const QString& sql, const QVariantList& args = {});
    // Runs one statement that gives no rows of interest.
    void execute(const QString& sql, const QVariantList& args = {});
    Statement prepare(const QString& sql);

    // Called with every statement's text and its number of bound values, just before it runs.
    std::function<void(const QString& sql, int boundValues)> onStatement;

    sqlite3* handle() const { return db_; }
    // SQLite opened the file for reading only (it could not be opened for writing).
    bool readOnly() const;

private:
    friend class Statement;
    [[noreturn]] void fail(const char* call, int code) const;
    sqlite3* db_ = nullptr;
};

// One row of a running statement, read in place: no map per row. Valid only inside the callback.
class RowView {
public:
    int columnCount() const;
    QString columnName(int c) const;
    // The value as forEach() gives it: integer, real, text, bytes or null.
    QVariant value(int c) const;

private:
    friend class Statement;
    explicit RowView(sqlite3_stmt* stmt) : stmt_(stmt) {}
    sqlite3_stmt* stmt_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Resets the statement, binds `args` in order and runs it to its end; gives the rows as query() does.
    QVariantList run(const QVariantList& args = {});
    // As run(), but hands each row to `onRow` as it is read instead of keeping them all.
    void forEach(const QVariantList& args, const std::function<void(const QVariantMap&)>& onRow);
    // As forEach(), with each row read in place by column number.
    void forEachRow(const QVariantList& args, const std::function<void(const RowView&)>& onRow);

private:
    friend class Database;
    Statement(Database& db, sqlite3_stmt* stmt, QString sql);
    void bind(int index, const QVariant& value);

    Database* db_;
    sqlite3_stmt* stmt_;
    QString sql_;
};

}  // namespace harmora::sqlite
