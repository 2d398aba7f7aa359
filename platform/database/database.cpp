/*
 * Runs SQL through ODBC and offers the results as in-memory record sets that behave like ADO's,
 * down to its error texts. Connection::execute passes a statement to ConnectionImpl, which
 * reconnects if needed, binds the parameters as text, fetches all rows at once and hands them to a
 * RecordSet. Field assignments change only that memory; updateBatch later turns the changed rows
 * into INSERT and UPDATE statements, using base tables from the column descriptions and keys from
 * information_schema. Connection and record sets share one ConnectionImpl, so closing the
 * connection also ends write-back for its record sets.
 */
#include "platform/database/database.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <unordered_map>

#include "platform/text/cp1252.h"

namespace platform::database {

namespace {

constexpr const char* kSource = "Microsoft OLE DB Provider for ODBC Drivers";
constexpr const char* kAdoSource = "ADODB.Recordset";

// Strict, so a value longer than its column (or one the column cannot hold) fails its statement
// instead of being cut; without NO_ZERO_DATE and NO_ZERO_IN_DATE, so the zero dates of the schema
// and its seed rows stay valid.
constexpr const char* kSessionSqlMode = "SET SESSION sql_mode='STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION'";

// Raises an Error with ADO's text for the number and the record-set source, whereas driver
// failures carry kSource. A number without a case gets an empty text. Being noreturn, it lets
// callers go on without a return of their own.
[[noreturn]] void adoError(long number) {
    const char* text = "";
    switch (number) {
    case errors::kNoCurrentRecord:
        text = "Either BOF or EOF is True, or the current record has been deleted. Requested "
               "operation requires a current record.";
        break;
    case errors::kItemNotFound:
        text = "Item cannot be found in the collection corresponding to the requested name or ordinal.";
        break;
    case errors::kObjectClosed:
        text = "Operation is not allowed when the object is closed.";
        break;
    case errors::kNotUpdatable:
        text = "Insufficient base table information for updating or refreshing.";
        break;
    case errors::kTooManyRows:
        text = "Key column information is insufficient or incorrect. Too many rows were affected by update.";
        break;
    case errors::kRowNotFound:
        text = "Row cannot be located for updating. Some values may have been changed since it was "
               "last read.";
        break;
    }
    throw Error(number, text, kAdoSource);
}

// SQL_NO_DATA does not count as success, so callers for which it is a normal outcome test for it
// first.
bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

struct Diagnostic {
    std::string state;
    long native = 0;
    std::string text;
};

// Reads the first diagnostic record of a handle. It has to run before the handle is freed, because
// the record goes with it.
Diagnostic diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    Diagnostic d;
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> msg(2048);
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, 1, state, &native, msg.data(),
                                 static_cast<SQLSMALLINT>(msg.size()), &len);
    if (succeeded(rc)) {
        d.state = reinterpret_cast<char*>(state);
        d.native = native;
        // For a cut message the driver reports the full length, so the length is held to the
        // buffer less its terminator (2047), and a negative one to 0.
        d.text.assign(reinterpret_cast<char*>(msg.data()),
                      std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)), msg.size() - 1));
    } else {
        d.text = "Unknown ODBC error";
    }
    return d;
}

bool isConnectionLost(const Diagnostic& d) {
    // The connection states of ODBC; the native codes below catch losses that arrive under a
    // general state such as HY000.
    if (d.state == "08S01" || d.state == "08003" || d.state == "08007") return true;
    // 5013/5014: Connector/ODBC's own read and write errors on the socket ("Write error: Connection
    // reset by peer (104)", HY000), seen when a statement with bound parameters meets a connection
    // that the server closed after its wait_timeout.
    switch (d.native) {
    // 2006 is the client library's "server has gone away", 2013 a connection lost during the
    // query, 2055 one lost with a system error.
    case 2006: case 2013: case 2055: case 5013: case 5014: return true;
    default: return false;
    }
}

// Doubles backticks inside the name, so a`b becomes `a``b` and the name cannot end its own
// quoting.
std::string quoteIdentifier(std::string_view name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

// Tells whether the connection string sets the key, ignoring case. A hit counts only at the start
// or after a semicolon, with spaces allowed between: "A=1; charset=x" has CHARSET, "MYCHARSET=x"
// does not.
bool hasKey(std::string_view connectionString, std::string_view key) {
    std::string lower = text::lower(connectionString);
    std::string k = text::lower(key) + "=";
    size_t pos = 0;
    while ((pos = lower.find(k, pos)) != std::string::npos) {
        size_t i = pos;
        while (i > 0 && lower[i - 1] == ' ') --i;
        if (i == 0 || lower[i - 1] == ';') return true;
        pos += k.size();
    }
    return false;
}

// A date written as text in the German regional form ("31.12.2026 09:10:34", as a VB date
// turns into text) becomes the server's form; ADO converted such a value by the regional settings.
Value serverDateTime(const Value& v) {
    // NULL stays NULL.
    if (!v) return v;
    int d = 0, m = 0, y = 0, hh = 0, mm = 0, ss = 0, used = 0;
    const char* t = v->c_str();
    // The conversions count towards n, the %n positions do not. "31.12.2026" gives n = 3 and used
    // = 10; with " 09:10:34" it is n = 6 and used = 19.
    int n = std::sscanf(t, "%2d.%2d.%4d%n %2d:%2d:%2d%n", &d, &m, &y, &used, &hh, &mm, &ss, &used);
    // Passes everything else through unchanged: a time with missing parts (n of 4 or 5), text
    // after the date, or a year below 1000 such as the one in "31.12.26".
    if ((n != 3 && n != 6) || static_cast<size_t>(used) != v->size() || y < 1000) return v;
    char buf[32];
    // "31.12.2026" becomes "2026-12-31". A date without a time stays without one.
    if (n == 3) std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    else std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mm, ss);
    return Value(buf);
}

