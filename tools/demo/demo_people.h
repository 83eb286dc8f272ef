// The demo's candidates: plausible people with contact data, an occupation, and the resume
// such a person would send. Everything comes from a seeded generator, so the same seed gives
// the same office every time.
#pragma once

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include "resume_writer.h"

namespace gleanwell::demo {

struct Person {
    QString title;  // "Ms.", or empty
    QString firstName;
    QString middleName;  // an initial with its dot, or empty
    QString lastName;
    QString suffix;  // "Jr.", or empty
    QString email1;
    QString email2;
    QString homePhone;
    QString workPhone;
    QString mobilePhone;
    QString address1;
    QString address2;
    QString city;
    QString state;
    QString zipCode;
    QString country;

    QString DisplayName() const { return firstName + u' ' + lastName; }
};

// How many occupations MakeResume knows, and the one of a registered nurse.
int OccupationCount();
inline constexpr int kRegisteredNurse = 1;

// A person living in one of the demo's cities.
Person MakePerson(QRandomGenerator& random);

// The resume of `person` working in occupation `occupation` (0 .. OccupationCount() - 1), as
// written in `year`: a profile, a skills section, two or three jobs up to that year, education.
Resume MakeResume(const Person& person, int occupation, int year, QRandomGenerator& random);

// A note a recruiter might have left in the Summary field before Gleanwell was used.
QString MakeOldSummary(QRandomGenerator& random);

// The candidate's name as a file name would hold it: ASCII letters only ("Nunez" for "Núñez").
QString AsciiName(const QString& name);

}  // namespace gleanwell::demo
