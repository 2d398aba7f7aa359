#include "platform/database/database.h"

#include <gtest/gtest.h>

#include "tests/mariadb/mariadb_server.h"

using namespace platform::database;

TEST(Explore, Basics) {
    RAVELIN_REQUIRE_MARIADB(server);
    server->resetDatabase();
    server->sql("CREATE TABLE t (id int auto_increment primary key, d datetime NOT NULL DEFAULT '0000-00-00 00:00:00', s varchar(5), n int) ;"
                "INSERT INTO t (s) VALUES ('äöü'), (NULL), ('');", "exchange");
    Connection c;
    c.open(server->connectionString());
    RecordSet rs = c.execute("select * from T");
    std::cerr << "count " << rs.recordCount() << "\n";
    for (; !rs.eof(); rs.moveNext()) {
        std::cerr << rs.absolutePosition() << " id=" << rs.field("ID").text() << " d=" << (rs.field("d").isNull() ? "NULL" : rs.field("d").text())
                  << " s=" << (rs.field("s").isNull() ? "NULL" : "'" + rs.field("s").text() + "'") << "\n";
    }
    RecordSet r2 = c.execute("select @@session.sql_mode, @@character_set_client, @@character_set_connection, @@character_set_results, connection_id()");
    for (auto& n : r2.columnNames()) std::cerr << n << "=" << r2.field(n).text() << "\n";
    std::string id = r2.field("connection_id()").text();
    server->sql("KILL CONNECTION " + id);
    try { c.execute("select 1"); std::cerr << "no error\n"; } catch (const platform::Error& e) { std::cerr << "err " << e.number() << " " << e.description() << "\n"; }
    try { RecordSet r3 = c.execute("select 1 as x"); std::cerr << "after: " << r3.field("x").text() << "\n"; } catch (const platform::Error& e) { std::cerr << "err2 " << e.description() << "\n"; }
    try { c.execute("select * from nothere"); } catch (const platform::Error& e) { std::cerr << "err3 " << e.description() << "\n"; }
    c.execute("insert into t (s) values (?)", {Value("abcdefgh")});
    std::cerr << server->sql("select * from t");
    Connection bad;
    try { bad.open("DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + server->host() + ";PORT=3306;DATABASE=exchange; USER=x;PASSWORD=y;OPTION=3;"); } catch (const platform::Error& e) { std::cerr << "err4 " << e.description() << "\n"; }
    try { bad.open("DRIVER={MySQL ODBC 3.51 Driver};SERVER=127.0.0.1;PORT=1;DATABASE=exchange; USER=x;PASSWORD=y;OPTION=3;"); } catch (const platform::Error& e) { std::cerr << "err5 " << e.description() << "\n"; }
}
