// The document store on every back end: which document is chosen, what the written file looks
// like, where it goes, and that the store cleans up after itself.
#include "host/document_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>

#include "database/backend_fixture.h"
#include "database/schema.h"
#include "platform/private_temp_folder.h"
#include "platform/system_folders.h"
#include "shell/error.h"
#include "support/qt_printers.h"
#include "support/scoped_environment.h"

namespace gleanwell {
namespace {

using dbtest::Backend;

QByteArray Read(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Every byte value, and more than one read buffer of the server back end.
QByteArray BinaryDocument(qsizetype size) {
    // Adding i / 256 shifts the pattern every 256 bytes, so the blocks differ. For example, i = 1
    // gives 7, while i = 256 gives (1792 + 1) & 0xFF = 1 rather than repeating the 0 of block
    // zero.
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

// Runs only the host schema statements that mention Documents, so the table exists on each back
// end without the rest of the host schema.
void CreateDocumentsTable(Database& db, SchemaDialect dialect) {
    for (const QString& statement : HostSchemaStatements(dialect)) {
        if (statement.contains(QLatin1String("Documents"))) {
            db.Execute(statement);
        }
    }
}

class DocumentStoreTest : public dbtest::BackendFixture {
  protected:
    // Each case starts with an empty Documents table and with TMPDIR pointing at a fresh temporary
    // folder. The other two folder variables are cleared so that PrivateTempFolder resolves inside
    // that folder, and m_folder is where the store is expected to write.
    void Fill() override {
        SchemaDialect dialect = SchemaDialect::Sqlite;
        if (GetParam() == Backend::Server) {
            // The store reads the table "Documents": on the shared server each test gets one in
            // a schema of its own, found first on this connection's search path.
            static int counter = 0;
            // The process id plus a counter keeps schema names apart between test processes
            // sharing the server and between tests in one process.
            m_schema = QStringLiteral("documents_%1_%2").arg(::getpid()).arg(++counter);
            m_db->Execute(QStringLiteral("CREATE SCHEMA ") + m_schema);
            m_db->Execute(QStringLiteral("SET search_path TO ") + m_schema);
            dialect = SchemaDialect::PostgreSQL;
        }
        CreateDocumentsTable(*m_db, dialect);
        ASSERT_TRUE(m_temp.isValid());
        m_environment.Set("TMPDIR", m_temp.path());
        m_environment.Unset(kChosenTempFolderVariable);
        m_environment.Unset("XDG_RUNTIME_DIR");
        m_folder = PrivateTempFolder();
        ASSERT_FALSE(m_folder.isEmpty());
    }

    // Only the server back end sets m_schema. Dropping it with CASCADE, through a new connection
    // from the harness, takes the test's table along.
    void TearDown() override {
        if (!m_schema.isEmpty()) {
            m_harness->Open()->Execute(QStringLiteral("DROP SCHEMA ") + m_schema +
                                       QStringLiteral(" CASCADE"));
        }
    }

    void Insert(int id, int owner, const QString& kind, const QVariant& fileName,
                const QVariant& content) {
        m_db->Execute(QStringLiteral("INSERT INTO Documents (DocIntID, OwnerKey, Kind, FileName, "
                                     "Content) VALUES (?, ?, ?, ?, ?)"),
                      {id, owner, kind, fileName, content});
    }

    // Used before and after the saves to show that the store only reads rows and never adds or
    // deletes any.
    int CountDocuments() {
        auto rs = m_db->OpenRecordset(QStringLiteral("SELECT DocIntID FROM Documents"),
                                      RecordsetType::Snapshot, 0, LockType::ReadOnly);
        return rs->RecordCount();
    }

    QStringList FilesInFolder() const {
        return QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot);
    }

    QString m_schema;
    QTemporaryDir m_temp;
    ScopedEnvironment m_environment;
    QString m_folder;
};

TEST_P(DocumentStoreTest, TheNewestDocumentOfTheKindInAnyCaseIsWritten) {
    // 200 * 1024 + 13 = 204813 bytes, a size that is not a multiple of 1024.
    const QByteArray large = BinaryDocument(200 * 1024 + 13);
    // For owner 7 the document chosen is the one with the highest DocIntID among rows whose Kind
    // matches without regard to case and whose Content is not Null. That is row 9: row 15 has no
    // content, and row 12, though newer, is a Letter. Row 9 holds a NUL and a 0xFF byte, which
    // must pass through unchanged.
    Insert(3, 7, "Resume", "old.doc", QByteArray("oldest resume"));
    Insert(9, 7, "RESUME", "new.doc", QByteArray("newest\0resume\xFF", 14));
    Insert(5, 7, "resume", "mid.doc", QByteArray("middle resume"));
    Insert(12, 7, "Letter", "letter.doc", QByteArray("a letter, newer than every resume"));
    Insert(15, 7, "Resume", "lost.doc", QVariant());  // a row without content is no document
    Insert(20, 8, "Resume", "large.pdf", large);
    Insert(21, 78, "Resume", "other.doc", QByteArray("owner 78"));
    Insert(30, 10, "Resume", "empty.txt", QByteArray(""));
    ASSERT_EQ(CountDocuments(), 8);

    struct Case {
        const char* key;
        const char* kind;
        std::optional<QByteArray> content;  // nothing: no file, empty text
    };
    // The key is compared with OwnerKey after blanks are trimmed, and the kind is compared without
    // regard to case. A key that is not plain decimal digits, such as '0x7', a word or text after
    // the number, yields an empty path rather than a file or an error. So does an owner with no
    // row of that kind; '9' is only a DocIntID, not an owner.
    const Case cases[] = {
        {"7", "Resume", QByteArray("newest\0resume\xFF", 14)},
        {" 7 ", "rEsUmE", QByteArray("newest\0resume\xFF", 14)},
        {"7", "LETTER", QByteArray("a letter, newer than every resume")},
        {"8", "Resume", large},
        {"10", "Resume", QByteArray("")},  // an empty document is still a document
        {"7", "Photo", std::nullopt},
        {"7", "", std::nullopt},
        {"9", "Resume", std::nullopt},
        {"", "Resume", std::nullopt},
        {"seven", "Resume", std::nullopt},
        {"7 OR 1=1", "Resume", std::nullopt},
        {"7; DELETE FROM Documents", "Resume", std::nullopt},
        {"7'--", "Resume", std::nullopt},
        {"0x7", "Resume", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.kind);
        DocumentStore store(*m_db);
        const QString path = store.SaveDocumentToFile(QString::fromUtf8(c.key),
                                                      QString::fromUtf8(c.kind), QString());
        // The store reports that there is no document with an empty path, not with an exception.
        if (!c.content) {
            EXPECT_EQ(path, QString());
            continue;
        }
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(Read(path) == *c.content);
    }
    EXPECT_EQ(CountDocuments(), 8);
    // Each store is destroyed at the end of its loop pass and takes its file with it.
    EXPECT_TRUE(FilesInFolder().isEmpty());  // each store removed its file at its end
}

TEST_P(DocumentStoreTest, OnlyAPlainExtensionOfTheStoredNameReachesTheFile) {
    struct Case {
        QVariant storedName;
        const char* suffix;
    };
    // Only the text after the last dot of the stored name becomes the suffix, and only when it is
    // one to ten plain characters. A slash, backslash, blank, colon, control character or
    // non-ASCII letter rejects it: 'cv.abcdefghij' keeps ten, eleven gives none, and
    // 'archive.tar.gz' gives '.gz'. A trailing space is dropped first, but a trailing carriage
    // return rejects the suffix. Directory parts never choose the folder, so '../../../tmp/x.pdf'
    // still lands in the private folder as '.pdf'.
    const Case cases[] = {
        {"cv.doc", ".doc"},
        {"C:\\Resumes\\Ann Archer.DOCX", ".DOCX"},
        {"/home/someone/cv.pdf", ".pdf"},
        {"archive.tar.gz", ".gz"},
        {"cv.doc ", ".doc"},
        {"cv.abcdefghij", ".abcdefghij"},
        {"cv.abcdefghijk", ""},
        {"resume", ""},
        {"cv.", ""},
        {"..", ""},
        {"../../../../../../etc/passwd", ""},
        {R"(..\..\..\Windows\evil.exe\..)", ""},
        {"../../../tmp/x.pdf", ".pdf"},
        {"cv.d/oc", ""},
        {"cv.d\\oc", ""},
        {"cv.p df", ""},
        {"cv.doc:stream", ""},
        {QStringLiteral("cv.d\u00F3c"), ""},
        {"cv.do\nc", ""},
        {"cv.doc\r", ""},
        {"cv.\x1B[31mdoc", ""},
        {QString(), ""},
        {QVariant(), ""},
    };
    // Each case gets an owner of its own, so each save finds only the row inserted for it.
    int owner = 100;
    QStringList written;
    // One store serves the whole loop, so every file stays in place until the listing below.
    DocumentStore store(*m_db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedName.toString().toStdString());
        ++owner;
        Insert(owner, owner, "Resume", c.storedName,
               QByteArray("document ") + QByteArray::number(owner));
        const QString path = store.SaveDocumentToFile(QString::number(owner), "Resume", QString());
        ASSERT_FALSE(path.isEmpty());
        written << QFileInfo(path).fileName();
        EXPECT_EQ(QFileInfo(path).absolutePath(), m_folder);
        // Comparing canonical paths as well shows that no link leads the file out of the private
        // folder.
        EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath(),
                  QFileInfo(m_folder).canonicalFilePath());
        // Each name is 'document-', then 32 lowercase hex digits, then the accepted suffix, if
        // there is one.
        const QRegularExpression shape(QStringLiteral("^document-[0-9a-f]{32}") +
                                       QRegularExpression::escape(QString::fromUtf8(c.suffix)) +
                                       u'$');
        EXPECT_TRUE(shape.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
        EXPECT_EQ(Read(path), QByteArray("document ") + QByteArray::number(owner));
    }
    // Nothing was written anywhere but in the private folder.
    written.sort();
    EXPECT_EQ(FilesInFolder(), written);
    // The temporary folder holds nothing but the private folder itself.
    EXPECT_EQ(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(m_folder).fileName()});
}

TEST_P(DocumentStoreTest, StoredNamesWithNulGiveNoExtension) {
    if (GetParam() == Backend::Server) {
        GTEST_SKIP() << "PostgreSQL's text cannot hold NUL, so no such name can be stored there";
    }
    // The part after the last dot is plain, yet the NUL earlier in the name leaves the file with
    // no suffix at all, as the pattern below requires.
    Insert(1, 1, "Resume", QStringLiteral("cv.pdf") + QChar(0) + QStringLiteral(".sh"),
           QByteArray("x"));
    DocumentStore store(*m_db);
    const QString path = store.SaveDocumentToFile("1", "Resume", QString());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("/document-[0-9a-f]{32}$")).match(path).hasMatch())
        << path.toStdString();
}