// Accepts the older ODBC type codes beside the SQL_TYPE ones, so the conversion of dates does not
// depend on which of them the driver reports.
bool isDateTime(SQLSMALLINT type) {
    return type == SQL_TYPE_TIMESTAMP || type == SQL_TYPE_DATE || type == SQL_TIMESTAMP || type == SQL_DATE ||
           type == SQL_DATETIME;
}

}  // namespace

// Makes a value fit for a connection string: one with a semicolon or brace is put in braces and
// its closing braces are doubled, so a;b}c becomes {a;b}}c}. Other values are returned as they
// are.
std::string quoteConnectionValue(std::string_view value) {
    if (value.find_first_of(";{}") == std::string_view::npos) return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

// Removes the leading bracketed tags that driver manager and driver put before a message:
// "[A][B]Table missing" becomes "Table missing". Brackets later in the text stay, and so does a
// leading one that is never closed.
std::string stripDriverTags(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == '[') {
        size_t close = text.find(']', i);
        if (close == std::string_view::npos) break;
        i = close + 1;
    }
    return std::string(text.substr(i));
}

// One tally for the whole process, created on first use and shared by all connections.
Traffic& traffic() {
    static Traffic t;
    return t;
}

namespace detail {

// What ODBC tells of a result column. An empty baseTable means that the column cannot be written
// back, as with a computed expression; baseColumn is the name used in generated SQL, which differs
// from name under an alias.
struct Column {
    std::string name, baseTable, baseColumn, catalog;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
};

// hasRows means that the statement has a result set, even one with zero rows. A rowsAffected of -1
// means that no count is known.
struct Result {
    bool hasRows = false;
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    long long rowsAffected = -1;
};

struct TableInfo {
    std::vector<std::string> key;  // primary-key columns (lower case)
    std::string autoIncrement;     // lower case, empty when none
};

// The ODBC handles and state behind a Connection, also held by its record sets. opened is the
// caller's wish and connected the actual state: after a loss opened stays true, which is what
// allows the next statement to reconnect.
struct ConnectionImpl {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool opened = false;     // opened by the caller and not closed since
    bool connected = false;
    bool lost = false;  // the server closed the connection; reopen before the next statement
    std::string connectionString;
    long long rowsAffected = -1;
    // Keys of the tables written back, by "catalog.table", while this connection lasts: a table's
    // key does not change under a running agent, and looking it up costs a query per batch.
    std::map<std::string, TableInfo> tables;

    ~ConnectionImpl() { disconnect(); }

