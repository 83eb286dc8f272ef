// The error that every layer of Gleanwell raises, and derives its own errors from.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace gleanwell {

// An error with the three things a person needs to act on it: a number (the native code of
// whatever failed, e.g. a database engine's), the source that raised it, and a description.
// The run's single error question shows the description and the number of any error, of
// any layer; code that re-raises passes the same object on unchanged.
class Error : public std::exception {
  public:
    Error(long number, QString source, QString description);

    long Number() const noexcept { return m_number; }
    const QString& Source() const noexcept { return m_source; }
    const QString& Description() const noexcept { return m_description; }

    // The description in UTF-8.
    const char* what() const noexcept override { return m_what.constData(); }

  private:
    long m_number;
    QString m_source;
    QString m_description;
    QByteArray m_what;
};

}  // namespace gleanwell
