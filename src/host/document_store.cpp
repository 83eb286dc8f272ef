#include "host/document_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "database/database.h"
#include "database/db_funcs.h"
#include "platform/system_folders.h"
#include "shell/error.h"

namespace gleanwell {

namespace {

const QString kSource = QStringLiteral("DocumentStore");
constexpr qsizetype kMaxExtensionLength = 10;
// A clash with an existing name is all but impossible with 128 random bits; a few attempts
// only guard against someone who planted names in our folder.
constexpr int kCreateAttempts = 8;

// The extension of a stored file name, when it is a plain one: the part after the last "." of
// the name's last component, 1 to kMaxExtensionLength ASCII letters or digits. Names with
// control characters give none at all; they are not names any host would store.
QString PlainExtension(const QString& storedName) {
    for (const QChar c : storedName) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return {};
        }
    }
    const QString trimmed = storedName.trimmed();
    const qsizetype separator = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
    const QString name = trimmed.mid(separator + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        return {};
    }
    QString extension = name.mid(dot + 1);
    if (extension.isEmpty() || extension.size() > kMaxExtensionLength) {
        return {};
    }
    for (const QChar c : extension) {
        if (c.unicode() >= 0x80 || !c.isLetterOrNumber()) {
            return {};
        }
    }
    return extension;
}

QString RandomName() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString name = QStringLiteral("document-");
    for (const quint32 word : words) {
        name += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    }
    return name;
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates a new file of our own (never opening what is already there, a planted link
// included) and writes `bytes` to it. Returns its path; on failure nothing is left behind.
QString WriteNewFile(const QString& folder, const QString& extension, const QByteArray& bytes) {
    const QString suffix = extension.isEmpty() ? QString() : u'.' + extension;
    int descriptor = -1;
    QString path;
    int error = 0;
    for (int attempt = 0; attempt < kCreateAttempts && descriptor < 0; ++attempt) {
        path = folder + u'/' + RandomName() + suffix;
        descriptor = ::open(QFile::encodeName(path).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        error = errno;
        if (descriptor < 0 && error != EEXIST) {
            break;
        }
    }
    if (descriptor < 0) {
        throw Error(kDocumentFileAccess, kSource,
                    QStringLiteral("Cannot create a file for the document in %1: %2")
                        .arg(folder, ErrnoText(error)));
    }
    const QByteArray native = QFile::encodeName(path);
    auto fail = [&](int cause) {
        ::close(descriptor);
        ::unlink(native.constData());
        throw Error(
            kDocumentFileAccess, kSource,
            QStringLiteral("Cannot write the document to %1: %2").arg(path, ErrnoText(cause)));
    };
    // Exactly 0600, whatever the umask took away.
    if (::fchmod(descriptor, 0600) != 0) {
        fail(errno);
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
        }
        data += written;
        left -= written;
    }
    if (::close(descriptor) != 0) {
        const int cause = errno;
        ::unlink(native.constData());
        throw Error(
            kDocumentFileAccess, kSource,
            QStringLiteral("Cannot write the document to %1: %2").arg(path, ErrnoText(cause)));
    }
    return path;
}

}  // namespace

DocumentStore::DocumentStore(Database& database) : m_database(database) {}

DocumentStore::~DocumentStore() {
    RemoveWrittenFiles();
}

QString DocumentStore::SaveDocumentToFile(const QString& key, const QString& kind,
                                          const QString& unused) {
    Q_UNUSED(unused);
    bool isNumber = false;
    const qlonglong owner = key.trimmed().toLongLong(&isNumber);
    if (!isNumber) {
        return {};
    }
    // The owner's documents, newest first, without their content: only the chosen one is read.
    // Kinds are compared here rather than in SQL, so that every back end folds case alike.
    QVariant chosen;
    {
        auto documents = m_database.OpenRecordset(
            QStringLiteral("SELECT DocIntID, Kind FROM Documents WHERE OwnerKey = ? AND Content "
                           "IS NOT NULL ORDER BY DocIntID DESC"),
            {owner}, RecordsetType::Snapshot, 0, LockType::ReadOnly);
        const QString wanted = kind.trimmed();
        for (; !documents->EndOfSet(); documents->MoveNext()) {
            if (documents->Value(QStringLiteral("Kind"))
                    .toString()
                    .trimmed()
                    .compare(wanted, Qt::CaseInsensitive) == 0) {
                chosen = documents->Value(QStringLiteral("DocIntID"));
                break;
            }
        }
    }
    if (!chosen.isValid()) {
        return {};
    }
    auto document = m_database.OpenRecordset(
        QStringLiteral("SELECT FileName, Content FROM Documents WHERE DocIntID = ?"),
        {chosen.toLongLong()}, RecordsetType::Snapshot, 0, LockType::ReadOnly);
    if (document->EndOfSet()) {
        return {};  // deleted since the list was read
    }
    const QVariant content = document->Value(QStringLiteral("Content"));
    if (content.isNull()) {
        return {};
    }
    // What a back end reads is bounded there (the server back end refuses values over 256 MB);
    // what is written out is bounded here.
    const QByteArray bytes = content.toByteArray();
    if (bytes.size() > kMaxDocumentSize) {
        const QString where = DatabaseName.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" in ") + MaskPassword(DatabaseName);
        throw Error(kDocumentTooLarge, kSource,
                    QStringLiteral("The stored document %1 of record %2%3 is too large to write "
                                   "out (%4 bytes; at most %5).")
                        .arg(chosen.toString(), QString::number(owner), where)
                        .arg(bytes.size())
                        .arg(kMaxDocumentSize));
    }
    const QString folder = PrivateTempFolder();
    if (folder.isEmpty()) {
        throw Error(kDocumentFileAccess, kSource,
                    QStringLiteral("There is no private temporary folder to write the document "
                                   "to."));
    }
    m_written.reserve(m_written.size() + 1);  // so that recording the file cannot fail
    QString path = WriteNewFile(
        folder, PlainExtension(document->Value(QStringLiteral("FileName")).toString()), bytes);
    m_written.push_back(path);
    return path;
}

void DocumentStore::RemoveWrittenFiles() noexcept {
    // Files removed are dropped from the list in place; one that cannot be removed now (its
    // folder made read-only, say) stays listed for the next call.
    auto removed = [](const QString& path) {
        try {
            return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
        } catch (...) {
            return false;
        }
    };
    m_written.erase(std::remove_if(m_written.begin(), m_written.end(), removed), m_written.end());
}

}  // namespace gleanwell