    // Turns the handle's diagnostic into an exception. A lost connection is only marked here and
    // raised as ConnectionFailure; the reconnect waits for the next statement, and the failed one
    // is not repeated.
    [[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle) {
        Diagnostic d = diagnostic(type, handle);
        std::string text = stripDriverTags(d.text);
        if (isConnectionLost(d)) {
            lost = true;
            // Whether the server's close is seen during the statement (2013) or before it (2006) is a
            // matter of timing; both are the dropped connection the callers retry once.
            if (text.rfind("Lost connection", 0) != 0) text = "Lost connection to server: " + text;
            // Callers can tell this type from a plain Error, which stands for a statement that
            // failed on a working connection.
            throw ConnectionFailure(errors::kProvider, text, kSource);
        }
        throw Error(errors::kProvider, text, kSource);
    }

    // Releases in the order ODBC asks for: disconnect, connection handle, environment. Handles are
    // reset to null, so a second call does nothing. opened and connectionString are left alone,
    // because connect also starts with this call and needs the string afterwards.
    void disconnect() {
        if (dbc != SQL_NULL_HDBC) {
            if (connected) SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            dbc = SQL_NULL_HDBC;
        }
        if (env != SQL_NULL_HENV) {
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            env = SQL_NULL_HENV;
        }
        connected = false;
        lost = false;
        tables.clear();
    }

    void connect() {
        // Drops what is left of an earlier connection, including the lost mark and the remembered
        // table keys.
        disconnect();
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            throw Error(errors::kProvider, "Cannot allocate the ODBC environment", kSource);
        // The ODBC version has to be set before a connection handle can be allocated from the
        // environment.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
            // Read before disconnect frees the environment that holds the message.
            Diagnostic d = diagnostic(SQL_HANDLE_ENV, env);
            disconnect();
            throw Error(errors::kProvider, stripDriverTags(d.text), kSource);
        }
        std::string cs = connectionString;
        // Text is UTF-8 throughout, so umlauts survive to the web front end.
        if (!hasKey(cs, "CHARSET")) {
            // "DSN=x" becomes "DSN=x;CHARSET=utf8mb4;". A character set given by the caller is
            // kept.
            if (!cs.empty() && cs.back() != ';') cs += ';';
            cs += "CHARSET=utf8mb4;";
        }
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()),
                                        static_cast<SQLSMALLINT>(cs.size()), out, sizeof out, &outLen,
                                        SQL_DRIVER_NOPROMPT);
        if (!succeeded(rc)) {
            // The same order again: disconnect frees dbc and its diagnostic with it.
            Diagnostic d = diagnostic(SQL_HANDLE_DBC, dbc);
            disconnect();
            throw ConnectionFailure(errors::kProvider, stripDriverTags(d.text), kSource);
        }
        // Set before the first statement, so that a later disconnect ends the session if that
        // statement throws.
        connected = true;
        // Runs for each new session, so a reconnected one gets the same mode. It has to be
        // runDirect: run would go through ensureOpen, which refuses while Connection::open has not
        // yet set opened.
        runDirect(kSessionSqlMode, {});
    }

    // Called before each statement of a caller. The test of opened comes first, so a connection
    // that the caller closed raises an error instead of coming back unasked.
    void ensureOpen() {
        if (!opened) adoError(errors::kObjectClosed);
        if (!connected || lost) connect();
    }

    Result run(const std::string& sql, const Params& params) {
        ensureOpen();
        return runDirect(sql, params);
    }

    // Runs one statement on the present connection, without the check for a lost one, and reads
    // its whole result into memory. The statement handle is gone on return, so a record set needs
    // no open cursor.
    Result runDirect(const std::string& sql, const Params& params) {
        SQLHSTMT st = SQL_NULL_HSTMT;
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) fail(SQL_HANDLE_DBC, dbc);
        // Frees the handle on every way out, including the exceptions of fail, which has read the
        // diagnostic by then.
        struct Guard {
            SQLHSTMT st;
            ~Guard() { SQLFreeHandle(SQL_HANDLE_STMT, st); }
        } guard{st};

        // Sized once, before binding: the driver keeps the address of each element, so the vector
        // must not grow until the statement has run. The same holds for the text in params.
        std::vector<SQLLEN> indicators(params.size());  // read by the driver when the statement runs
        bindParameters(st, params, indicators);
        // Counted before execution, so a statement that fails is counted too.
        noteStatement(sql);
        SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                     static_cast<SQLINTEGER>(sql.size()));
        Result result;
        // For an UPDATE or DELETE this means that no row was touched. It is a result, not an
        // error, and updateRow relies on the count of 0.
        if (rc == SQL_NO_DATA) {
            result.rowsAffected = 0;
            rowsAffected = 0;
            return result;
        }
        if (!succeeded(rc)) fail(SQL_HANDLE_STMT, st);

        SQLLEN count = -1;
        if (succeeded(SQLRowCount(st, &count))) result.rowsAffected = count;
        // Kept on the connection as well, for Connection::rowsAffected and updateRow. The next
        // statement overwrites it.
        rowsAffected = result.rowsAffected;

        SQLSMALLINT columns = 0;
        if (!succeeded(SQLNumResultCols(st, &columns))) fail(SQL_HANDLE_STMT, st);
        // No columns means no result set, as after an INSERT; execute then returns a closed record
        // set.
        if (columns <= 0) return result;

        result.hasRows = true;
        result.columns = describeColumns(st, columns);
        result.rows = fetchRows(st, result.columns);
        return result;
    }

    // Every parameter as text (NULL for an empty Value); `indicators` holds their lengths.
    void bindParameters(SQLHSTMT st, const Params& params, std::vector<SQLLEN>& indicators) {
        // Stands in as the data address for NULL and for empty text. The parameters are input
        // only, so sharing one static byte is enough.
        static char empty[1] = {0};
        for (size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            SQLPOINTER data = empty;
            SQLULEN size = 1;
            // "abc" is bound with length 3 and size 3, empty text with length 0 and size 1, and
            // NULL with SQL_NULL_DATA and size 1. The size stays at least 1 even where there is no
            // text.
            if (v) {
                indicators[i] = static_cast<SQLLEN>(v->size());
                if (!v->empty()) data = const_cast<char*>(v->data());
                size = std::max<SQLULEN>(1, v->size());
            } else {
                indicators[i] = SQL_NULL_DATA;
            }
            // Text of more than 4000 bytes is declared as a long type.
            SQLSMALLINT sqlType = size > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
            SQLRETURN rc =
                SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, sqlType,
                                 size, 0, data, indicators[i] > 0 ? indicators[i] : 0, &indicators[i]);
            if (!succeeded(rc)) fail(SQL_HANDLE_STMT, st);
        }
    }

    // Counts the statement as a read or a write, and forgets the tables' keys after a change of
    // the schema.
    void noteStatement(const std::string& sql) {
        // Skips blanks and opening parentheses, so "(SELECT ...) UNION ..." counts as a read. A
        // statement that starts with any word but select counts as a write, SHOW and SET among
        // them.
        const auto verb = sql.find_first_not_of(" \t\r\n(");
        const std::string_view word =
            verb == std::string::npos ? std::string_view() : std::string_view(sql).substr(verb);
        const bool reads = text::iequals(word.substr(0, 6), "select");
        // a table made, changed or dropped on this connection may have another key now
        for (std::string_view ddl : {"create", "alter", "drop", "rename"})
            if (text::iequals(word.substr(0, ddl.size()), ddl)) tables.clear();
        // The hook is optional and runs before the statement is sent.
        if (traffic().before) traffic().before(reads);
        ++(reads ? traffic().reads : traffic().writes);
    }

    std::vector<Column> describeColumns(SQLHSTMT st, SQLSMALLINT columns) {
        std::vector<Column> described;
        // ODBC numbers columns from 1; the vector built here starts at 0.
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            Column col;
            SQLCHAR name[512];
            SQLSMALLINT nameLen = 0, decimals = 0, nullable = 0;
            SQLULEN size = 0;
            if (!succeeded(SQLDescribeCol(st, static_cast<SQLUSMALLINT>(c), name, sizeof name, &nameLen,
                                          &col.type, &size, &decimals, &nullable)))
                fail(SQL_HANDLE_STMT, st);
            col.size = size;
            col.name = reinterpret_cast<char*>(name);
            col.baseTable = textAttribute(st, c, SQL_DESC_BASE_TABLE_NAME);
            col.baseColumn = textAttribute(st, c, SQL_DESC_BASE_COLUMN_NAME);
            col.catalog = textAttribute(st, c, SQL_DESC_CATALOG_NAME);
            // Falls back to the result's own name when the driver gives no base column.
            if (col.baseColumn.empty()) col.baseColumn = col.name;
            described.push_back(std::move(col));
        }
        return described;
    }

    std::vector<std::vector<Value>> fetchRows(SQLHSTMT st, const std::vector<Column>& columns) {
        std::vector<std::vector<Value>> rows;
        // One buffer serves all cells; readValue copies each piece out before the next call
        // overwrites it.
        std::vector<char> buffer(8192);
        while (true) {
            SQLRETURN rc = SQLFetch(st);
            if (rc == SQL_NO_DATA) break;
            if (!succeeded(rc)) fail(SQL_HANDLE_STMT, st);
            // Columns are read from left to right, since drivers may refuse SQLGetData in any
            // other order.
            std::vector<Value> row(columns.size());
            for (size_t c = 0; c < columns.size(); ++c)
                row[c] = readValue(st, static_cast<SQLUSMALLINT>(c + 1), columns[c].type, buffer);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // One value of the current row, read in pieces of the buffer's size.
    Value readValue(SQLHSTMT st, SQLUSMALLINT column, SQLSMALLINT type, std::vector<char>& buffer) {
        // Binary columns are fetched as raw bytes, because as SQL_C_CHAR they would arrive as
        // hexadecimal text.
        const bool binary = type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
        const SQLSMALLINT ctype = binary ? SQL_C_BINARY : SQL_C_CHAR;
        // Character data ends with a NUL in every piece, so 8191 of the 8192 bytes are usable. A
        // text of 20000 bytes arrives as 8191, 8191 and 3618.
        const size_t room = binary ? buffer.size() : buffer.size() - 1;
        std::string value;
        while (true) {
            SQLLEN ind = 0;
            SQLRETURN rc =
                SQLGetData(st, column, ctype, buffer.data(), static_cast<SQLLEN>(buffer.size()), &ind);
            if (rc == SQL_NO_DATA) break;
            if (!succeeded(rc)) fail(SQL_HANDLE_STMT, st);
            // NULL is told apart from empty text, which comes back as a Value holding "".
            if (ind == SQL_NULL_DATA) return std::nullopt;
            // The indicator gives what was left before this call, or SQL_NO_TOTAL if the driver
            // does not know. Either can exceed what the buffer holds, so the piece is limited to
            // room.
            size_t got =
                (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room) ? room : static_cast<size_t>(ind);
            value.append(buffer.data(), got);
            if (rc == SQL_SUCCESS) break;
            // SQL_SUCCESS_WITH_INFO: more data follows when the buffer was full.
            if (got < room) break;
        }
        return value;
    }

    // A failed query gives empty text instead of an exception: a missing base table or catalog
    // must not fail a SELECT, and matters only when the row is written back.
    std::string textAttribute(SQLHSTMT st, SQLSMALLINT column, SQLUSMALLINT field) {
        char buf[512] = {0};
        SQLSMALLINT len = 0;
        if (!succeeded(SQLColAttribute(st, static_cast<SQLUSMALLINT>(column), field, buf, sizeof buf, &len,
                                       nullptr)))
            return {};
        return std::string(buf);
    }
};

// original holds the values last known to be in the database and finds the row in an UPDATE;
// current holds what fields show and change. changed has one flag per column. An added row is
// pending even with no value set.
struct Row {
    std::vector<Value> original, current;
    std::vector<bool> changed;
    bool added = false;
    bool pending() const {
        return added || std::find(changed.begin(), changed.end(), true) != changed.end();
    }
};

// The state of a record set, shared with the Field objects taken from it, so a Field keeps it
// alive.
struct RecordSetData {
    std::shared_ptr<ConnectionImpl> connection;
    std::vector<Column> columns;
    std::vector<Row> rows;
    long position = 0;  // 0-based; -1 before the first row, rows.size() after the last
    bool open = false;
    mutable std::unordered_map<std::string, size_t> index;  // lower-case column name -> column
    mutable size_t indexed = 0;                              // columns.size() when index was built

    void requireOpen() const {
        if (!open) adoError(errors::kObjectClosed);
    }
    // The one check for a usable position. The reference holds only until rows changes: addNew may
    // move all rows to new memory.
    Row& currentRow() {
        requireOpen();
        if (position < 0 || position >= static_cast<long>(rows.size())) adoError(errors::kNoCurrentRecord);
        return rows[static_cast<size_t>(position)];
    }
    // Finds a column by name without regard to case, through an index built on the first lookup.
    // An unknown name raises kItemNotFound.
    size_t columnIndex(std::string_view name) const {
        requireOpen();
        // callers ask for fields by name all the time, over rows of a hundred columns
        if (indexed != columns.size()) {
            index.clear();
            // of columns with the same name the first one answers
            for (size_t i = 0; i < columns.size(); ++i) index.emplace(text::lower(columns[i].name), i);
            indexed = columns.size();
        }
        auto it = index.find(text::lower(name));
        if (it == index.end()) adoError(errors::kItemNotFound);
        return it->second;
    }
};

}  // namespace detail

