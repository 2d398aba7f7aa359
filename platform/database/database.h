// Database access in the shape of ADO over ODBC: a connection opened with an ODBC connection
// string, statements with bound parameters, and a client-side record set that holds all rows of a
// statement, can be changed and extended, and writes every pending change back in one batch.
//
// Text goes in and out as UTF-8 (the connection uses utf8mb4 unless the connection string names a
// CHARSET). Errors are platform::Error with ADO's numbers; driver errors carry the driver's first
// diagnostic without its bracketed tags ("Lost connection to server during query").
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace platform::database {

/// A column or parameter value: std::nullopt is SQL NULL, distinct from the empty text.
using Value = std::optional<std::string>;
using Params = std::vector<Value>;

/// ADO's error numbers as the agent sees them.
namespace errors {
inline constexpr long kProvider = -2147467259;        // a driver or server error (E_FAIL)
inline constexpr long kRowNotFound = -2147217864;     // batch update matched no row
inline constexpr long kTooManyRows = -2147467259;     // batch update would match several rows (the cursor engine's E_FAIL)
inline constexpr long kNoCurrentRecord = 3021;        // BOF or EOF
inline constexpr long kItemNotFound = 3265;           // no field of that name
inline constexpr long kObjectClosed = 3704;           // record set or connection not open
inline constexpr long kNotUpdatable = 3251;           // the change cannot be written back
}  // namespace errors

/// The server could not be reached or closed the connection (however the driver words it): the
/// statement did not run because the server was away, not because of the statement or its values.
class ConnectionFailure : public Error {
public:
    using Error::Error;
};

/// Puts a connection-string value in braces when it holds ';', '{' or '}' (a '}' doubled), so it
/// cannot change the string's meaning; any other value comes back unchanged.
std::string quoteConnectionValue(std::string_view value);

/// Removes the driver's leading "[...]" tags from a diagnostic text.
std::string stripDriverTags(std::string_view text);

/// Statements this process has sent to database servers: those that read rows and the others.
/// Cheap enough to be always on; benchmarks and tests read it.
struct Traffic {
    long reads = 0, writes = 0;
    void (*before)(bool reads) = nullptr;  // told of each statement before it is sent
};
Traffic& traffic();

class Connection;
class RecordSet;

namespace detail {
struct ConnectionImpl;
struct RecordSetData;
}  // namespace detail

/// A field of a record set's current row, read and assigned by column name.
class Field {
public:
    const std::string& name() const;
    /// The value; NULL is std::nullopt.
    const Value& value() const;
    bool isNull() const { return !value().has_value(); }
    /// The text, "" for NULL.
    std::string text() const { return value().value_or(std::string()); }
    /// The most characters the column holds (ADO's DefinedSize): the n of varchar(n).
    long definedSize() const;
    /// The value as an integer (0 for NULL or text that is no number).
    long long toInt() const;

    /// Assigns a value; the row then counts as changed for the next batch update.
    Field& operator=(Value v);
    Field& operator=(const std::string& v) { return *this = Value(v); }
    Field& operator=(const char* v) { return *this = Value(std::string(v)); }
    Field& operator=(std::nullopt_t) { return *this = Value(); }
    Field& operator=(long long v) { return *this = Value(std::to_string(v)); }
    Field& operator=(int v) { return *this = static_cast<long long>(v); }

private:
    friend class RecordSet;
    Field(std::shared_ptr<detail::RecordSetData> data, size_t column);
    std::shared_ptr<detail::RecordSetData> data_;
    size_t column_;
};

/// All rows of one statement, held on the client side. A default-constructed or closed record set
/// answers every operation with error 3704. Copies share the same rows, like ADO object references.
class RecordSet {
public:
    RecordSet();

    bool isOpen() const;
    /// Closes the record set; pending changes are dropped. Error 3704 when not open.
    void close();

    /// The exact number of rows.
    long recordCount() const;
    /// 1-based position of the current row; -1 when there is none (empty, before the first or
    /// after the last row).
    long absolutePosition() const;
    bool eof() const;
    bool bof() const;
    void moveFirst();
    void moveNext();

    /// The field of the current row by column name (case-insensitive). 3021 without a current row,
    /// 3265 for a name the statement did not select.
    Field field(std::string_view column);
    Value value(std::string_view column) const;
    std::vector<std::string> columnNames() const;
    bool hasColumn(std::string_view column) const;

    /// Appends an empty row (all fields NULL) and makes it the current row.
    void addNew();
    /// Drops the pending changes of the current row: a read row gets back the values last read or
    /// written, an added row is removed. The next batch update leaves it alone.
    void cancelBatch();
    /// Writes every pending change: an UPDATE per changed row (its changed columns, matched on the
    /// primary key, or on all original values where the table has none or the statement did not
    /// select it) and an INSERT per added row, reading back the generated auto-increment value.
    /// A row that no longer matches gives error -2147217864, one whose values match several rows of
    /// a keyed table -2147467259; the other rows are written all the same and the failed ones stay
    /// pending. Needs the FOUND_ROWS option (OPTION=2 or 3), so a row set to its own values counts.
    void updateBatch();

private:
    friend class Connection;
    std::shared_ptr<detail::RecordSetData> data_;
};

/// One ODBC connection. After the server closed the connection, the failing statement reports the
/// driver's error as a ConnectionFailure whose text begins with "Lost connection", and the next
/// statement reconnects first, as the old driver did. A connection that cannot be opened is a
/// ConnectionFailure as well.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;

    /// Opens with an ODBC connection string (SQLDriverConnect); closes an open connection first.
    /// The session then runs with a strict SQL mode that allows zero dates: a value longer than its
    /// column fails the statement ("Data too long for column ..."), nothing of it written.
    void open(const std::string& connectionString);
    void close();
    bool isOpen() const;

    /// Runs one statement with its '?' parameters bound in order. A statement that returns rows
    /// gives an open record set with all rows fetched; any other gives a closed one.
    RecordSet execute(const std::string& sql, const Params& params = {});

    /// Rows changed (or found, with the FOUND_ROWS option) by the last statement; -1 when unknown.
    long long rowsAffected() const;

private:
    std::shared_ptr<detail::ConnectionImpl> impl_;
};

}  // namespace platform::database
