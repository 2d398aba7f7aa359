/*
 * Runs the database layer against a MariaDB server, except for two tests that only check text
 * helpers. The database tests mostly write through a Connection or a RecordSet and then read the
 * tables through the server object's own sql call, so a wrong value cannot be hidden by the code
 * that wrote it. Expected texts from that call have tabs between columns and a newline after each
 * row. Failures are checked by error number and often by exact wording, which callers see as well.
 * Several tests depend on statement order: generated keys, the current row and pending changes
 * carry over from one step to the next.
 */
#include "platform/database/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/test_support.h"

#include "tests/mariadb/mariadb_server.h"

using namespace platform::database;

namespace {

using ravelin::test::errorNumberOf;

// Fixture that gives each test a reset database and an open connection. Tests that change
// server-wide state, such as users or the global SQL mode, have to undo it themselves.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = ravelin::test::MariaDbServer::shared();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the bodies may
        // use server without a null check.
        if (server == nullptr) GTEST_SKIP() << "MariaDB not available: " << ravelin::test::MariaDbServer::reason();
        // The reset comes before the open, so db starts its session on the database as the reset
        // left it.
        server->resetDatabase();
        db.open(server->connectionString());
    }
    // Points to the shared server; the fixture never deletes it.
    ravelin::test::MariaDbServer* server = nullptr;
    Connection db;
};

}  // namespace

// Only ';', '{' and '}' cause bracing; a space or '=' does not. Inside the braces just '}' is
// doubled, since it would otherwise end the value: "a}b" becomes "{a}}b}", while "{x" becomes
// "{{x}".
TEST(ConnectionString, ValuesThatWouldChangeItsMeaningGoInBraces) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"q4tmzw7k", "q4tmzw7k"},
        {"pass word=x", "pass word=x"},
        {"a;b", "{a;b}"},
        {"a}b", "{a}}b}"},
        {"{x", "{{x}"},
        {"x;PORT=1;", "{x;PORT=1;}"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteConnectionValue(c.in), c.out) << c.in;
}

// Only closed tags at the very start go, however many follow each other. A bracket later in the
// text belongs to the message, and a tag without its ']' leaves the text as it was.
TEST(Diagnostics, DriverTagsAreRemoved) {
    EXPECT_EQ(stripDriverTags("[ma-3.1.15][10.11.19-MariaDB-0+deb12u1]Lost connection to server during query"),
              "Lost connection to server during query");
    EXPECT_EQ(stripDriverTags("[ma-3.1.15]Can't connect"), "Can't connect");
    EXPECT_EQ(stripDriverTags("Table 'x' [sic]"), "Table 'x' [sic]");
    EXPECT_EQ(stripDriverTags("[unclosed"), "[unclosed");
}

TEST_F(DatabaseTest, ConnectFailuresCarryTheServersTextWithoutTags) {
    Connection other;
    try {
        other.open("DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + server->host() +
                   ";PORT=3306;DATABASE=exchange; USER=nobody;PASSWORD=wrong;OPTION=3;");
        FAIL() << "login accepted";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), errors::kProvider);
        // rfind with position 0 tests for a prefix. It also proves that the tags are gone, as a
        // leading "[" would shift the text.
        EXPECT_EQ(e.description().rfind("Access denied for user 'nobody'", 0), 0u) << e.description();
    }
    EXPECT_FALSE(other.isOpen());
    // A failed open leaves the object closed, so the statement gives 3704 and not another login
    // error.
    EXPECT_EQ(errorNumberOf([&] { other.execute("select 1"); }), errors::kObjectClosed);
}

TEST_F(DatabaseTest, PasswordWithSemicolonReachesTheServerInBraces) {
    // Holds all three special characters; quoted it reads "{se;cr}}et{x}". Unquoted, the ';' would
    // end the password after "se".
    const std::string password = "se;cr}et{x";
    server->sql("CREATE USER 'braced'@'%' IDENTIFIED BY 'se;cr}et{x'; GRANT ALL ON exchange.* TO 'braced'@'%';", "");
    Connection other;
    other.open("DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + server->host() +
               ";PORT=3306;DATABASE=exchange; USER=braced;PASSWORD=" + quoteConnectionValue(password) +
               ";OPTION=3;");
    EXPECT_EQ(other.execute("select current_user() as u").field("u").text(), "braced@%");
    server->sql("DROP USER 'braced'@'%';", "");
}