TEST_P(DocumentStoreTest, EachFileIsNewPrivateAndRemovedByItsStore) {
    Insert(1, 4, "Resume", "cv.rtf", QByteArray("{\\rtf1 text}"));
    QFile other(m_folder + QStringLiteral("/skills.xml"));  // someone else's file in the folder
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    const mode_t previous = ::umask(0);  // a permissive umask must not widen the file
    auto store = std::make_unique<DocumentStore>(*m_db);
    store->DatabaseName = QStringLiteral("X:\\Data\\Corvane.mdb");
    const QString first = store->SaveDocumentToFile("4", "Resume", QString());
    const QString second = store->SaveDocumentToFile("4", "Resume", QString());
    ::umask(previous);
    ASSERT_FALSE(first.isEmpty());
    // Each call writes a new file, even for the same document.
    EXPECT_NE(first, second);
    // Each file must be a regular file rather than a link, with mode 0600, owned by the running
    // user and with one hard link.
    for (const QString& path : {first, second}) {
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(status.st_uid, ::getuid());
        EXPECT_EQ(status.st_nlink, 1u);
    }

    // Removing a file by hand first does no harm.
    ASSERT_TRUE(QFile::remove(second));
    store->RemoveWrittenFiles();
    EXPECT_FALSE(QFile::exists(first));
    // Only the store's own files are removed; the other file in the folder stays.
    EXPECT_EQ(FilesInFolder(), QStringList{QStringLiteral("skills.xml")});
    // A second call with nothing left to remove must also pass.
    store->RemoveWrittenFiles();

    // The next candidate's file is removed when the store ends.
    const QString third = store->SaveDocumentToFile("4", "Resume", QString());
    EXPECT_TRUE(QFile::exists(third));
    store.reset();
    EXPECT_FALSE(QFile::exists(third));
    EXPECT_EQ(FilesInFolder(), QStringList{QStringLiteral("skills.xml")});
}