// ---- Field ----

Field::Field(std::shared_ptr<detail::RecordSetData> data, size_t column)
    : data_(std::move(data)), column_(column) {}

const std::string& Field::name() const { return data_->columns.at(column_).name; }

// A Field stores its column but no row, so after moveNext the same Field reads the new current
// row.
const Value& Field::value() const { return data_->currentRow().current.at(column_); }

long Field::definedSize() const {
    data_->requireOpen();
    return static_cast<long>(data_->columns.at(column_).size);
}

// NULL and text without a leading number give 0; "12abc" gives 12 and "3.9" gives 3. Values out of
// range end at the limits of long long.
long long Field::toInt() const {
    const Value& v = value();
    if (!v) return 0;
    return std::strtoll(v->c_str(), nullptr, 10);
}

// Changes memory only. The column is marked even if the value is the same as before, so
// updateBatch will write it.
Field& Field::operator=(Value v) {
    detail::Row& row = data_->currentRow();
    row.current.at(column_) = std::move(v);
    row.changed.at(column_) = true;
    return *this;
}

// ---- RecordSet ----

RecordSet::RecordSet() : data_(std::make_shared<detail::RecordSetData>()) {}

// May be asked of a closed record set, where the other calls raise kObjectClosed.
bool RecordSet::isOpen() const { return data_->open; }