// Sends quotes, backslashes, a lone '?', SQL text, control characters and a text of over 20000
// bytes as parameters. The third value is 21 characters long but takes more bytes in UTF-8, so a
// char_length of 21 shows that it was not stored as single bytes.
TEST_F(DatabaseTest, ParametersKeepEveryCharacter) {
    db.execute("CREATE TABLE p (id int auto_increment primary key, v longtext)");
    std::string ascii;
    // Starts at 1, so the text holds the 127 ASCII characters without the NUL.
    for (int c = 1; c < 128; ++c) ascii += static_cast<char>(c);
    const Value values[] = {
        Value("O'Brien \"quoted\""), Value("C:\\ExchangeScripts\\new\\"), Value("Grüße, Ärger, Öl, ß €"),
        Value(""), Value(), Value("?"), Value("'; DROP TABLE p; --"), Value(ascii),
        Value(std::string(20000, 'x') + "ä"),
    };
    // One insert per value in order gives ids 1, 2, 3 and so on, which the ORDER BY and the later
    // lookup of id 3 rely on.
    for (const auto& v : values) db.execute("INSERT INTO p (v) VALUES (?)", {v});
    RecordSet rs = db.execute("SELECT v FROM p WHERE id > ? ORDER BY id", {Value("0")});
    // An ASSERT, because with fewer rows the loop below would run past the end and throw 3021.
    ASSERT_EQ(rs.recordCount(), static_cast<long>(std::size(values)));
    for (const auto& v : values) {
        // Compares optionals, so the empty text and NULL, which are neighbours in the list, must
        // come back as different values.
        EXPECT_EQ(rs.field("v").value(), v);
        rs.moveNext();
    }
    // Stored as real UTF-8 characters, as other clients of the database read them.
    EXPECT_EQ(server->sql("SELECT char_length(v), v = 'Grüße, Ärger, Öl, ß €' FROM p WHERE id = 3"), "21\t1\n");
    // The same value used for a match.
    EXPECT_EQ(db.execute("SELECT id FROM p WHERE v = ?", {Value("Grüße, Ärger, Öl, ß €")}).field("id").text(), "3");
}

TEST_F(DatabaseTest, RecordSetNavigationAndFields) {
    db.execute("CREATE TABLE n (ID int primary key, Name varchar(20))");
    db.execute("INSERT INTO n VALUES (1, 'eins'), (2, NULL), (3, '')");
    // The table was created as "n"; this works only on a server that ignores case in table names.
    RecordSet rs = db.execute("select * from N order by id");
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_FALSE(rs.bof());
    EXPECT_EQ(rs.absolutePosition(), 1);
    EXPECT_EQ(rs.field("name").text(), "eins");
    EXPECT_EQ(rs.columnNames(), (std::vector<std::string>{"ID", "Name"}));
    rs.moveNext();
    EXPECT_EQ(rs.absolutePosition(), 2);
    EXPECT_TRUE(rs.field("NAME").isNull());
    rs.moveNext();
    EXPECT_FALSE(rs.field("Name").isNull());
    EXPECT_EQ(rs.field("Name").text(), "");
    EXPECT_EQ(rs.field("id").toInt(), 3);
    // Stepping from the last row to EOF is allowed; only a further moveNext from there is error
    // 3021.
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    EXPECT_EQ(rs.absolutePosition(), -1);
    EXPECT_EQ(errorNumberOf([&] { rs.field("Name").text(); }), errors::kNoCurrentRecord);
    EXPECT_EQ(errorNumberOf([&] { rs.moveNext(); }), errors::kNoCurrentRecord);
    // The record set is at EOF here, so an unknown name is reported as 3265 ahead of the missing
    // current row.
    EXPECT_EQ(errorNumberOf([&] { rs.field("missing"); }), errors::kItemNotFound);
    rs.moveFirst();
    EXPECT_EQ(rs.field("ID").text(), "1");

    RecordSet empty = db.execute("select * from n where id > 10");
    EXPECT_EQ(empty.recordCount(), 0);
    EXPECT_EQ(empty.absolutePosition(), -1);
    EXPECT_TRUE(empty.eof());
    EXPECT_TRUE(empty.bof());
    // On an empty record set moveFirst does nothing and does not throw; only reading a field does.
    empty.moveFirst();
    EXPECT_EQ(errorNumberOf([&] { empty.field("ID").text(); }), errors::kNoCurrentRecord);

    RecordSet none = db.execute("update n set Name = 'x' where ID = 1");
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(db.rowsAffected(), 1);
    EXPECT_EQ(errorNumberOf([&] { none.recordCount(); }), errors::kObjectClosed);
    EXPECT_EQ(errorNumberOf([&] { none.close(); }), errors::kObjectClosed);
    rs.close();
    EXPECT_EQ(errorNumberOf([&] { rs.eof(); }), errors::kObjectClosed);
}