TEST_P(DocumentStoreTest, AFileThatCannotBeRemovedNowIsTriedAgainLater) {
    Insert(1, 4, "Resume", "cv.rtf", QByteArray("{\\rtf1 text}"));
    DocumentStore store(*m_db);
    const QString path = store.SaveDocumentToFile("4", "Resume", QString());
    // Something that unlink cannot remove, for any user: a folder where the file was.
    ASSERT_TRUE(QFile::remove(path));
    // A folder at the file's path cannot be unlinked, so that removal fails. The store keeps the
    // path, and the next RemoveWrittenFiles removes it once a plain file is back.
    ASSERT_TRUE(QDir().mkdir(path));
    store.RemoveWrittenFiles();
    EXPECT_TRUE(QFileInfo(path).isDir());
    ASSERT_TRUE(QDir().rmdir(path));
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.close();
    store.RemoveWrittenFiles();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_P(DocumentStoreTest, AFolderOpenToOthersIsNeverWrittenTo) {
    Insert(1, 4, "Resume", "cv.doc", QByteArray("x"));
    // A folder open to others where ours should be is passed over, never used or repaired: the
    // document goes to a private folder of its own.
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), 0777), 0);
    DocumentStore store(*m_db);
    const QString path = store.SaveDocumentToFile("4", "Resume", QString());
    EXPECT_FALSE(path.startsWith(m_folder + u'/')) << path.toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &status), 0);
    // The folder used instead must have mode 0700.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(Read(path), "x");
    store.RemoveWrittenFiles();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(FilesInFolder().isEmpty());
    ::chmod(QFile::encodeName(m_folder).constData(), 0700);
}

