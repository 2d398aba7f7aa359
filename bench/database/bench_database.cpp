// Prints the database layer's statement rate, record-set fetch time and batch-update rate
// against a private MariaDB server on loopback.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/database/database.h"
#include "tests/mariadb/mariadb_server.h"

using namespace platform::database;
using Clock = std::chrono::steady_clock;

namespace {

// Measured on the steady clock, so a change of the system time during a run cannot distort the
// result.
double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Both counts are optional: without arguments 2000 single statements and 10000 rows are used.
    // std::stoi stands outside the try block, so text that is no number ends the program with an
    // uncaught exception.
    const int statements = argc > 1 ? std::stoi(argv[1]) : 2000;
    const int rows = argc > 2 ? std::stoi(argv[2]) : 10000;
    try {
        ravelin::test::MariaDbServer server;
        server.exportEnvironment();
        Connection db;
        db.open(server.connectionString());
        std::string columns;
        // Builds f0 to f19; with ID and Server that makes the 22 columns of the later SELECT.
        for (int c = 0; c < 20; ++c) columns += ", f" + std::to_string(c) + " varchar(50)";
        db.execute("CREATE TABLE b (ID int auto_increment primary key, Server varchar(100)" + columns + ")");

        auto t = Clock::now();
        for (int i = 0; i < statements; ++i) db.execute("SELECT ? AS v", {Value(std::to_string(i))});
        double s = seconds(t);
        std::printf("select with one parameter: %8.0f statements/s (%.3f ms each)\n", statements / s,
                    1000 * s / statements);

        t = Clock::now();
        // The empty Value() is bound as NULL for f1, so text and NULL parameters are both in the
        // measurement.
        for (int i = 0; i < statements; ++i)
            db.execute("INSERT INTO b (Server, f0, f1) VALUES (?, ?, ?)",
                       {Value("127.0.0.1"), Value("Grüße " + std::to_string(i)), Value()});
        s = seconds(t);
        std::printf("insert with three parameters: %8.0f statements/s (%.3f ms each)\n", statements / s,
                    1000 * s / statements);

        // Removes the rows of the insert run, so the record set below holds just the generated
        // ones.
        db.execute("DELETE FROM b");
        std::string values;
        for (int c = 0; c < 20; ++c) values += ", REPEAT('x', 30)";
        // MariaDB's sequence table seq_1_to_N yields one row per number, so a single statement
        // fills the table without a round trip per row.
        db.execute("INSERT INTO b (Server"
                   ", f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19) "
                   "SELECT '127.0.0.1'" + values + " FROM seq_1_to_" + std::to_string(rows));
        t = Clock::now();
        RecordSet rs = db.execute("SELECT * FROM b WHERE Server = ?", {Value("127.0.0.1")});
        s = seconds(t);
        std::printf("record set of %ld rows x 22 columns: fetched in %.1f ms\n", rs.recordCount(), 1000 * s);

        t = Clock::now();
        long walked = 0;
        // Each step looks f19 up by name and reads 30 characters; 10000 rows add up to 300000.
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) walked += static_cast<long>(rs.field("f19").text().size());
        std::printf("walk with one field read per row: %.1f ms\n", 1000 * seconds(t));

        const int changed = std::min(rows, 1000);
        rs.moveFirst();
        // The assignments only mark cells in memory. Statements go out in updateBatch, one UPDATE
        // per changed row, found by ID because SELECT * includes the key.
        for (int i = 0; i < changed; ++i, rs.moveNext()) rs.field("f0") = "neu";
        t = Clock::now();
        rs.updateBatch();
        s = seconds(t);
        std::printf("batch update of %d changed rows: %.1f ms (%.0f rows/s)\n", changed, 1000 * s, changed / s);
        return walked > 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_database: %s\n", e.what());
        return 1;
    }
}
