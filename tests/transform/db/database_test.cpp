/*
 * Exercises the Firebird database layer on real project files that fixtures create in a temporary
 * folder. A Connection is made from ConnectionParameters, attaches to a named file and owns one
 * Transaction; Query runs SELECT statements and Table walks a table's rows, reading values as
 * doubles or integers and writing back only the fields that were set. The tests pin down the state
 * rules: what detach, destruction, restart, commit and rollback do to posted work and open tables.
 * They also check error texts (the reason first, the engine's words after it, the user named but
 * never the password), loading of the client library, and text passed through the WIN1250
 * connection. Separate helpers (ReadRows, Column, ExecuteSql) read and write the files, so a test
 * sees only what was really committed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "project_fixture.h"
#include "test_files.h"
#include "transform/db/database.h"
#include "transform/db/firebird/client_library.h"
#include "transform/db/firebird/connection_impl.h"
#include "transform/db/firebird/windows1250.h"

namespace obroty {
namespace {

using test::Cell;
using test::CreateProject;
using test::Null;
using test::ProjectSpec;
using test::ReadRows;
using test::Rows;
using test::StandardProject;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests search every error message for this text; it must never appear in one.
const QString kPassword = QStringLiteral("tajne-haslo-testu");

// User, password and connection character set; tests that need another port, timeout, user or
// character set copy these and change one field.
ConnectionParameters Parameters() {
    return {QStringLiteral("SYSDBA"), kPassword, QStringLiteral("WIN1250")};
}

// Runs body and returns the message of the DatabaseError it must raise.
template <typename Body>
QString ErrorOf(Body&& body) {
    // body must throw DatabaseError, and its message is returned for checks. Other exception types
    // pass through uncaught.
    try {
        body();
    } catch (const DatabaseError& error) {
        return error.message();
    }
    // If body returns normally, a failure is recorded and an empty QString comes back, so the
    // caller's checks still run and fail visibly.
    ADD_FAILURE() << "no DatabaseError was raised";
    return QString();
}

// Each test gets a fresh temporary folder, so project files never meet across tests; SetUp stops
// the test if the folder could not be made.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString path(const QString& name) const { return folder_.filePath(name); }

    // A standard project, varied by change, under name.
    QString project(const QString& name = QStringLiteral("projekt.tavrin"),
                    const std::function<void(ProjectSpec&)>& change = {}) {
        // The standard project's spec is edited by change, when one is given, before the file is
        // written: a test can drop a table, clear rows or change a column type.
        ProjectSpec spec = StandardProject();
        if (change) {
            change(spec);
        }
        const QString file = path(name);
        CreateProject(file, spec);
        return file;
    }

    // A project with one table T(ID INTEGER PRIMARY KEY, V <type>) and rows of V.
    QString oneColumnProject(const QString& type, const std::vector<Cell>& values) {
        ProjectSpec spec;
        test::TableSpec table{
            QStringLiteral("T"),
            {{QStringLiteral("ID"), QStringLiteral("INTEGER NOT NULL PRIMARY KEY")},
             {QStringLiteral("V"), type}},
            {}};
        // IDs run 1, 2, 3... in the order of values, so Column(file, "T", 1) later lists V in that
        // same order.
        int id = 1;
        for (const Cell& value : values) {
            table.rows.push_back({id++, value});
        }
        spec.tables.push_back(table);
        // The counter makes each one-column project its own file within a test (t1.tavrin,
        // t2.tavrin, ...).
        const QString file = path(QStringLiteral("t%1.tavrin").arg(++projects_));
        CreateProject(file, spec);
        return file;
    }

    // The connection is already attached. The unique_ptr lets a test destroy it midway with
    // reset() and watch what destruction does to open work.
    std::unique_ptr<Connection> attached(const QString& file) {
        auto connection = std::make_unique<Connection>(Parameters());
        connection->setDatabaseName(file);
        connection->attach();
        return connection;
    }

    QTemporaryDir folder_;
    int projects_ = 0;
};

// The values of column of table, ordered by ID.
std::vector<Cell> Column(const QString& file, const QString& table, int column) {
    // Rows are read through a separate reader, ordered by ID, and cell number column of each is
    // kept. In EMITORY index 2 is XE and 3 is YE, as the table's own field numbers confirm.
    std::vector<Cell> values;
    for (const test::Row& row : ReadRows(file, table, QStringLiteral("ID"))) {
        values.push_back(row.at(column));
    }
    return values;
}

// --- Connection ---

TEST_F(DatabaseTest, AttachAndDetachFollowTheConnectionRules) {
    // A folder with Polish letters: names go to the client library as UTF-8.
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("Zakład Łódź")));
    // A folder and file name with Polish letters: the attach only succeeds if such names reach the
    // client library intact.
    const QString file = project(QStringLiteral("Zakład Łódź/żółw.tavrin"));
    Connection connection(Parameters());
    EXPECT_FALSE(connection.attached());
    // detach on a connection never attached does nothing and raises nothing.
    connection.detach();  // no effect while detached
    EXPECT_FALSE(connection.attached());

    connection.setDatabaseName(file);
    EXPECT_EQ(connection.databaseName(), file);
    connection.attach();
    EXPECT_TRUE(connection.attached());

    // A second attach and setting the same name leave the attachment and its
    // transaction alone.
    connection.transaction().start();
    // Neither call may drop the attachment or end the transaction that start() opened.
    connection.attach();
    connection.setDatabaseName(file);
    EXPECT_TRUE(connection.attached());
    EXPECT_TRUE(connection.transaction().active());

    // A different name detaches first, which rolls back the transaction left
    // open and says so.
    const QString other = project(QStringLiteral("drugi.tavrin"));
    // Changing to another name detaches. The open transaction is rolled back and reported as an
    // error, yet the new name is stored and the connection is left detached, ready to attach to
    // it.
    EXPECT_THAT(ErrorOf([&] { connection.setDatabaseName(other); }).toStdString(),
                HasSubstr("Błąd programu"));
    EXPECT_FALSE(connection.attached());
    EXPECT_FALSE(connection.transaction().active());
    EXPECT_EQ(connection.databaseName(), other);
    // Attaching to the new name works, and a second detach in a row is as harmless as the first.
    connection.attach();
    EXPECT_TRUE(connection.attached());
    connection.detach();
    EXPECT_FALSE(connection.attached());
    connection.detach();
    EXPECT_FALSE(connection.attached());
}

// User attachments of the file other than the asking one.
int OtherUserAttachments(const QString& file) {
    // Opens its own attachment and counts, in the engine's monitoring table, user attachments
    // other than itself; zero means no earlier connection was left attached.
    Connection connection(Parameters());
    connection.setDatabaseName(file);
    connection.attach();
    Query query(connection);
    // MON$SYSTEM_FLAG = 0 leaves out the engine's own system attachments, and CURRENT_CONNECTION
    // leaves out this one.
    query.setSql(
        QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
                       "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
    query.open();
    const int count = query.text(0).toInt();
    query.close();
    connection.detach();
    return count;
}

TEST_F(DatabaseTest, DetachNeverCommitsAndReportsWorkLeftOpen) {
    // The uncommitted edit is tried twice, with its table left open and with it closed. Either way
    // the detach must raise, drop the attachment and leave no committed change and no leftover
    // attachment.
    const QString file = project();
    const std::vector<Cell> before = Column(file, QStringLiteral("EMITORY"), 2);
    // An uncommitted write, whether its table is still open or closed.
    for (const bool closeTable : {false, true}) {
        // A new attachment each turn of the loop, since the first turn ends detached.
        auto connection = attached(file);
        connection->transaction().start();
        Table table(*connection);
        table.setTableName(QStringLiteral("EMITORY"));
        table.open();
        const int xe = table.fieldByName(QStringLiteral("XE"));
        table.edit();
        table.setDouble(xe, 1.5);
        table.post();
        if (closeTable) {
            table.close();
        }

        // detach reports the open work as an error, but the checks below show it still lets go and
        // rolls back.
        EXPECT_THAT(ErrorOf([&] { connection->detach(); }).toStdString(),
                    HasSubstr("Błąd programu"));
        EXPECT_FALSE(connection->attached()) << "the attachment is let go of all the same";
        EXPECT_FALSE(connection->transaction().active());
        // The detach also closes the table: it reads as at its end, and next() on it raises.
        EXPECT_TRUE(table.eof());
        EXPECT_THAT(ErrorOf([&] { table.next(); }).toStdString(), HasSubstr("not open"));
        // Column reads through another attachment, so unchanged values show the edit was rolled
        // back.
        EXPECT_EQ(Column(file, QStringLiteral("EMITORY"), 2), before) << "the write was committed";
        EXPECT_EQ(OtherUserAttachments(file), 0);
    }

    // A reader's transaction, started by its first query, is done once its
    // queries are closed: detaching then is no fault.
    auto reader = attached(file);
    // A query with no explicit start begins the transaction itself; once the query is closed its
    // work is finished, so the detach raises nothing.
    Query query(*reader);
    query.setSql(QStringLiteral("SELECT COUNT(*) FROM EMITORY"));
    query.open();
    EXPECT_EQ(query.text(0).toInt(), int(before.size()));
    query.close();
    // The same reader can attach again after a clean detach.
    EXPECT_NO_THROW(reader->detach());
    EXPECT_FALSE(reader->attached());
    // Committed work is no fault either.
    reader->attach();
    // An explicit start followed by a commit leaves nothing open either, so the detach is clean.
    reader->transaction().start();
    reader->transaction().commit();
    EXPECT_NO_THROW(reader->detach());
}

// Destroying a Connection with a posted but uncommitted edit rolls it back, and a Table that
// outlives its connection stays usable for checks.
TEST_F(DatabaseTest, DestroyingTheConnectionRollsBackAndLeavesItsTableUsable) {
    const QString file = project();
    const std::vector<Cell> before = Column(file, QStringLiteral("RYSUNKI"), 1);
    auto connection = attached(file);
    connection->transaction().start();
    Table table(*connection);
    table.setTableName(QStringLiteral("RYSUNKI"));
    table.open();
    table.edit();
    table.setDouble(table.fieldByName(QStringLiteral("POZX")), -7.25);
    table.post();
    // The Table still refers to the destroyed connection.
    connection.reset();

    // Such a table reads as at its end, and open() raises an error that says the connection no
    // longer exists.
    EXPECT_TRUE(table.eof());
    EXPECT_THAT(ErrorOf([&] { table.open(); }).toStdString(), HasSubstr("no longer exists"));
    EXPECT_EQ(Column(file, QStringLiteral("RYSUNKI"), 1), before)
        << "work left unfinished is never committed";
}

// A rollback that itself fails must still leave nothing that could be committed later.
TEST_F(DatabaseTest, AFailedRollbackLetsGoOfTheConnectionWithoutCommitting) {
    const QString file = project();
    const Rows before = ReadRows(file, QStringLiteral("EMITORY"), QStringLiteral("ID"));
    auto connection = attached(file);
    connection->transaction().start();
    Table table(*connection);
    table.setTableName(QStringLiteral("EMITORY"));
    table.open();
    table.first();
    table.edit();
    table.setDouble(table.fieldByName(QStringLiteral("XE")), 123.25);
    table.post();

    // RollbackFault() is a hook: while it is set, the rollback raises the error thrown here.
    firebird::RollbackFault() = [] { throw DatabaseError(QStringLiteral("zerwane połączenie")); };
    const QString message = ErrorOf([&] { connection->transaction().rollback(); });
    // The hook is cleared before any check runs, so the rest of the test and later tests get the
    // normal rollback.
    firebird::RollbackFault() = nullptr;
    EXPECT_THAT(message.toStdString(), HasSubstr("zerwane"));
    EXPECT_FALSE(connection->transaction().active());
    // After the failed rollback both the transaction and the attachment are dropped, and the open
    // table is closed.
    EXPECT_FALSE(connection->attached()) << "nothing is left for a detach to commit";
    EXPECT_TRUE(table.eof());

    // Every later way out that used to commit finds nothing to commit.
    connection->detach();
    // restart on the detached connection raises rather than starting or committing anything.
    EXPECT_THAT(ErrorOf([&] { connection->transaction().restart(); }).toStdString(),
                HasSubstr("not attached"));
    connection.reset();
    // Neither the later detach nor the connection's destruction committed the edit, and no
    // attachment of this connection remains.
    EXPECT_EQ(ReadRows(file, QStringLiteral("EMITORY"), QStringLiteral("ID")), before);
    EXPECT_EQ(OtherUserAttachments(file), 0) << "the abandoned attachment is gone";
}

// Each kind of bad project must give a message that starts with a Polish reason and carries the
// engine's own words; none may contain the password.
TEST_F(DatabaseTest, BadProjectFilesGiveClearErrors) {
    const QString good = project();
    // 20000 bytes of 'x': a file of some size that is no database.
    const QString notDatabase = path(QStringLiteral("tekst.tavrin"));
    {
        QFile file(notDatabase);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20000, 'x'));
    }
    // The first third of a good project's bytes: a real header over a file cut short.
    const QString truncated = path(QStringLiteral("obciety.tavrin"));
    {
        QFile source(good);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QFile target(truncated);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(source.read(source.size() / 3));
    }
    // A directory with a project's name.
    const QString directory = path(QStringLiteral("katalog.tavrin"));
    ASSERT_TRUE(QDir().mkdir(directory));

    // Another program holds the file's lock, as an engine that has it open does.
    const QString held = path(QStringLiteral("trzymany.tavrin"));
    // A good copy that a child process holds under an exclusive flock lock.
    ASSERT_TRUE(QFile::copy(good, held));
    QProcess holder;
    // The child prints a line once the lock is taken and then sleeps; waiting for that line makes
    // sure the lock is held before any attach is tried.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), held, QStringLiteral("-c"),
                                           QStringLiteral("echo held; exec sleep 600")});
    // The guard kills the child and waits for it on every exit from the test, failed asserts
    // included.
    const auto stopHolder = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished();
    });
    // If flock prints nothing within ten seconds, the lock case cannot be trusted, so the test
    // stops.
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << "flock did not start";

    // The Polish reason first, the engine's own words after it in parentheses.
    struct Case {
        const char* what;
        QString name;
        QString polish;        // the start of the message
        const char* engine;    // what the engine said, after the Polish text
        const char* notShown;  // a guess the message must not make
    };
    // Each case gives the expected start of the message and a fragment of the engine's words. For
    // the locked file there is also a phrase that must be missing; the engine fragment is empty
    // there, which any message contains.
    const Case cases[] = {
        {"no file", path(QStringLiteral("brak.tavrin")),
         QStringLiteral("Nie ma takiego pliku bazy danych."), "No such file or directory", ""},
        {"not a database", notDatabase,
         QStringLiteral("Plik nie jest bazą danych Firebird albo jest uszkodzony."),
         "not a valid database", ""},
        {"truncated database", truncated,
         QStringLiteral("Plik nie jest bazą danych Firebird albo jest uszkodzony."),
         "File size is less than expected", ""},
        {"a directory", directory,
         QStringLiteral("Plik nie jest bazą danych Firebird albo jest uszkodzony."),
         "Is a directory", ""},
        {"a server that does not answer", QStringLiteral("127.0.0.1/1:") + good,
         QStringLiteral("Serwer Firebird 127.0.0.1/1 jest nieosiągalny (użytkownik SYSDBA)."),
         "network request", ""},
        {"held by another program", held,
         QStringLiteral("Projekt jest otwarty przez inny program i nie można go teraz otworzyć."),
         "", "serwer Firebird na tym komputerze odpowiedział"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Port 1 goes to the local server, so nothing of this machine answers and the error comes
        // from the file itself.
        ConnectionParameters parameters = Parameters();
        parameters.localServerPort = 1;  // no server of this machine to go to
        Connection connection(parameters);
        connection.setDatabaseName(c.name);
        const QString message = ErrorOf([&] { connection.attach(); });
        EXPECT_FALSE(connection.attached());
        // The message has the form: Polish reason, an empty line, then "(Firebird: " and the
        // engine's text.
        EXPECT_TRUE(message.startsWith(c.polish)) << message.toStdString();
        EXPECT_THAT(message.toStdString(), HasSubstr("\n\n(Firebird: "));
        EXPECT_THAT(message.toStdString(), HasSubstr(c.engine));
        // An empty notShown means there is nothing to rule out for this case.
        if (*c.notShown != '\0') {
            EXPECT_THAT(message.toStdString(), Not(HasSubstr(c.notShown)));
        }
        // Every case checks that the password is missing from the message.
        EXPECT_THAT(message.toStdString(), Not(HasSubstr(kPassword.toStdString())));
    }
}

// The header's page size at byte 16 (little-endian), in a copy of a project.
QString WithPageSize(const QString& good, const QString& copy, quint16 pageSize) {
    // QFile::copy does not overwrite an existing file, so the old copy is removed first and the
    // same damaged name can be reused for each size.
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(good, copy));
    QFile file(copy);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(16);
    // Little-endian order: for 8192 (0x2000) the bytes written are 0x00 then 0x20.
    const char bytes[2] = {char(pageSize & 0xFF), char(pageSize >> 8)};
    file.write(bytes, 2);
    return copy;
}

// The engine waits for ever on some of these (a page size larger than the real
// one); each must be refused before it gets there.
TEST_F(DatabaseTest, AHeaderWithAWrongPageSizeIsRefusedBeforeTheEngineSeesIt) {
    // The real page size is read first from the same two bytes at offset 16.
    const QString good = project();
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.seek(16);
    const QByteArray real = file.read(2);
    // Low byte first: bytes 0x00, 0x20 give 0 | 0x20 << 8 = 8192.
    const quint16 realSize = quint16(quint8(real[0]) | quint8(real[1]) << 8);
    ASSERT_EQ(realSize, 8192) << "the fixture's page size";

    // Larger and smaller powers of two, a size that is no power of two, and zero must all be
    // refused with the page-size message, and the connection left detached.
    for (const quint16 wrong : {quint16(16384), quint16(32768), quint16(4096), quint16(1024),
                                quint16(12000), quint16(0)}) {
        SCOPED_TRACE(wrong);
        const QString damaged =
            WithPageSize(good, path(QStringLiteral("zla_strona.tavrin")), wrong);
        Connection connection(Parameters());
        connection.setDatabaseName(damaged);
        const QString message = ErrorOf([&] { connection.attach(); });
        EXPECT_THAT(message.toStdString(), HasSubstr("rozmiar strony"));
        EXPECT_FALSE(connection.attached());
    }
    // The same file with its own page size opens as before.
    const QString repaired = WithPageSize(good, path(QStringLiteral("dobra.tavrin")), realSize);
    // Writing the real size back makes an attachable file, so each refusal above came from the
    // header value alone and not from the copy being rewritten.
    EXPECT_TRUE(attached(repaired)->attached());
}

// PROJEKTANT can attach but may not read EMITORY. The permission error names that user and never
// the password.
TEST_F(DatabaseTest, ARefusedPermissionNamesTheUserButNeverThePassword) {
    const QString file = project();
    Connection connection({QStringLiteral("PROJEKTANT"), kPassword, QStringLiteral("WIN1250")});
    connection.setDatabaseName(file);
    connection.attach();
    Query query(connection);
    query.setSql(QStringLiteral("SELECT COUNT(*) FROM EMITORY"));
    const QString message = ErrorOf([&] { query.open(); });
    EXPECT_THAT(message.toStdString(), HasSubstr("no permission"));
    EXPECT_THAT(message.toStdString(), HasSubstr("PROJEKTANT"));
    EXPECT_THAT(message.toStdString(), Not(HasSubstr(kPassword.toStdString())));

    // Other errors name nobody.
    query.setSql(QStringLiteral("SELECT COUNT(*) FROM NIE_MA_TAKIEJ"));
    // An error of another kind must not name the user, so the user's name is added to permission
    // errors only.
    EXPECT_THAT(ErrorOf([&] { query.open(); }).toStdString(), Not(HasSubstr("PROJEKTANT")));
}

// A connection character set the layer does not handle is refused at attach, with the set's name
// in the message, and the connection stays detached.
TEST_F(DatabaseTest, UnsupportedConnectionCharacterSetIsRefusedAtAttach) {
    const QString file = project();
    Connection connection({QStringLiteral("SYSDBA"), kPassword, QStringLiteral("WIN1252")});
    connection.setDatabaseName(file);
    EXPECT_THAT(ErrorOf([&] { connection.attach(); }).toStdString(), HasSubstr("WIN1252"));
    EXPECT_FALSE(connection.attached());
}

// --- Client library ---

TEST(ClientLibraryTest, MissingLibraryIsReportedAtTheFirstAttach) {
    // The threadsafe style runs the body in a freshly started process, so no client library is
    // loaded there yet and the variable set inside it takes effect at the first attach.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing loaded yet
    // The child prints the message between brackets and exits with 0. The pattern requires the
    // library's name, the variable that chooses it, and on the next line the loader's reason for
    // that name.
    EXPECT_EXIT(
        {
            setenv("OBROTY_FBCLIENT", "libobroty-no-such-client.so", 1);
            Connection connection(Parameters());
            connection.setDatabaseName(QStringLiteral("/tmp/any.tavrin"));
            const QString message = ErrorOf([&] { connection.attach(); });
            std::fprintf(stderr, "[%s]", message.toUtf8().constData());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[Nie znaleziono biblioteki klienta Firebird libobroty-no-such-client\\.so\\. .*"
        "OBROTY_FBCLIENT.*\n"
        "libobroty-no-such-client\\.so: .*\\]");
}

// The dynamic loader's own words for a name, as the message must quote them.
QString LoaderError(const std::string& name) {
    // The name must fail to load; dlerror() then gives the loader's own text, which
    // LoadClientLibrary's message must quote word for word.
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(library, nullptr) << name;
    // dlerror can return null, in which case the text is empty.
    const char* error = dlerror();
    return QString::fromLocal8Bit(error != nullptr ? error : "");
}

// An empty file and a text file both exist under library names, but neither can be loaded.
TEST(ClientLibraryTest, ALibraryThatExistsButCannotLoadIsReportedWithTheLoadersReason) {
    QTemporaryDir dir;
    const std::string empty = dir.filePath(QStringLiteral("libpusta.so")).toStdString();
    const std::string text = dir.filePath(QStringLiteral("libtekst.so")).toStdString();
    test::WriteFile(QString::fromStdString(empty), QByteArray());
    test::WriteFile(QString::fromStdString(text), QByteArray("INPUT(-lfbclient)\n"));
    struct Case {
        std::vector<std::string> names;
        std::string reported;  // the name whose reason is given
    };
    // Names are tried in order. When a missing name and a broken one are both given, in either
    // order, the message quotes the broken one's reason.
    const Case cases[] = {
        {{empty}, empty},
        {{text}, text},
        // A missing name before a broken one: the broken one says why.
        {{"libobroty-no-such-client.so", text}, text},
        {{text, "libobroty-no-such-client.so"}, text},
    };
    for (const Case& c : cases) {
        const QString message = ErrorOf([&] { firebird::LoadClientLibrary(c.names); });
        const QString expected =
            QStringLiteral("Nie można wczytać biblioteki klienta Firebird %1:\n%2")
                .arg(QString::fromStdString(c.reported), LoaderError(c.reported));
        // The whole message is compared: the name, a colon and line break, then the loader's text.
        EXPECT_EQ(message.toStdString(), expected.toStdString());
        EXPECT_FALSE(message.contains(QStringLiteral("InterBase")));
    }
}

// libm.so.6 loads but has no fb_get_master_interface, so it is refused with a message naming the
// library, the missing symbol and the version it needs.
TEST(ClientLibraryTest, LibraryWithoutTheMasterInterfaceIsRefused) {
    const QString message = ErrorOf([] {
        firebird::LoadClientLibrary({"libobroty-missing.so", "libm.so.6"});
    });
    EXPECT_THAT(message.toStdString(), HasSubstr("libm.so.6"));
    EXPECT_THAT(message.toStdString(), HasSubstr("fb_get_master_interface"));
    EXPECT_THAT(message.toStdString(), HasSubstr("Firebird 3"));
}

// --- Transaction ---

TEST_F(DatabaseTest, RollbackLeavesTheFileAsBeforeAndCommitPersists) {
    // The same walk is run twice, once rolled back and once committed; only the committed run may
    // reach the file.
    const QString file = project();
    const Rows before = ReadRows(file, QStringLiteral("PUNKTY"), QStringLiteral("ID"));
    auto connection = attached(file);

    // Every PUNKTY row gets X + 100 and Y - 100, one post per row, then the table is closed.
    auto moveAllPoints = [&] {
        Table table(*connection);
        table.setTableName(QStringLiteral("PUNKTY"));
        table.open();
        const int x = table.fieldByName(QStringLiteral("X"));
        const int y = table.fieldByName(QStringLiteral("Y"));
        for (table.first(); !table.eof(); table.next()) {
            const double oldX = table.asDouble(x);
            const double oldY = table.asDouble(y);
            table.edit();
            table.setDouble(x, oldX + 100);
            table.setDouble(y, oldY - 100);
            table.post();
        }
        table.close();
    };

    // restart also starts a transaction that is not active.
    connection->transaction().restart();
    moveAllPoints();
    connection->transaction().rollback();
    EXPECT_FALSE(connection->transaction().active());
    EXPECT_EQ(ReadRows(file, QStringLiteral("PUNKTY"), QStringLiteral("ID")), before);

    connection->transaction().restart();
    moveAllPoints();
    // Closing a table of an explicitly started transaction commits nothing.
    EXPECT_EQ(ReadRows(file, QStringLiteral("PUNKTY"), QStringLiteral("ID")), before);
    // Only the commit puts the moves into the file: the read just before it still matched before.
    connection->transaction().commit();
    const Rows after = ReadRows(file, QStringLiteral("PUNKTY"), QStringLiteral("ID"));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Cells 2 and 3 are X and Y; cells 4 and 6 were not set and must keep their values.
        EXPECT_EQ(after[i][2], Cell(*before[i][2].number() + 100));
        EXPECT_EQ(after[i][3], Cell(*before[i][3].number() - 100));
        EXPECT_EQ(after[i][4], before[i][4]);  // untouched columns keep their values
        EXPECT_EQ(after[i][6], before[i][6]);
    }
}

// start needs an attachment, commit and rollback need an active transaction, and start refuses a
// transaction that is already active.
TEST_F(DatabaseTest, TransactionMethodsCheckTheState) {
    const QString file = project();
    Connection connection(Parameters());
    connection.setDatabaseName(file);
    EXPECT_THAT(ErrorOf([&] { connection.transaction().start(); }).toStdString(),
                HasSubstr("not attached"));
    connection.attach();
    EXPECT_THAT(ErrorOf([&] { connection.transaction().commit(); }).toStdString(),
                HasSubstr("not active"));
    EXPECT_THAT(ErrorOf([&] { connection.transaction().rollback(); }).toStdString(),
                HasSubstr("not active"));
    connection.transaction().start();
    EXPECT_THAT(ErrorOf([&] { connection.transaction().start(); }).toStdString(),
                HasSubstr("already active"));
    // restart on an active transaction leaves it active, where start would have raised.
    connection.transaction().restart();
    EXPECT_TRUE(connection.transaction().active());
}

// restart commits what was posted and begins a new transaction at once.
TEST_F(DatabaseTest, RestartCommitsPendingWork) {
    const QString file = project();
    auto connection = attached(file);
    connection->transaction().start();
    Table table(*connection);
    table.setTableName(QStringLiteral("EMITORY"));
    table.open();
    table.edit();
    table.setDouble(table.fieldByName(QStringLiteral("YE")), 11.5);
    table.post();

    // After the restart the value is in the file, read through another attachment.
    connection->transaction().restart();
    EXPECT_TRUE(connection->transaction().active());
    EXPECT_TRUE(table.eof());  // the commit closed the table
    EXPECT_EQ(Column(file, QStringLiteral("EMITORY"), 3).front(), Cell(11.5));
}

TEST_F(DatabaseTest, RestartRollsBackWhenTheCommitFailsAndPassesItsError) {
    const QString file = project();
    // A commit trigger raises the exception whenever some XE is 777, so the commit inside restart
    // fails.
    test::ExecuteSql(file, QStringLiteral("CREATE EXCEPTION ZAKAZ 'zapis odrzucony'"));
    test::ExecuteSql(file,
                     QStringLiteral("CREATE TRIGGER PRZY_ZATWIERDZENIU ON TRANSACTION COMMIT AS "
                                    "BEGIN IF (EXISTS(SELECT 1 FROM EMITORY WHERE XE = 777)) "
                                    "THEN EXCEPTION ZAKAZ; END"));
    const Rows before = ReadRows(file, QStringLiteral("EMITORY"), QStringLiteral("ID"));
    auto connection = attached(file);
    connection->transaction().start();
    {
        Table table(*connection);
        table.setTableName(QStringLiteral("EMITORY"));
        table.open();
        table.edit();
        table.setDouble(table.fieldByName(QStringLiteral("XE")), 777);
        table.post();
    }

    // restart passes on the trigger's message.
    const QString message = ErrorOf([&] { connection->transaction().restart(); });
    EXPECT_THAT(message.toStdString(), HasSubstr("zapis odrzucony"));
    EXPECT_FALSE(connection->transaction().active());  // rolled back, not started anew
    connection->detach();
    // After the detach the file still matches before, so the failed commit was rolled back.
    EXPECT_EQ(ReadRows(file, QStringLiteral("EMITORY"), QStringLiteral("ID")), before);
}

// --- Query ---

TEST_F(DatabaseTest, SummaryQueriesReadTheSiteNameAndTheEmitterCount) {
    // NAZWA is tried as VARCHAR and as a text BLOB. nullopt means ZAKLAD has no row; a null
    // QString means the row holds NULL.
    struct Case {
        const char* what;
        QString type;
        std::optional<QString> name;  // nullopt: ZAKLAD has no row
        QString expected;
    };
    const QString twoLines = QStringLiteral("Zakład Północ\r\nul. Źródlana 5");
    const Case cases[] = {
        {"Polish letters", QStringLiteral("VARCHAR(200)"), test::StandardSiteName(),
         test::StandardSiteName()},
        {"two lines", QStringLiteral("VARCHAR(200)"), twoLines, twoLines},
        {"text blob", QStringLiteral("BLOB SUB_TYPE TEXT"), twoLines, twoLines},
        {"NULL name", QStringLiteral("VARCHAR(200)"), QString(), QString()},
        {"no row", QStringLiteral("VARCHAR(200)"), std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case text is part of the file name, so each case gets its own project file.
        const QString file = project(QStringLiteral("%1.tavrin").arg(c.what), [&](ProjectSpec& p) {
            test::TableSpec& zaklad = p.table(QStringLiteral("ZAKLAD"));
            zaklad.setColumnType(QStringLiteral("NAZWA"), c.type);
            zaklad.rows.clear();
            if (c.name) {
                zaklad.rows.push_back({c.name->isNull() ? Null : Cell(*c.name)});
            }
        });
        auto connection = attached(file);
        Query query(*connection);
        // close() on a query that was never opened raises nothing.
        query.close();
        query.setSql(QStringLiteral("SELECT NAZWA FROM ZAKLAD"));
        query.open();
        // eof is true only when ZAKLAD has no row; both NULL and no row read as an empty text, and
        // CRLF line breaks come back unchanged.
        EXPECT_EQ(query.eof(), !c.name.has_value());
        EXPECT_EQ(query.text(QStringLiteral("NAZWA")), c.expected);
        EXPECT_EQ(query.text(0), c.expected);
        query.close();
        query.setSql(QStringLiteral("SELECT COUNT(*) FROM EMITORY"));
        query.open();
        // The standard project has three emitters.
        EXPECT_EQ(query.text(0), QStringLiteral("3"));
        query.close();
        connection->detach();
    }
}

// COUNT(*) on an empty table still returns one row, holding 0.
TEST_F(DatabaseTest, EmptyEmitterTableCountsZero) {
    const QString file = project(QStringLiteral("pusty.tavrin"), [](ProjectSpec& p) {
        p.table(QStringLiteral("EMITORY")).rows.clear();
    });
    auto connection = attached(file);
    Query query(*connection);
    query.setSql(QStringLiteral("SELECT COUNT(*) FROM EMITORY"));
    query.open();
    EXPECT_FALSE(query.eof());
    EXPECT_EQ(query.text(0), QStringLiteral("0"));
    EXPECT_EQ(query.text(QStringLiteral("count")), QStringLiteral("0"));  // names ignore case
}

// next() before open() raises; the walk reads IDs 1 to 3 in order.
TEST_F(DatabaseTest, QueryStepsThroughEveryRowToItsEnd) {
    const QString file = project();
    auto connection = attached(file);
    Query query(*connection);
    query.setSql(QStringLiteral("SELECT ID FROM EMITORY ORDER BY ID"));
    EXPECT_THAT(ErrorOf([&] { query.next(); }).toStdString(), HasSubstr("not open"));
    query.open();
    QStringList ids;
    for (; !query.eof(); query.next()) {
        ids << query.text(0);
    }
    EXPECT_EQ(ids, QStringList({"1", "2", "3"}));
    query.next();  // at the end it stays there
    EXPECT_TRUE(query.eof());
    EXPECT_EQ(query.text(0), QString());
}

// open() begins the transaction when none is active, and setSql is refused while the query is
// open.
TEST_F(DatabaseTest, QueryStartsTheTransactionAndCommitsRetainingOnClose) {
    const QString file = project();
    auto connection = attached(file);
    Query query(*connection);
    query.setSql(QStringLiteral("SELECT NAZWA FROM ZAKLAD"));
    EXPECT_FALSE(connection->transaction().active());
    query.open();
    EXPECT_TRUE(connection->transaction().active());
    // The SQL may only change once the query is closed.
    EXPECT_THAT(
        ErrorOf([&] { query.setSql(QStringLiteral("SELECT 1 FROM ZAKLAD")); }).toStdString(),
        HasSubstr("open query"));
    // close() commits retaining, so the transaction stays active until the detach ends it.
    query.close();
    EXPECT_TRUE(connection->transaction().active());  // retained
    connection->detach();
    EXPECT_FALSE(connection->transaction().active());
}

// A Table opened with no explicit start runs in an automatic transaction.
TEST_F(DatabaseTest, TableOfAnAutomaticTransactionCommitsRetainingWhenClosed) {
    const QString file = project();
    auto connection = attached(file);
    Table table(*connection);
    table.setTableName(QStringLiteral("EMITORY"));
    table.open();
    EXPECT_TRUE(connection->transaction().active());
    table.edit();
    table.setDouble(table.fieldByName(QStringLiteral("XE")), 3.75);
    table.post();
    // Posting alone does not reach the file: another reader still sees the old XE, 5412.35.
    EXPECT_EQ(Column(file, QStringLiteral("EMITORY"), 2).front(), Cell(5412.35));
    table.close();
    // Committed, though the transaction stays open: a rollback cannot undo it.
    EXPECT_TRUE(connection->transaction().active());
    // Closing the table committed the edit retaining; this rollback finds nothing of it left to
    // undo.
    connection->transaction().rollback();
    EXPECT_EQ(Column(file, QStringLiteral("EMITORY"), 2).front(), Cell(3.75));
}

// ZAKLAD is removed, so opening a query on it fails with the table's name in the message.
TEST_F(DatabaseTest, QueryErrors) {
    const QString file = project(QStringLiteral("projekt.tavrin"),
                                 [](ProjectSpec& p) { p.removeTable(QStringLiteral("ZAKLAD")); });
    auto connection = attached(file);
    Query query(*connection);
    query.setSql(QStringLiteral("SELECT NAZWA FROM ZAKLAD"));
    EXPECT_THAT(ErrorOf([&] { query.open(); }).toStdString(), HasSubstr("ZAKLAD"));
    EXPECT_THAT(ErrorOf([&] { query.text(0); }).toStdString(), HasSubstr("not open"));

    query.setSql(QStringLiteral("SELECT COUNT(*) FROM EMITORY"));
    query.open();
    EXPECT_THAT(ErrorOf([&] { query.text(QStringLiteral("NAZWA")); }).toStdString(),
                HasSubstr("Field 'NAZWA' not found"));
    // The result has one column, so index 1 is out of range.
    EXPECT_THAT(ErrorOf([&] { query.text(1); }).toStdString(), HasSubstr("out of range"));
    query.close();

    Connection detached(Parameters());
    Query orphan(detached);
    orphan.setSql(QStringLiteral("SELECT COUNT(*) FROM EMITORY"));
    // A query on a connection that was never attached fails at open.
    EXPECT_THAT(ErrorOf([&] { orphan.open(); }).toStdString(), HasSubstr("not attached"));
}

// Every column type comes out as text in the engine's usual form.
TEST_F(DatabaseTest, QueryWritesEveryColumnTypeAsText) {
    const QString file = project();
    auto connection = attached(file);
    Query query(*connection);
    query.setSql(
        QStringLiteral("SELECT CAST(-0.05 AS NUMERIC(5,2)), CAST(1234.5 AS NUMERIC(9,3)), "
                       "CAST(-9223372036854775808 AS BIGINT), CAST(7 AS SMALLINT), "
                       "CAST(2.5 AS DOUBLE PRECISION), CAST('2024-05-01' AS DATE), TRUE, "
                       "CAST('ab' AS CHAR(4)), CAST(NULL AS INTEGER) FROM RDB$DATABASE"));
    query.open();
    // Scaled numerics keep their scale digits (1234.5 as NUMERIC(9,3) gives "1234.500"), the
    // smallest BIGINT comes out in full, dates are year-month-day, booleans are TRUE, CHAR(4) is
    // padded with blanks to four characters, and NULL gives an empty QString.
    const QStringList expected = {
        QStringLiteral("-0.05"), QStringLiteral("1234.500"), QStringLiteral("-9223372036854775808"),
        QStringLiteral("7"),     QStringLiteral("2.5"),      QStringLiteral("2024-05-01"),
        QStringLiteral("TRUE"),  QStringLiteral("ab  "),     QString()};
    QStringList texts;
    for (int i = 0; i < expected.size(); ++i) {
        texts << query.text(i);
    }
    EXPECT_EQ(texts, expected);
}

TEST_F(DatabaseTest, TextsTravelThroughTheWindows1250Connection) {
    // Every character of the code page, written through a UTF-8 connection:
    // the engine's own WIN1250 conversion must meet this layer's table.
    QString all;
    // 0x20 to 0xFF is 224 bytes; without the six skipped ones the text has 218 characters.
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte == 0x7F || byte == 0x81 || byte == 0x83 || byte == 0x88 || byte == 0x90 ||
            byte == 0x98) {
            continue;  // DEL and the bytes Windows-1250 leaves undefined
        }
        const char c = char(byte);
        all += firebird::DecodeWindows1250(&c, 1);
    }
    // No replacement character: every byte kept decoded to a real character.
    ASSERT_FALSE(all.contains(QChar(0xFFFD)));
    // VARCHAR(300) holds all 218 characters.
    const QString file = project(QStringLiteral("znaki.tavrin"), [&](ProjectSpec& p) {
        p.table(QStringLiteral("ZAKLAD"))
            .setColumnType(QStringLiteral("NAZWA"), QStringLiteral("VARCHAR(300)"));
        p.table(QStringLiteral("ZAKLAD")).rows = {{all}};
    });
    auto connection = attached(file);
    Query query(*connection);
    query.setSql(QStringLiteral("SELECT NAZWA FROM ZAKLAD"));
    query.open();
    // The engine's own WIN1250 conversion, met on the way back, must give the same text this
    // layer's table gave.
    EXPECT_EQ(query.text(0), all);
    query.close();

    // Statement texts go the other way.
    query.setSql(QStringLiteral("SELECT COUNT(*) FROM ZAKLAD WHERE NAZWA = 'ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ'"));
    // The literal travels in the statement text, encoded by the layer; the stored name is the
    // 218-character text, so no row matches.
    query.open();
    EXPECT_EQ(query.text(0), QStringLiteral("0"));
    query.close();
    connection->detach();
    // After the name is set to that same literal by another writer, reopening the same SQL gives
    // 1, so the statement's encoding and the stored text agree.
    test::ExecuteSql(file, QStringLiteral("UPDATE ZAKLAD SET NAZWA = 'ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ'"));
    connection->attach();
    query.open();
    EXPECT_EQ(query.text(0), QStringLiteral("1"));
}

// --- Table ---

struct NumericCase {
    // The rows start as stored, NULL and -stored. written is set into each row (negated on the
    // non-NULL ones); reread is what the column keeps after its own rounding, e.g. NUMERIC(15,2)
    // keeps 7.126 as 7.13, INTEGER keeps 7.6 as 8.
    const char* type;
    double stored;
    double written;
    double reread;  // what the column keeps of written
};

// Failure messages show the column type instead of the struct's raw bytes.
void PrintTo(const NumericCase& c, std::ostream* out) {
    *out << c.type;
}

// One test body runs for each column type listed in the instantiation below.
class TableTypeTest : public DatabaseTest, public ::testing::WithParamInterface<NumericCase> {};

TEST_P(TableTypeTest, WalksReadsAndUpdatesThroughDoubles) {
    const NumericCase& c = GetParam();
    // The middle row is NULL, to check both NULL reads and writes into a NULL field.
    const QString file = oneColumnProject(QString::fromLatin1(c.type), {c.stored, Null, -c.stored});
    auto connection = attached(file);
    connection->transaction().restart();
    Table table(*connection);
    table.setTableName(QStringLiteral("T"));
    table.open();
    const int v = table.fieldByName(QStringLiteral("V"));

    std::vector<double> read;
    std::vector<bool> nulls;
    for (table.first(); !table.eof(); table.next()) {
        read.push_back(table.asDouble(v));
        nulls.push_back(table.isNull(v));
        table.edit();
        // The NULL row gets written, the other two get -written: a sign flip per row shows that
        // each row got its own value.
        table.setDouble(v, table.isNull(v) ? c.written : -c.written);
        table.post();
    }
    EXPECT_EQ(read, (std::vector<double>{c.stored, 0.0, -c.stored}));
    EXPECT_EQ(nulls, (std::vector<bool>{false, true, false}));

    // Later reads of the same transaction see the posted values.
    table.first();
    // Reading back in the same transaction gives the column's rounded value, not the double that
    // was passed in.
    EXPECT_DOUBLE_EQ(table.asDouble(v), -c.reread);
    EXPECT_FALSE(table.isNull(v));
    table.next();
    EXPECT_DOUBLE_EQ(table.asDouble(v), c.reread);
    table.close();
    connection->transaction().commit();

    // The committed file holds -reread, reread, -reread.
    EXPECT_EQ(Column(file, QStringLiteral("T"), 1),
              (std::vector<Cell>{-c.reread, c.reread, -c.reread}));
}

INSTANTIATE_TEST_SUITE_P(
    NumericTypes, TableTypeTest,
    ::testing::Values(NumericCase{"DOUBLE PRECISION", 5412.3456789, -98765.4321, -98765.4321},
                      NumericCase{"NUMERIC(15,2)", 1234.56, 7.126, 7.13},
                      NumericCase{"DECIMAL(18,4)", 123456789.1234, 0.00006, 0.0001},
                      NumericCase{"NUMERIC(9,3)", 12.345, 99.9991, 99.999},
                      NumericCase{"NUMERIC(4,1)", 12.5, -3.04, -3.0},
                      NumericCase{"FLOAT", 0.5, 2.25, 2.25}, NumericCase{"INTEGER", 42, 7.6, 8},
                      NumericCase{"SMALLINT", -5, 300, 300},
                      NumericCase{"BIGINT", 123, 4567890123.0, 4567890123.0}),
    [](const ::testing::TestParamInfo<NumericCase>& info) {
        // The test name keeps only the letters and digits of the type: "NUMERIC(15,2)" becomes
        // "NUMERIC152".
        std::string name;
        for (const char* p = info.param.type; *p != '\0'; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p))) {
                name += *p;
            }
        }
        return name;
    });

// TYP runs from -1 to 10 and ends with a NULL. asInteger reads the NULL as 0, and only isNull
// tells it apart from a real 0.
TEST_F(DatabaseTest, IntegersReadAsIntegersAndNullAsZero) {
    const QString file = project();
    auto connection = attached(file);
    Table table(*connection);
    table.setTableName(QStringLiteral("PUNKTY"));
    table.open();
    const int typ = table.fieldByName(QStringLiteral("TYP"));
    std::vector<qint32> types;
    std::vector<bool> nulls;
    for (table.first(); !table.eof(); table.next()) {
        types.push_back(table.asInteger(typ));
        nulls.push_back(table.isNull(typ));
    }
    // The second 0 in the list is real and the last one is the NULL, so exactly one NULL shows.
    EXPECT_EQ(types, (std::vector<qint32>{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
    EXPECT_EQ(std::count(nulls.begin(), nulls.end(), true), 1);
    EXPECT_TRUE(nulls.back());
}

// asInteger rounds halves to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2; 7.49 gives 7. 3e9 is
// above the 32-bit range and raises.
TEST_F(DatabaseTest, IntegerReadsRoundAndRefuseValuesOutOfRange) {
    const QString file =
        oneColumnProject(QStringLiteral("DOUBLE PRECISION"), {2.5, 3.5, -2.5, 7.49, 3e9});
    auto connection = attached(file);
    Table table(*connection);
    table.setTableName(QStringLiteral("T"));
    table.open();
    const int v = table.fieldByName(QStringLiteral("V"));
    std::vector<qint32> values;
    // Four values are read and the cursor is left on the fifth row, 3e9.
    for (int i = 0; i < 4; ++i, table.next()) {
        values.push_back(table.asInteger(v));
    }
    EXPECT_EQ(values, (std::vector<qint32>{2, 4, -2, 7}));  // halves to even
    EXPECT_THAT(ErrorOf([&] { table.asInteger(v); }).toStdString(), HasSubstr("32-bit"));
}

// Y_SYMBOLU is removed from EMITORY. findField ignores case and gives nullopt for a missing
// column, and fieldByName raises for it.
TEST_F(DatabaseTest, MissingFieldsAreFoundByNameOrReported) {
    const QString file = project(QStringLiteral("projekt.tavrin"), [](ProjectSpec& p) {
        p.table(QStringLiteral("EMITORY")).removeColumn(QStringLiteral("Y_SYMBOLU"));
    });
    auto connection = attached(file);
    Table table(*connection);
    table.setTableName(QStringLiteral("EMITORY"));
    table.open();
    // Field numbers follow the columns read: X_SYMBOLU is field 4, XE is field 2.
    EXPECT_EQ(table.findField(QStringLiteral("X_SYMBOLU")), std::optional<int>(4));
    EXPECT_EQ(table.findField(QStringLiteral("x_symbolu")), std::optional<int>(4));
    EXPECT_EQ(table.fieldByName(QStringLiteral("XE")), 2);
    EXPECT_EQ(table.findField(QStringLiteral("Y_SYMBOLU")), std::nullopt);
    // The message is compared whole: it names both the field and the table.
    EXPECT_EQ(ErrorOf([&] { table.fieldByName(QStringLiteral("Y_SYMBOLU")); }),
              QStringLiteral("Field 'Y_SYMBOLU' not found in table EMITORY"));
    // An index past the last field raises, and so does reading the text column NAZWA as a double.
    EXPECT_THAT(ErrorOf([&] { table.asDouble(99); }).toStdString(), HasSubstr("out of range"));
    EXPECT_THAT(
        ErrorOf([&] { table.asDouble(table.fieldByName(QStringLiteral("NAZWA"))); }).toStdString(),
        HasSubstr("not numeric"));
}

// A failed open names the missing table, leaves the table closed and keeps the transaction active.
TEST_F(DatabaseTest, MissingTableIsReportedAtOpen) {
    const QString file = project(QStringLiteral("projekt.tavrin"),
                                 [](ProjectSpec& p) { p.removeTable(QStringLiteral("RYSUNKI")); });
    auto connection = attached(file);
    connection->transaction().restart();
    Table table(*connection);
    table.setTableName(QStringLiteral("RYSUNKI"));
    EXPECT_THAT(ErrorOf([&] { table.open(); }).toStdString(), HasSubstr("RYSUNKI"));
    // A closed table's name may change and it opens under the new one; while it is open,
    // setTableName raises.
    EXPECT_TRUE(table.eof());
    EXPECT_TRUE(connection->transaction().active());
    table.setTableName(QStringLiteral("PUNKTY"));  // still closed: the name may change
    table.open();
    EXPECT_FALSE(table.eof());
    EXPECT_THAT(ErrorOf([&] { table.setTableName(QStringLiteral("EMITORY")); }).toStdString(),
                HasSubstr("open table"));
}

// 1e20 does not fit NUMERIC(15,2); setDouble takes it and only post raises the overflow.
TEST_F(DatabaseTest, ValueTooLargeForTheColumnFailsAtPost) {
    const QString file = oneColumnProject(QStringLiteral("NUMERIC(15,2)"), {1.0});
    auto connection = attached(file);
    connection->transaction().restart();
    Table table(*connection);
    table.setTableName(QStringLiteral("T"));
    table.open();
    table.edit();
    table.setDouble(table.fieldByName(QStringLiteral("V")), 1e20);
    // A failed post ends the walk: the table reads as at its end.
    EXPECT_THAT(ErrorOf([&] { table.post(); }).toStdString(), HasSubstr("overflow"));
    EXPECT_TRUE(table.eof());  // the walk cannot go on from a failed write
    connection->transaction().rollback();
    EXPECT_EQ(Column(file, QStringLiteral("T"), 1), (std::vector<Cell>{1.0}));
}

// These edit rules are checked in turn: setDouble needs edit mode, an empty post writes nothing,
// an edited value reads back before posting, next() posts, close() drops what was not posted.
TEST_F(DatabaseTest, EditingRules) {
    const QString file = project();
    auto connection = attached(file);
    connection->transaction().restart();
    Table table(*connection);
    table.setTableName(QStringLiteral("EMITORY"));
    table.open();
    const int xe = table.fieldByName(QStringLiteral("XE"));
    const int ye = table.fieldByName(QStringLiteral("YE"));

    EXPECT_THAT(ErrorOf([&] { table.setDouble(xe, 1); }).toStdString(),
                HasSubstr("not in edit mode"));
    table.edit();
    table.post();  // nothing set: nothing written
    table.edit();
    table.setDouble(ye, 2.5);
    EXPECT_EQ(table.asDouble(ye), 2.5);  // the edited value reads back at once
    table.next();                        // moving on posts
    table.edit();
    table.setDouble(xe, 9.5);
    table.close();  // closing drops what was not posted
    connection->transaction().commit();

    // Row 0: XE keeps 5412.35 and YE got 2.5 from the post that next() made. Row 1: XE keeps
    // -150.25, since closing dropped the unposted 9.5.
    const Rows rows = ReadRows(file, QStringLiteral("EMITORY"), QStringLiteral("ID"));
    EXPECT_EQ(rows[0][2], Cell(5412.35));
    EXPECT_EQ(rows[0][3], Cell(2.5));
    EXPECT_EQ(rows[1][2], Cell(-150.25));

    // No row to edit in an empty table.
    test::ExecuteSql(file, QStringLiteral("DELETE FROM RYSUNKI"));
    // The commit above ended the transaction, so it is started again for the empty table.
    connection->transaction().start();
    table.setTableName(QStringLiteral("RYSUNKI"));
    table.open();
    EXPECT_TRUE(table.eof());
    table.first();
    EXPECT_TRUE(table.eof());
    EXPECT_EQ(table.asDouble(table.fieldByName(QStringLiteral("POZX"))), 0.0);
    // An empty table opens at its end, first() stays there, asDouble gives 0.0, and edit() raises
    // because there is no row.
    EXPECT_THAT(ErrorOf([&] { table.edit(); }).toStdString(), HasSubstr("no current row"));
}

// setFieldsToRead limits which values are fetched; the names ignore case and unknown names are
// skipped, but findField still finds every column.
TEST_F(DatabaseTest, ReadsOnlyTheFieldsAskedForAndStillFindsEveryColumn) {
    const QString file = project();
    auto connection = attached(file);
    connection->transaction().restart();
    Table table(*connection);
    table.setTableName(QStringLiteral("PUNKTY"));
    // Of these three, TYP and X are read and NO_SUCH is skipped.
    table.setFieldsToRead({QStringLiteral("typ"), QStringLiteral("X"), QStringLiteral("NO_SUCH")});
    table.open();
    const int typ = table.fieldByName(QStringLiteral("TYP"));
    const int x = table.fieldByName(QStringLiteral("X"));
    const int y = table.fieldByName(QStringLiteral("Y"));
    // OPIS is not read, but findField still gives its field number.
    EXPECT_EQ(table.findField(QStringLiteral("OPIS")), std::optional<int>(6));
    EXPECT_EQ(table.asInteger(typ), -1);
    // Reading, testing for NULL or setting a field left out of the list raises.
    EXPECT_THAT(ErrorOf([&] { table.asDouble(y); }).toStdString(),
                HasSubstr("not among the fields read"));
    EXPECT_THAT(ErrorOf([&] { table.isNull(y); }).toStdString(),
                HasSubstr("not among the fields read"));
    table.edit();
    EXPECT_THAT(ErrorOf([&] { table.setDouble(y, 1); }).toStdString(),
                HasSubstr("not among the fields read"));
    table.setDouble(x, 0.5);
    table.post();
    // The list cannot change while the table is open.
    EXPECT_THAT(ErrorOf([&] { table.setFieldsToRead({}); }).toStdString(), HasSubstr("open table"));
    table.close();

    // A new table name reads every column again.
    table.setTableName(QStringLiteral("EMITORY"));
    // After setTableName every column is read again: YE of EMITORY reads 2210.8.
    table.open();
    EXPECT_EQ(table.asDouble(table.fieldByName(QStringLiteral("YE"))), 2210.8);
    table.close();

    // Reading none of the table's columns still walks every row.
    table.setTableName(QStringLiteral("PUNKTY"));
    table.setFieldsToRead({QStringLiteral("NO_SUCH")});
    // Even with no column read, the walk goes through all 13 rows.
    table.open();
    int rows = 0;
    for (table.first(); !table.eof(); table.next()) {
        ++rows;
    }
    EXPECT_EQ(rows, 13);
    table.close();
    connection->transaction().commit();
    EXPECT_EQ(ReadRows(file, QStringLiteral("PUNKTY"), QStringLiteral("ID"))[0][2], Cell(0.5));
}

// Two rows are posted, the third is never reached, then the table is closed; a rollback must undo
// both posts and a commit must keep them.
TEST_F(DatabaseTest, AWalkClosedHalfWayKeepsWhatWasPosted) {
    const QString file = oneColumnProject(QStringLiteral("DOUBLE PRECISION"), {1.0, 2.0, 3.0});
    auto connection = attached(file);
    Table table(*connection);
    // The sum runs on the same connection and so sees posted, uncommitted values: 10 + 20 + 3 =
    // 33.
    const auto sumInTransaction = [&] {
        Query sum(*connection);
        sum.setSql(QStringLiteral("SELECT SUM(V) FROM T"));
        sum.open();
        return sum.text(0);
    };

    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        connection->transaction().restart();
        table.setTableName(QStringLiteral("T"));
        table.open();
        const int v = table.fieldByName(QStringLiteral("V"));
        table.edit();
        table.setDouble(v, 10);
        table.post();
        // A row that was already posted cannot be edited again in the same visit.
        EXPECT_THAT(ErrorOf([&] { table.edit(); }).toStdString(),
                    HasSubstr("already been written"));
        table.next();
        table.edit();
        table.setDouble(v, 20);
        table.post();
        table.close();  // the third row is never reached
        EXPECT_EQ(sumInTransaction(), QStringLiteral("33"));
        if (commit) {
            connection->transaction().commit();
        } else {
            connection->transaction().rollback();
            EXPECT_EQ(Column(file, QStringLiteral("T"), 1), (std::vector<Cell>{1.0, 2.0, 3.0}));
        }
    }
    // Only the committed pass remains in the file: 10, 20, 3.
    EXPECT_EQ(Column(file, QStringLiteral("T"), 1), (std::vector<Cell>{10.0, 20.0, 3.0}));
}

// The trigger adds 1 to ZMIANY on each UPDATE of a row. V is negated on rows whose V is odd, so
// ZMIANY must be 1 on those and 0 on the rest: one UPDATE per posted row, none for the others.
TEST_F(DatabaseTest, UpdateTriggersFireOnceForEveryWrittenRow) {
    const QString file = oneColumnProject(QStringLiteral("DOUBLE PRECISION"), {1, 2, 3, 4, 5});
    test::ExecuteSql(file, QStringLiteral("ALTER TABLE T ADD ZMIANY INTEGER DEFAULT 0 NOT NULL"));
    test::ExecuteSql(file, QStringLiteral("CREATE TRIGGER T_ZMIANY FOR T BEFORE UPDATE AS "
                                          "BEGIN NEW.ZMIANY = OLD.ZMIANY + 1; END"));
    auto connection = attached(file);
    connection->transaction().restart();
    Table table(*connection);
    table.setTableName(QStringLiteral("T"));
    table.setFieldsToRead({QStringLiteral("V")});
    table.open();
    const int v = table.fieldByName(QStringLiteral("V"));
    for (table.first(); !table.eof(); table.next()) {
        // V is read as a double and cut to int to test for oddness: 1, 3 and 5 are odd.
        if (int(table.asDouble(v)) % 2 == 1) {
            table.edit();
            table.setDouble(v, -table.asDouble(v));
            table.post();
        }
    }
    table.close();
    connection->transaction().commit();
    EXPECT_EQ(Column(file, QStringLiteral("T"), 1), (std::vector<Cell>{-1, 2, -3, 4, -5}));
    // Cell 2 is ZMIANY, though the walk read only V.
    EXPECT_EQ(Column(file, QStringLiteral("T"), 2), (std::vector<Cell>{1, 0, 1, 0, 1}));
}

// W is computed as V * 2. It can be read, but setting it raises, and posting V must leave W out of
// the UPDATE.
TEST_F(DatabaseTest, ComputedColumnsAreReadButNeverWritten) {
    const QString file = oneColumnProject(QStringLiteral("DOUBLE PRECISION"), {1.5, Null});
    test::ExecuteSql(file, QStringLiteral("ALTER TABLE T ADD W COMPUTED BY (V * 2)"));
    auto connection = attached(file);
    connection->transaction().restart();
    Table table(*connection);
    table.setTableName(QStringLiteral("T"));
    table.open();  // every numeric column, the computed one too
    const int v = table.fieldByName(QStringLiteral("V"));
    const int w = table.fieldByName(QStringLiteral("W"));
    // Row 1: V is 1.5, so W reads 3.0.
    EXPECT_EQ(table.asDouble(w), 3.0);
    table.edit();
    table.setDouble(v, 4);
    table.post();
    table.next();
    EXPECT_TRUE(table.isNull(w));
    table.edit();
    // The second row has V NULL, so W is NULL there, and setting W raises read-only.
    EXPECT_THAT(ErrorOf([&] { table.setDouble(w, 1); }).toStdString(), HasSubstr("read-only"));
    table.close();
    connection->transaction().commit();
    // After the commit W follows the new V, 4 * 2 = 8.0; the NULL row stays NULL.
    EXPECT_EQ(Column(file, QStringLiteral("T"), 2), (std::vector<Cell>{8.0, Null}));
}

// The table and column names have Polish letters and are quoted. PODWÓJNA is computed, so the
// UPDATE must leave it out.
TEST_F(DatabaseTest, WalksTablesAndColumnsNamedWithPolishLetters) {
    const QString file = oneColumnProject(QStringLiteral("DOUBLE PRECISION"), {1.0});
    const QString tableName = QStringLiteral("PUNKTY_ŻÓŁW");
    test::ExecuteSql(file, QStringLiteral("CREATE TABLE \"%1\" (ID INTEGER, \"WSPÓŁRZĘDNA\" "
                                          "DOUBLE PRECISION, \"PODWÓJNA\" COMPUTED BY "
                                          "(\"WSPÓŁRZĘDNA\" * 2))")
                               .arg(tableName));
    test::ExecuteSql(
        file,
        QStringLiteral("INSERT INTO \"%1\" (ID, \"WSPÓŁRZĘDNA\") VALUES (1, 2.5)").arg(tableName));
    auto connection = attached(file);
    connection->transaction().restart();
    Table table(*connection);
    table.setTableName(tableName);
    table.open();  // the computed column must be recognised by its name to be left unwritten
    const int value = table.fieldByName(QStringLiteral("WSPÓŁRZĘDNA"));
    EXPECT_EQ(table.asDouble(value), 2.5);
    EXPECT_EQ(table.asDouble(table.fieldByName(QStringLiteral("PODWÓJNA"))), 5.0);
    table.edit();
    table.setDouble(value, 7.25);
    table.post();
    table.close();
    connection->transaction().commit();
    // The row becomes ID 1, 7.25, and 7.25 * 2 = 14.5.
    EXPECT_EQ(ReadRows(file, tableName, QStringLiteral("ID")), (Rows{{1, 7.25, 14.5}}));
}

TEST_F(DatabaseTest, UpdatesOnlyTheFieldsSetAndEveryRowOnce) {
    // Rows that change different sets of fields in turn share prepared statements;
    // every row must still get exactly its own values.
    const QString file = project();
    // Each column gets an expression in :I; Y_NAPISU starts NULL so that setting it to 5 is seen.
    test::AddGeneratedRows(file, QStringLiteral("PUNKTY"), 500,
                           {{QStringLiteral("ID"), QStringLiteral("1000 + :I")},
                            {QStringLiteral("TYP"), QStringLiteral("MOD(:I, 11)")},
                            {QStringLiteral("X"), QStringLiteral(":I * 0.5")},
                            {QStringLiteral("Y"), QStringLiteral(":I * -0.25")},
                            {QStringLiteral("X_NAPISU"), QStringLiteral(":I + 0.125")},
                            {QStringLiteral("Y_NAPISU"), QStringLiteral("NULL")}});
    const Rows before = ReadRows(file, QStringLiteral("PUNKTY"), QStringLiteral("ID"));
    auto connection = attached(file);
    connection->transaction().restart();
    Table table(*connection);
    table.setTableName(QStringLiteral("PUNKTY"));
    table.open();
    const int typ = table.fieldByName(QStringLiteral("TYP"));
    const int x = table.fieldByName(QStringLiteral("X"));
    const int y = table.fieldByName(QStringLiteral("Y"));
    const int labelY = table.fieldByName(QStringLiteral("Y_NAPISU"));
    int visited = 0;
    // TYP % 3 picks the fields: 0 skips the row, 1 sets Y then X, anything else sets X and
    // Y_NAPISU. In C++ -1 % 3 is -1, so TYP -1 takes the last branch; a NULL TYP reads as 0 and is
    // skipped.
    for (table.first(); !table.eof(); table.next(), ++visited) {
        const int t = table.asInteger(typ);
        if (t % 3 == 0) {
            continue;
        }
        table.edit();
        if (t % 3 == 1) {
            table.setDouble(y, table.asDouble(y) + 1);  // set in the other order too
            table.setDouble(x, table.asDouble(x) + 2);
        } else {
            table.setDouble(x, table.asDouble(x) + 2);
            table.setDouble(labelY, 5);
        }
        table.post();
    }
    connection->transaction().commit();
    EXPECT_EQ(visited, int(before.size()));

    const Rows after = ReadRows(file, QStringLiteral("PUNKTY"), QStringLiteral("ID"));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        test::Row expected = before[i];
        // A NULL TYP becomes 0 here as in the walk. Cells 2, 3 and 5 are X, Y and Y_NAPISU.
        const double t = expected[1].number().value_or(0);
        const int rest = int(t) % 3;
        if (rest != 0) {
            expected[2] = *expected[2].number() + 2;
            if (rest == 1) {
                expected[3] = *expected[3].number() + 1;
            } else {
                expected[5] = 5;
            }
        }
        // Each row is compared whole, so a value written into the wrong row or an extra field
        // shows.
        EXPECT_EQ(after[i], expected);
    }
}

}  // namespace
}  // namespace obroty

namespace obroty {
namespace {

// A port where something accepts connections but never answers: the attach
// gives up after the connect time limit with the Polish reason.
TEST_F(DatabaseTest, AServerThatNeverAnswersIsGivenUpAfterTheConnectTimeout) {
    // A listening socket that never accepts: the kernel still completes the client's TCP
    // handshake, but no server reply ever comes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const auto closeListener = qScopeGuard([&] { ::close(listener); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is 0 from the zeroed address, so bind takes any free loopback port.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    // getsockname gives back the port that bind chose.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    ConnectionParameters parameters = Parameters();
    // A one-second connect limit.
    parameters.connectTimeoutSeconds = 1;
    Connection connection(parameters);
    // The "host/port:path" form sends the attach to the remote server at that port; the path is
    // never looked at, since nothing answers.
    connection.setDatabaseName(QStringLiteral("127.0.0.1/%1:/nigdzie/p.tavrin").arg(port));
    QElapsedTimer waited;
    waited.start();
    const QString message = ErrorOf([&] { connection.attach(); });
    // The client library's own limit is minutes; the one given here is a
    // second. Far below the former is what tells that this limit was applied.
    EXPECT_LT(waited.elapsed(), 60'000) << "the connect time limit was not applied";
    EXPECT_FALSE(connection.attached());
    // The message begins with the unreachable-server reason, naming the host and port.
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Serwer Firebird 127.0.0.1/%1 jest nieosiągalny").arg(port)))
        << message.toStdString();
}

}  // namespace
}  // namespace obroty