// Discards pending changes together with the rows and lets go of the connection. Closing a second
// time raises kObjectClosed.
void RecordSet::close() {
    data_->requireOpen();
    data_->open = false;
    data_->rows.clear();
    data_->columns.clear();
    data_->connection.reset();
}

long RecordSet::recordCount() const {
    data_->requireOpen();
    return static_cast<long>(data_->rows.size());
}

// Counted from 1, so the first row gives 1; -1 stands for a position outside the rows.
long RecordSet::absolutePosition() const {
    data_->requireOpen();
    if (data_->position < 0 || data_->position >= static_cast<long>(data_->rows.size())) return -1;
    return data_->position + 1;
}

// On an empty result position 0 is already past the end, so eof and bof are both true.
bool RecordSet::eof() const {
    data_->requireOpen();
    return data_->position >= static_cast<long>(data_->rows.size());
}

bool RecordSet::bof() const {
    data_->requireOpen();
    return data_->position < 0 || data_->rows.empty();
}

// Allowed on an empty record set, which then stays at eof.
void RecordSet::moveFirst() {
    data_->requireOpen();
    data_->position = 0;
}

void RecordSet::moveNext() {
    data_->requireOpen();
    // Moving from the last row to eof is allowed; another step from there raises kNoCurrentRecord.
    if (data_->position >= static_cast<long>(data_->rows.size())) adoError(errors::kNoCurrentRecord);
    ++data_->position;
}