TEST_P(DocumentStoreTest, WithoutAPrivateFolderNothingIsWritten) {
    Insert(1, 4, "Resume", "cv.doc", QByteArray("x"));
    // No folder can be made at all: the temporary folder's place is inside a file.
    const QString file = m_temp.filePath("a-file");
    QFile blocker(file);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnvironment environment;
    // With TMPDIR naming a regular file, no folder can be made under it, so the save must raise
    // kDocumentFileAccess.
    environment.Set("TMPDIR", file);
    DocumentStore store(*m_db);
    try {
        store.SaveDocumentToFile("4", "Resume", QString());
        ADD_FAILURE() << "written";
    } catch (const Error& error) {
        EXPECT_EQ(error.Number(), kDocumentFileAccess);
        EXPECT_EQ(error.Source(), "DocumentStore");
    }
}

// Runs every DocumentStoreTest case on the plain file, encrypted file and server back ends.
INSTANTIATE_TEST_SUITE_P(AllBackEnds, DocumentStoreTest,
                         ::testing::Values(Backend::PlainFile, Backend::EncryptedFile,
                                           Backend::Server),
                         dbtest::BackendName);

// Size limits need a large value; a file database makes one without sending it over a wire.
class DocumentStoreLimits : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_temp.isValid());
        m_environment.Set("TMPDIR", m_temp.path());
        DBEngine engine;
        // A file database in the test's own temporary folder, which is also the store's TMPDIR.
        m_db = engine.CreateDatabase(m_temp.filePath("host.mdb"), QString());
    }
    QTemporaryDir m_temp;
    ScopedEnvironment m_environment;
    std::unique_ptr<Database> m_db;
};

TEST_F(DocumentStoreLimits, ADocumentOverTheLimitIsRefusedWithAClearError) {
    CreateDocumentsTable(*m_db, SchemaDialect::Sqlite);
    // zeroblob builds each blob inside the database. One blob is exactly kMaxDocumentSize bytes
    // and must still be written; the other is one byte over and must be refused.
    m_db->Execute(QStringLiteral("INSERT INTO Documents VALUES (1, 5, 'Resume', 'at.pdf', "
                                 "zeroblob(%1)); INSERT INTO Documents VALUES (2, 6, 'Resume', "
                                 "'over.pdf', zeroblob(%2))")
                      .arg(kMaxDocumentSize)
                      .arg(kMaxDocumentSize + 1));
    DocumentStore store(*m_db);
    // The error names the database through this connection string but must leave out its password.
    store.DatabaseName = QStringLiteral("DSN=corvane;UID=sa;PWD=s3cret;");
    const QString atLimit = store.SaveDocumentToFile("5", "Resume", QString());
    EXPECT_EQ(QFileInfo(atLimit).size(), kMaxDocumentSize);
    store.RemoveWrittenFiles();
    try {
        store.SaveDocumentToFile("6", "Resume", QString());
        ADD_FAILURE() << "written";
    } catch (const Error& error) {
        EXPECT_EQ(error.Number(), kDocumentTooLarge);
        EXPECT_TRUE(error.Description().contains("too large")) << error.what();
        EXPECT_TRUE(error.Description().contains("DSN=corvane")) << error.what();
        EXPECT_FALSE(error.Description().contains("s3cret")) << error.what();
    }
    // Neither the file written at the limit, removed above, nor any part of the refused document
    // is left behind.
    EXPECT_TRUE(QDir(PrivateTempFolder()).isEmpty());
}

TEST_F(DocumentStoreLimits, DatabaseFailuresArePassedOn) {
    DocumentStore store(*m_db);  // no Documents table
    // The database's own error type comes out of SaveDocumentToFile, not an empty path.
    EXPECT_THROW(store.SaveDocumentToFile("5", "Resume", QString()), DatabaseError);
}

}  // namespace
}  // namespace gleanwell