// The key is LFD, not the first column ID, which holds 7 in both rows read. Matching on ID would
// change both rows with each update.
TEST_F(DatabaseTest, BatchUpdateByPrimaryKeyAndInsertWithGeneratedKey) {
    db.execute("CREATE TABLE OeffentlicheOrdner (ID bigint(8) NOT NULL DEFAULT '0', Ordner varchar(100), "
               "Domain varchar(100), LFD int(10) NOT NULL auto_increment, status varchar(10) NOT NULL DEFAULT '', "
               "PRIMARY KEY (LFD))");
    db.execute("INSERT INTO OeffentlicheOrdner (ID, Ordner, Domain) VALUES (7, 'a', 'a.de'), (7, 'b', 'b.de'), "
               "(8, 'c', 'c.de')");
    // Reads LFD 1 and 2. The third row stays outside the record set and must come through
    // unchanged.
    RecordSet rs = db.execute("select * from OeffentlicheOrdner where ID = ? order by LFD", {Value("7")});
    rs.field("Ordner") = "ä-neu";
    rs.moveNext();
    rs.field("Domain") = std::nullopt;
    // status is not assigned below, yet the row ends up with the column's default '' and not with
    // the NULL that addNew shows, which a NOT NULL column would refuse.
    rs.addNew();
    rs.field("ID") = 7;
    rs.field("Ordner") = "neu";
    rs.updateBatch();
    EXPECT_EQ(rs.field("LFD").text(), "4");  // read back into the added row
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(server->sql("select LFD, ID, Ordner, ifnull(Domain,'NULL'), status from oeffentlicheordner order by LFD"),
              "1\t7\tä-neu\ta.de\t\n"
              "2\t7\tb\tNULL\t\n"
              "3\t8\tc\tc.de\t\n"
              "4\t7\tneu\tNULL\t\n");

    // A second batch writes only what changed since.
    rs.field("status") = "x";
    // The added row is still current and now counts as a read row: it gets an UPDATE matched on
    // the LFD 4 read back, not a second INSERT.
    rs.updateBatch();
    EXPECT_EQ(server->sql("select status from oeffentlicheordner where LFD = 4"), "x\n");

    // A row that another client deleted: the batch reports it and still writes the other rows.
    server->sql("delete from oeffentlicheordner where LFD = 1");
    rs.moveFirst();
    rs.field("status") = "gone";
    // Puts the good change after the failing one, so "kept" reaches the table only if the batch
    // carries on past the error.
    rs.moveNext();
    rs.field("status") = "kept";
    try {
        rs.updateBatch();
        FAIL() << "update of a deleted row succeeded";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), errors::kRowNotFound);
        EXPECT_EQ(e.description(),
                  "Row cannot be located for updating. Some values may have been changed since it was last read.");
    }
    EXPECT_EQ(server->sql("select status from oeffentlicheordner where LFD = 2"), "kept\n");
}