// The name is checked here, the row only when the field is used.
Field RecordSet::field(std::string_view column) {
    return Field(data_, data_->columnIndex(column));
}

Value RecordSet::value(std::string_view column) const {
    size_t i = data_->columnIndex(column);
    return data_->currentRow().current.at(i);
}

std::vector<std::string> RecordSet::columnNames() const {
    data_->requireOpen();
    std::vector<std::string> names;
    for (const auto& c : data_->columns) names.push_back(c.name);
    return names;
}

bool RecordSet::hasColumn(std::string_view column) const {
    data_->requireOpen();
    for (const auto& c : data_->columns)
        if (text::iequals(c.name, column)) return true;
    return false;
}

// Appends a row of NULLs and makes it current. Nothing reaches the server before updateBatch.
void RecordSet::addNew() {
    data_->requireOpen();
    detail::Row row;
    row.original.assign(data_->columns.size(), Value());
    row.current.assign(data_->columns.size(), Value());
    row.changed.assign(data_->columns.size(), false);
    row.added = true;
    data_->rows.push_back(std::move(row));
    data_->position = static_cast<long>(data_->rows.size()) - 1;
}

// Takes back the changes of the current row only; other pending rows stay pending.
void RecordSet::cancelBatch() {
    detail::RecordSetData& d = *data_;
    detail::Row& row = d.currentRow();
    if (row.added) {
        // The position stays as it is, so the following row becomes current, or eof if there is
        // none.
        d.rows.erase(d.rows.begin() + d.position);
        return;
    }
    row.current = row.original;
    row.changed.assign(row.changed.size(), false);
}

