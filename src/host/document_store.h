// The host's document store: documents that the host keeps inside its database (table
// `Documents`: DocIntID, OwnerKey, Kind, FileName, Content), written out to files for the
// resume processor, which reads files only.
#pragma once

#include <QString>
#include <vector>

namespace gleanwell {

class Database;

// The numbers of the errors raised here (the source is "DocumentStore"); database failures are
// passed on as the DatabaseError they are.
inline constexpr long kDocumentTooLarge = 7;     // the stored document exceeds kMaxDocumentSize
inline constexpr long kDocumentFileAccess = 75;  // the file cannot be created or written

// Documents larger than this are refused rather than written.
inline constexpr qint64 kMaxDocumentSize = qint64{64} * 1024 * 1024;

class DocumentStore {
  public:
    explicit DocumentStore(Database& database);  // borrowed; must outlive the store
    ~DocumentStore();                            // removes the files it wrote, as below
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;

    // The host database's name, set once by the caller (informational: it names the database
    // in error messages).
    QString DatabaseName;

    // Writes the newest stored document (highest DocIntID with content) of `kind`, compared
    // without regard to case, owned by the record `key` (a ConsIntID as text) to a new file of
    // its own in the private temporary folder, and returns the file's native path. The file
    // has an unguessable name, mode 0600, and the extension of the stored file name when that
    // is a plain one (1 to 10 ASCII letters or digits); nothing else of the stored name is used.
    // Empty text when there is no such document or `key` is not a number. The file stays until
    // RemoveWrittenFiles or the store's end. Throws DatabaseError when the database fails, and
    // gleanwell::Error kDocumentTooLarge or kDocumentFileAccess. `unused` is accepted for the
    // callers' sake.
    QString SaveDocumentToFile(const QString& key, const QString& kind, const QString& unused);

    // Removes every file this store has written and not yet removed (called after each
    // candidate and at the end). A file that cannot be removed now is tried again next time.
    // Never throws.
    void RemoveWrittenFiles() noexcept;

  private:
    Database& m_database;
    std::vector<QString> m_written;  // native paths
};

}  // namespace gleanwell