TEST_F(DatabaseTest, BatchUpdateEdgeCases) {
    db.execute("CREATE TABLE u (ID int primary key, Domain varchar(20), Ordner varchar(20))");
    db.execute("INSERT INTO u VALUES (1, 'a.de', 'x'), (2, 'a.de', 'x'), (3, 'b.de', 'y')");
    // A value set to what it was already is no conflict.
    RecordSet same = db.execute("select * from u where ID = 3");
    // The server normally counts only rows whose values really change, here 0, which would look
    // like a deleted row. With FOUND_ROWS it counts the matched row, 1.
    same.field("Ordner") = "y";
    same.updateBatch();

    // Without the key selected: a unique match is written, an ambiguous one refused.
    RecordSet partial = db.execute("select Domain, Ordner from u order by Domain");
    partial.field("Ordner") = "z";  // matches rows 1 and 2
    try {
        partial.updateBatch();
        FAIL() << "ambiguous update written";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.description(),
                  "Key column information is insufficient or incorrect. Too many rows were affected by update.");
    }
    // The failed batch left the first row current, so two steps lead to the row with b.de.
    partial.moveNext();
    partial.moveNext();
    partial.field("Ordner") = "w";
    EXPECT_ANY_THROW(partial.updateBatch());  // the first row is still pending and ambiguous
    EXPECT_EQ(server->sql("select ID, Ordner from u order by ID"), "1\tx\n2\tx\n3\tw\n");

    // A date in the regional text form is written as the date it names.
    db.execute("ALTER TABLE u ADD anlegedatum datetime NULL");
    RecordSet dated = db.execute("select * from u where ID = 1");
    // Day comes before month: 31.12.2026 has to arrive as 2026-12-31.
    dated.field("anlegedatum") = "31.12.2026 09:10:34";
    dated.updateBatch();
    EXPECT_EQ(server->sql("select anlegedatum from u where ID = 1"), "2026-12-31 09:10:34\n");

    // A computed column cannot be written back.
    RecordSet computed = db.execute("select ID, concat(Domain, '!') as d from u where ID = 1");
    // Assigning is accepted for any selected column; the error comes only when the batch tries to
    // write it.
    computed.field("d") = "q";
    EXPECT_EQ(errorNumberOf([&] { computed.updateBatch(); }), errors::kNotUpdatable);
}

// The key of a table is looked up once while the connection lasts, and again once the table may
// have changed: a key added later decides how the next batch matches its row.
TEST_F(DatabaseTest, BatchUpdateLooksUpATablesKeyOncePerConnection) {
    db.execute("CREATE TABLE k (ID int, Name varchar(10))");
    db.execute("INSERT INTO k VALUES (1, 'a'), (2, 'a')");
    // Changes row 1 and returns how many reading statements the batch itself sent. The counter is
    // taken after the SELECT, so that one is left out, and the UPDATE counts as a write.
    const auto readsFor = [&](const std::string& name) {
        RecordSet rs = db.execute("SELECT ID, Name FROM k WHERE ID = 1");
        rs.field("Name") = name;
        const long before = traffic().reads;
        rs.updateBatch();
        return traffic().reads - before;
    };
    EXPECT_EQ(readsFor("b"), 1);  // the key
    // The table has no key yet, so the answer "no key" is remembered too.
    EXPECT_EQ(readsFor("c"), 0);
    db.execute("ALTER TABLE k ADD PRIMARY KEY (ID)");
    // The ALTER went through the same connection and made it forget what it knew about the table.
    EXPECT_EQ(readsFor("d"), 1);
    db.open(server->connectionString());
    EXPECT_EQ(readsFor("e"), 1);  // a new connection
    EXPECT_EQ(readsFor("f"), 0);
    EXPECT_EQ(server->sql("SELECT ID, Name FROM k ORDER BY ID"), "1\tf\n2\ta\n");
}