namespace {

using detail::TableInfo;

// Reads the key and auto-increment column from information_schema. An empty catalog is bound as
// NULL, so COALESCE takes the current database. A table that is not found gives an empty
// TableInfo, which updateRow treats as a table without a key.
TableInfo tableInfo(detail::ConnectionImpl& conn, const std::string& catalog, const std::string& table) {
    TableInfo info;
    detail::Result r = conn.run(
        "SELECT COLUMN_NAME, COLUMN_KEY, EXTRA FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = COALESCE(?, DATABASE()) AND LOWER(TABLE_NAME) = LOWER(?) "
        "ORDER BY ORDINAL_POSITION",
        {catalog.empty() ? Value() : Value(catalog), Value(table)});
    for (const auto& row : r.rows) {
        std::string name = text::lower(row[0].value_or(""));
        if (row[1].value_or("") == "PRI") info.key.push_back(name);
        if (text::lower(row[2].value_or("")).find("auto_increment") != std::string::npos)
            info.autoIncrement = name;
    }
    return info;
}

// The table's key, looked up once while the connection lasts (a copy: a reconnection forgets them).
TableInfo cachedTableInfo(detail::ConnectionImpl& conn, const detail::Column& c) {
    // Lower case, so different spellings of a table share one entry, such as "shop.orders".
    std::string key = text::lower(c.catalog) + "." + text::lower(c.baseTable);
    auto it = conn.tables.find(key);
    // The lookup finishes before the entry is inserted. If it has to reconnect, which clears the
    // map, the iterator assigned here is still a new and valid one.
    if (it == conn.tables.end()) it = conn.tables.emplace(key, tableInfo(conn, c.catalog, c.baseTable)).first;
    return it->second;
}

// The one table of the statement, for an added row without values; empty when it has none or several.
std::string soleTable(const detail::RecordSetData& d) {
    // Columns without a base table are ignored, and names that differ only in case count as the
    // same table.
    std::string only;
    for (const auto& c : d.columns) {
        if (c.baseTable.empty()) continue;
        if (only.empty())
            only = c.baseTable;
        else if (!text::iequals(only, c.baseTable))
            return {};
    }
    return only;
}

// Changed columns by table (a statement over a join may change several), by lower-case name.
std::map<std::string, std::vector<size_t>> changedColumnsByTable(const detail::RecordSetData& d,
                                                                 const detail::Row& row,
                                                                 const std::string& onlyTable) {
    std::map<std::string, std::vector<size_t>> byTable;
    for (size_t i = 0; i < d.columns.size(); ++i) {
        if (!row.changed[i]) continue;
        // A changed column that belongs to no table cannot be written, so the whole row is refused
        // before any statement is sent.
        if (d.columns[i].baseTable.empty()) adoError(errors::kNotUpdatable);
        byTable[text::lower(d.columns[i].baseTable)].push_back(i);
    }
    if (row.added && byTable.empty()) {
        if (onlyTable.empty()) adoError(errors::kNotUpdatable);
        // Creates an entry without columns. insertRow then sends "INSERT INTO t () VALUES ()",
        // which MariaDB fills with the defaults.
        byTable[text::lower(onlyTable)];
    }
    return byTable;
}

// One table that a row is written to.
struct Target {
    std::string table;      // lower case
    std::string qualified;  // quoted, with its catalog
    TableInfo info;
};

Target targetOf(detail::ConnectionImpl& conn, const detail::RecordSetData& d, const std::string& table) {
    // A column of this table, for its catalog and spelling.
    size_t any = 0;
    // table is in lower case, so a column of it is looked up to get the spelling that the server
    // reported, which matters where table names are case-sensitive.
    for (size_t i = 0; i < d.columns.size(); ++i)
        if (text::iequals(d.columns[i].baseTable, table)) {
            any = i;
            break;
        }
    const detail::Column& ref = d.columns[any];
    Target t{table, {}, cachedTableInfo(conn, ref)};
    t.qualified =
        (ref.catalog.empty() ? "" : quoteIdentifier(ref.catalog) + ".") + quoteIdentifier(ref.baseTable);
    return t;
}

// INSERT of the changed columns; the auto-increment column of the table then takes the new id.
void insertRow(detail::ConnectionImpl& conn, const detail::RecordSetData& d, detail::Row& row,
               const Target& t, const std::vector<size_t>& changedColumns) {
    // Names, marks and values grow in the same loop, which keeps them in step. Unchanged columns
    // are left out, so the server applies its defaults to them.
    Params params;
    std::string names, marks;
    for (size_t i : changedColumns) {
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += quoteIdentifier(d.columns[i].baseColumn);
        marks += "?";
        params.push_back(row.current[i]);
    }
    conn.run("INSERT INTO " + t.qualified + " (" + names + ") VALUES (" + marks + ")", params);
    if (t.info.autoIncrement.empty()) return;
    for (size_t i = 0; i < d.columns.size(); ++i) {
        // Only a selected auto-increment column that the caller did not set takes the new id; a
        // value given by the caller stays.
        if (row.changed[i] || !text::iequals(d.columns[i].baseTable, t.table) ||
            !text::iequals(d.columns[i].baseColumn, t.info.autoIncrement))
            continue;
        // LAST_INSERT_ID belongs to the session, so it has to be read on this connection before
        // another INSERT. With the id in place, a later update of the row can find it by its key.
        detail::Result id = conn.run("SELECT LAST_INSERT_ID()", {});
        if (!id.rows.empty()) row.current[i] = id.rows[0][0];
    }
}

// The columns that find the row: its primary key when the statement selected all of it (byKey),
// otherwise every column of the table, to be matched on their original values.
std::vector<size_t> matchingColumns(const detail::RecordSetData& d, const Target& t, bool& byKey) {
    std::vector<size_t> match;
    // Starts as true for a table with a key and turns false as soon as one key column is missing
    // from the selection.
    byKey = !t.info.key.empty();
    for (const std::string& k : t.info.key) {
        bool found = false;
        for (size_t i = 0; i < d.columns.size(); ++i)
            if (text::iequals(d.columns[i].baseTable, t.table) && text::iequals(d.columns[i].baseColumn, k)) {
                match.push_back(i);
                found = true;
                break;
            }
        if (!found) byKey = false;
    }
    if (!byKey) {
        // Part of a key is not enough. With the key (a, b) and a selection of a and c, the result
        // is a and c, not a alone.
        match.clear();
        for (size_t i = 0; i < d.columns.size(); ++i)
            if (text::iequals(d.columns[i].baseTable, t.table)) match.push_back(i);
    }
    return match;
}

// UPDATE of the changed columns of the one row that the original values find.
void updateRow(detail::ConnectionImpl& conn, const detail::RecordSetData& d, const detail::Row& row,
               const Target& t, const std::vector<size_t>& changedColumns) {
    Params params;
    std::string set, where;
    // With ID as the key and f0 changed, the statement becomes UPDATE `b` SET `f0` = ? WHERE `ID`
    // <=> ?, with the catalog before the table name if there is one.
    for (size_t i : changedColumns) {
        if (!set.empty()) set += ", ";
        set += quoteIdentifier(d.columns[i].baseColumn) + " = ?";
        params.push_back(row.current[i]);
    }
    bool byKey = false;
    Params whereParams;
    for (size_t i : matchingColumns(d, t, byKey)) {
        // The operator <=> also matches NULL with NULL, where a plain = would never be true and a
        // row with a NULL could not be found.
        if (!where.empty()) where += " AND ";
        where += quoteIdentifier(d.columns[i].baseColumn) + " <=> ?";
        // The original value, so a row whose key column was itself changed is still found under
        // its old key.
        whereParams.push_back(row.original[i]);
    }
    // Without the key in the selection the values may match several different rows: refuse
    // rather than change the wrong one. Identical rows of a table without a key cannot be told
    // apart; one of them takes the change.
    if (!byKey && !t.info.key.empty()) {
        detail::Result n = conn.run("SELECT COUNT(*) FROM " + t.qualified + " WHERE " + where, whereParams);
        if (!n.rows.empty() && std::atoll(n.rows[0][0].value_or("0").c_str()) > 1)
            adoError(errors::kTooManyRows);
    }
    // Marks are filled by position: SET comes before WHERE in the text, so its values come first.
    params.insert(params.end(), whereParams.begin(), whereParams.end());
    conn.run("UPDATE " + t.qualified + " SET " + set + " WHERE " + where + (byKey ? "" : " LIMIT 1"), params);
    // Has to follow the UPDATE directly, because each statement overwrites rowsAffected. A count
    // of 0 is raised as a row that cannot be located.
    if (conn.rowsAffected == 0) adoError(errors::kRowNotFound);
}

}  // namespace