TEST_F(DatabaseTest, BatchUpdateWithoutKeyMatchesAllOriginalValuesAndOneRow) {
    db.execute("CREATE TABLE ipconfig (Status int(11) NOT NULL DEFAULT '0', IPAdresse varchar(15) NOT NULL "
               "DEFAULT '', NameErsteDomain varchar(100))");
    db.execute("INSERT INTO ipconfig VALUES (1, '10.0.0.5', NULL), (1, '10.0.0.5', NULL), (1, '10.0.0.6', 'x.de')");
    RecordSet rs = db.execute("select * from IPConfig where Status = 1");
    ASSERT_EQ(rs.recordCount(), 3);
    // The original values match two rows, but without a key they cannot be told apart, so exactly
    // one is changed. In a table with a key the same case is refused.
    rs.field("Status") = 0;  // first of two identical rows
    rs.moveNext();
    rs.moveNext();
    // Both changed rows are matched on all their original values. In the first one NameErsteDomain
    // is NULL, which a plain "= NULL" would never match.
    rs.field("NameErsteDomain") = "y.de";
    rs.updateBatch();
    EXPECT_EQ(server->sql("select Status, IPAdresse, ifnull(NameErsteDomain,'NULL') from ipconfig order by "
                          "IPAdresse, Status"),
              "0\t10.0.0.5\tNULL\n"
              "1\t10.0.0.5\tNULL\n"
              "1\t10.0.0.6\ty.de\n");
}

// In SQL text a backtick inside a quoted name is doubled, while field() takes the real name with
// one. The generated UPDATE and INSERT have to double it again for both table and column.
TEST_F(DatabaseTest, BatchUpdateQuotesNamesThatHoldABacktick) {
    db.execute("CREATE TABLE `Kunde``s Ordner` (ID int NOT NULL auto_increment, `Wert``alt` varchar(20), "
               "PRIMARY KEY (ID))");
    db.execute("INSERT INTO `Kunde``s Ordner` (`Wert``alt`) VALUES ('a')");
    RecordSet rs = db.execute("select * from `Kunde``s Ordner`");
    rs.field("Wert`alt") = "b";
    rs.addNew();
    rs.field("Wert`alt") = "c";
    rs.updateBatch();
    EXPECT_EQ(rs.field("ID").text(), "2");
    EXPECT_EQ(server->sql("select ID, `Wert``alt` from `Kunde``s Ordner` order by ID"), "1\tb\n2\tc\n");
}

// The server's own mode as a lenient installation has it, for connections opened meanwhile.
class LenientServer {
public:
    // Reads the old mode in the initializer list, before the body clears it. The global mode
    // applies only to sessions started later, so a test must open its connection after creating
    // this object.
    explicit LenientServer(ravelin::test::MariaDbServer& server)
        : server_(server), mode_(server.sql("select @@global.sql_mode", "")) {
        // The result text ends with a newline, which would otherwise end up inside the quoted mode
        // when it is restored.
        if (!mode_.empty() && mode_.back() == '\n') mode_.pop_back();
        server_.sql("SET GLOBAL sql_mode=''", "");
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT or
    // an exception.
    ~LenientServer() { server_.sql("SET GLOBAL sql_mode='" + mode_ + "'", ""); }

private:
    ravelin::test::MariaDbServer& server_;
    std::string mode_;
};

TEST_F(DatabaseTest, AValueLongerThanItsColumnIsRefusedNeverCut) {
    LenientServer lenient(*server);
    // The fixture's db was opened before the mode was cleared; this session starts under the
    // lenient mode, so strictness can only come from open().
    Connection c;
    c.open(server->connectionString());
    c.execute("CREATE TABLE s (id int primary key, t varchar(5) NOT NULL DEFAULT '', "
              "d datetime NOT NULL DEFAULT '0000-00-00 00:00:00')");
    c.execute("INSERT INTO s (id, t) VALUES (1, 'alt')");
    struct Case {
        const char* name;
        std::function<void()> write;
    } cases[] = {
        {"insert with a parameter", [&] { c.execute("INSERT INTO s (id, t) VALUES (2, ?)", {Value("abcdef")}); }},
        {"update with a literal", [&] { c.execute("UPDATE s SET t = 'abcdef' WHERE id = 1"); }},
        {"changed record", [&] {
             RecordSet rs = c.execute("select * from s");
             rs.field("t") = "abcdef";
             rs.updateBatch();
         }},
        {"added record", [&] {
             RecordSet rs = c.execute("select * from s");
             rs.addNew();
             rs.field("id") = 3;
             // Six characters in eleven bytes; the last one is too many for varchar(5).
             rs.field("t") = "\u00e4\u00f6\u00fc\u00df\u00e9x";
             rs.updateBatch();
         }},
    };
    for (const auto& k : cases) {
        try {
            k.write();
            // ADD_FAILURE does not return, so the remaining ways are still tried.
            ADD_FAILURE() << k.name << ": written";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.number(), errors::kProvider) << k.name;
            EXPECT_EQ(e.description(), "Data too long for column 't' at row 1") << k.name;
        }
    }
    EXPECT_EQ(server->sql("select id, t, d from s"), "1\talt\t0000-00-00 00:00:00\n") << "nothing written";
    EXPECT_EQ(c.execute("select * from s").field("t").definedSize(), 5) << "in characters, not bytes";
    // Five characters fit however many bytes they take; zero dates stay valid.
    c.execute("INSERT INTO s (id, t, d) VALUES (2, ?, '0000-00-00 00:00:00')", {Value("\u00e4\u00f6\u00fc\u00df\u00e9")});
    EXPECT_EQ(server->sql("select t, d from s where id = 2"), "\u00e4\u00f6\u00fc\u00df\u00e9\t0000-00-00 00:00:00\n");
}