// Writes the pending rows one after another, each by its own statements. An Error does not stop
// the loop: the remaining rows are still tried and the first error is raised at the end. Rows that
// were written are no longer pending, so another call tries only the failed ones.
void RecordSet::updateBatch() {
    detail::RecordSetData& d = *data_;
    d.requireOpen();
    if (!d.connection) adoError(errors::kObjectClosed);
    detail::ConnectionImpl& conn = *d.connection;
    const std::string onlyTable = soleTable(d);

    std::exception_ptr firstError;  // as raised, so a ConnectionFailure stays one
    for (detail::Row& row : d.rows) {
        if (!row.pending()) continue;
        // Done in the row itself, so the field shows the server's form of the date afterwards.
        // Only changed columns of a date type are touched.
        for (size_t i = 0; i < d.columns.size(); ++i)
            if (row.changed[i] && isDateTime(d.columns[i].type))
                row.current[i] = serverDateTime(row.current[i]);
        try {
            for (const auto& [table, changedColumns] : changedColumnsByTable(d, row, onlyTable)) {
                const Target target = targetOf(conn, d, table);
                if (row.added)
                    insertRow(conn, d, row, target, changedColumns);
                else
                    updateRow(conn, d, row, target, changedColumns);
            }
            // From here on the written values are the ones that find the row, and a row just
            // inserted is treated as an existing one, so its next change becomes an UPDATE.
            row.original = row.current;
            row.changed.assign(row.changed.size(), false);
            row.added = false;
        } catch (const Error&) {
            if (!firstError) firstError = std::current_exception();
        }
    }
    // Raised only after all rows were tried; the rows written before stay written.
    if (firstError) std::rethrow_exception(firstError);
}

// ---- Connection ----

Connection::Connection() : impl_(std::make_shared<detail::ConnectionImpl>()) {}
// Disconnects explicitly, because record sets may still hold the shared state and would otherwise
// keep the session open. With opened false, their updateBatch raises kObjectClosed instead of
// reconnecting. impl_ is null after a move.
Connection::~Connection() {
    if (impl_) {
        impl_->opened = false;
        impl_->disconnect();
    }
}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (impl_) {
            // The connection being replaced is closed just as in the destructor, since its record
            // sets may outlive it too.
            impl_->opened = false;
            impl_->disconnect();
        }
        impl_ = std::move(other.impl_);
    }
    return *this;
}

// Connects at once, so a wrong connection string fails here and not at the first statement. opened
// is set last: if connect throws, the object counts as closed.
void Connection::open(const std::string& connectionString) {
    impl_->opened = false;
    impl_->connectionString = connectionString;
    impl_->connect();
    impl_->opened = true;
}

void Connection::close() {
    impl_->opened = false;
    impl_->disconnect();
}

// Tells whether the caller has it open, not whether the server still answers; a dropped connection
// shows only when a statement fails.
bool Connection::isOpen() const { return impl_ && impl_->opened; }

// Returns an open record set on its first row for a statement with a result set, and a closed one
// for any other.
RecordSet Connection::execute(const std::string& sql, const Params& params) {
    if (!impl_) adoError(errors::kObjectClosed);
    detail::Result r = impl_->run(sql, params);
    RecordSet rs;
    if (r.hasRows) {
        rs.data_->connection = impl_;
        rs.data_->columns = std::move(r.columns);
        for (auto& values : r.rows) {
            detail::Row row;
            // Copied first and moved into current afterwards; the size for changed has to be taken
            // before the move empties values.
            row.original = values;
            row.changed.assign(values.size(), false);
            row.current = std::move(values);
            rs.data_->rows.push_back(std::move(row));
        }
        rs.data_->position = 0;
        rs.data_->open = true;
    }
    return rs;
}

// The count of the last statement, including those that updateBatch sends; -1 before the first one
// or after the object was moved from.
long long Connection::rowsAffected() const { return impl_ ? impl_->rowsAffected : -1; }

}  // namespace platform::database