TEST_F(DatabaseTest, ReconnectsAfterTheServerClosedTheConnection) {
    LenientServer lenient(*server);
    // Opens again under the lenient global mode, which the later reconnect will meet as well.
    db.open(server->connectionString());
    db.execute("CREATE TABLE k (id int primary key, v varchar(10))");
    db.execute("INSERT INTO k VALUES (1, 'a')");
    // Killed by the administrator, or closed by the server after the session's wait_timeout: the
    // driver words the second as a write error on the socket when the statement has parameters.
    const struct {
        const char* how;
        std::function<void(const std::string& id)> close;
    } ways[] = {
        {"killed", [&](const std::string& id) { server->sql("KILL CONNECTION " + id, ""); }},
        {"wait_timeout",
         [&](const std::string&) {
             // The session closes after one idle second; the sleep of 2.5 seconds leaves a margin.
             // The setting ends with that session, so the next one is not cut off the same way.
             db.execute("SET SESSION wait_timeout = 1");
             std::this_thread::sleep_for(std::chrono::milliseconds(2500));
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        RecordSet rows = db.execute("select * from k");
        std::string id = db.execute("select connection_id() as id").field("id").text();
        way.close(id);
        try {
            // The failing statement is reported and not silently repeated; only the following one
            // reconnects.
            db.execute("select * from k where v = ?", {Value("a")});
            ADD_FAILURE() << "statement on a closed connection succeeded";
        } catch (const platform::database::ConnectionFailure& e) {
            EXPECT_EQ(e.description().substr(0, 15), "Lost connection") << e.description();
        }
        // A different id proves a new session.
        EXPECT_NE(db.execute("select connection_id() as id").field("id").text(), id);
        // Record sets read before the loss write back over the new connection, whose session is
        // strict again: a value too long for its column is refused, not cut.
        rows.field("v") = "abcdefghijklmnop";
        EXPECT_THROW(rows.updateBatch(), platform::Error);
        // The refused value was still pending; this replaces it, and the row is again found by its
        // key id.
        rows.field("v") = "b";
        rows.updateBatch();
        EXPECT_EQ(server->sql("select v from k"), "b\n");
        // Puts 'a' back, so the second round starts from the same row.
        db.execute("UPDATE k SET v = 'a'");
    }
}

TEST_F(DatabaseTest, AServerThatCannotBeReachedIsAConnectionFailure) {
    Connection other;
    EXPECT_THROW(other.open("DRIVER={MySQL ODBC 3.51 Driver};SERVER=127.0.0.1;PORT=1;DATABASE=exchange;USER=x;"
                            "PASSWORD=y;OPTION=3;"),
                 platform::database::ConnectionFailure);
    // A statement's own fault is not one.
    try {
        db.execute("select * from no_such_table");
        ADD_FAILURE() << "the statement succeeded";
    } catch (const platform::database::ConnectionFailure& e) {
        // This handler has to come first: ConnectionFailure derives from Error, so the general one
        // would catch it too and hide the mistake.
        ADD_FAILURE() << "taken for a connection failure: " << e.description();
    } catch (const platform::Error&) {
    }
}
