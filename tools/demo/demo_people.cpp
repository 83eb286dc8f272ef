/*
 * Builds fictitious people and resumes from fixed tables of occupations, names, cities and
 * streets, using only the QRandomGenerator each caller passes in. MakePerson draws a name, a
 * postal address, email addresses and phone numbers. MakeResume takes that person, an occupation
 * index and the year the resume was written, and lays out a job history that runs backwards in
 * time, with skills, education and optional languages. Every choice consumes draws from the shared
 * generator. So with a given generator state, the output depends on the order of the calls and of
 * the draws inside them, and reordering any step changes every later value. OccupationCount gives
 * the range of valid occupation indexes.
 */
#include "demo_people.h"

#include <algorithm>
#include <vector>

namespace gleanwell::demo {

namespace {

using Words = std::vector<const char*>;

// One labelled list of skills. MakeResume keeps a random subset of it through PickSome, asking for
// at least two items.
struct SkillGroup {
    const char* label;
    Words skills;
};

// All the text for one kind of work. The profile's %1 is filled with the number of years from the
// oldest job's start to the resume year. MakeResume draws distinct employers for up to three jobs,
// so every occupation needs at least three employers, or its redraw loop would never end.
struct Occupation {
    const char* headline;
    const char* profile;  // %1: years of experience
    Words titles;
    Words employers;
    std::vector<SkillGroup> groups;
    Words duties;
    Words education;
};

// The table is a function-local static, built once on the first call and returned by reference.
// MakeResume indexes it by position, so reordering the entries changes which occupation a given
// index names.
const std::vector<Occupation>& Occupations() {
    static const std::vector<Occupation> occupations = {
        {"Software Developer",
         "Software developer with %1 years of experience building web services and desktop "
         "applications, from the first design to production support.",
         {"Software Engineer", "Senior Software Engineer", "Application Developer",
          "Backend Developer"},
         {"Westgate Software", "Summit Data Systems", "Brightline Analytics", "Copperleaf Labs",
          "Granite State Insurance"},
         {{"Languages", {"C++", "Python", "Java", "JavaScript", "TypeScript", "SQL"}},
          {"Tools", {"Git", "Docker", "Kubernetes", "Jenkins", "Visual Studio", "Jira"}},
          {"Databases", {"PostgreSQL", "Microsoft SQL Server", "MongoDB", "Redis"}},
          {"Practices",
           {"Agile", "Scrum", "Test-Driven Development (TDD)", "REST APIs", "Microservices"}}},
         {"Designed and built REST APIs in Python and PostgreSQL for 2 million requests a day.",
          "Moved the build to Jenkins and Docker, cutting release time from a day to an hour.",
          "Rewrote the pricing engine in C++, making quotes four times faster.",
          "Introduced test-driven development and code reviews in a team of six.",
          "Maintained a React and TypeScript front end used by 300 branch offices.",
          "Migrated on-premises services to Amazon Web Services (AWS) with Kubernetes.",
          "Mentored two junior developers and ran the team's Scrum ceremonies.",
          "Tuned Microsoft SQL Server queries behind the monthly reports."},
         {"B.S. Computer Science, University of Oregon",
          "B.Sc. Software Engineering, Ohio State University"}},
        {"Registered Nurse",  // kRegisteredNurse
         "Compassionate registered nurse with %1 years in acute care, telemetry and "
         "medical-surgical units.",
         {"Staff Nurse", "Charge Nurse", "Registered Nurse, Telemetry", "Float Pool Nurse"},
         {"Harbor Point Medical Center", "Maple Ridge Health", "Pinecrest Hospital",
          "St. Agnes Community Hospital", "Lakeview Rehabilitation Center"},
         {{"Clinical",
           {"Patient Assessment", "Medication Administration", "IV Therapy", "Wound Care",
            "Telemetry", "Triage", "Infection Control"}},
          {"Systems",
           {"Epic", "Cerner PowerChart", "MEDITECH", "Electronic Health Records (EHR)",
            "Microsoft Office"}},
          {"Certifications",
           {"Registered Nurse (RN)", "Basic Life Support (BLS)",
            "Advanced Cardiovascular Life Support (ACLS)"}}},
         {"Cared for five to six patients per shift on a 32-bed telemetry unit.",
          "Performed patient assessment and medication administration for post-operative "
          "patients.",
          "Started and maintained IV therapy; trained new graduates in sterile technique.",
          "Led the unit's infection control audit, raising hand hygiene compliance to 96%.",
          "Documented care plans in Epic and coordinated discharge planning with case "
          "management.",
          "Provided patient education on wound care and new medications.",
          "Served as charge nurse on night shifts, assigning staff and handling triage."},
         {"Bachelor of Science in Nursing, Oregon Health & Science University",
          "Associate Degree in Nursing, Columbus State Community College"}},
        {"Staff Accountant",
         "Detail-minded accountant with %1 years of full-cycle accounting for mid-sized "
         "companies.",
         {"Staff Accountant", "Senior Accountant", "Accounting Specialist",
          "Accounts Payable Lead"},
         {"Cedar & Vine Accounting", "Oak Valley Credit Union", "Lakeshore Manufacturing",
          "Bluestone Logistics", "Riverside Property Group"},
         {{"Accounting",
           {"GAAP", "General Ledger", "Accounts Payable", "Accounts Receivable",
            "Bank Reconciliation", "Month-End Close", "Financial Reporting"}},
          {"Software", {"QuickBooks", "SAP ERP", "Microsoft Excel", "Oracle NetSuite"}},
          {"Other", {"Budgeting", "Sarbanes-Oxley (SOX)", "Payroll"}}},
         {"Ran the month-end close and prepared financial reporting for three entities.",
          "Reconciled twelve bank accounts monthly and cleared a backlog of 400 items.",
          "Processed accounts payable for 250 vendors in SAP.",
          "Built Microsoft Excel models for the annual budgeting cycle.",
          "Supported the external audit and Sarbanes-Oxley (SOX) testing.",
          "Moved the company's books from spreadsheets to QuickBooks.",
          "Kept the general ledger under GAAP and posted accruals and fixed assets."},
         {"B.B.A. Accounting, University of Wisconsin-Madison",
          "B.S. Accounting, University of South Florida"}},
        {"Administrative Assistant",
         "Organised administrative assistant with %1 years of supporting executives and busy "
         "front offices.",
         {"Administrative Assistant", "Executive Assistant", "Office Coordinator", "Receptionist"},
         {"Riverbend School District", "Harbor Point Medical Center", "Copperfield Retail Group",
          "Granite State Insurance", "Northgate Law Offices"},
         {{"Office",
           {"Microsoft Word", "Microsoft Excel", "Microsoft Outlook", "Microsoft PowerPoint",
            "Google Workspace"}},
          {"Skills",
           {"Calendar Management", "Data Entry", "Travel Arrangements", "Minute Taking",
            "Customer Service", "Typing"}}},
         {"Managed calendars and travel arrangements for three senior managers.",
          "Took minutes at board meetings and prepared correspondence.",
          "Answered a ten-line phone system and greeted visitors at reception.",
          "Kept records up to date with accurate data entry (70 words per minute typing).",
          "Built mail merge letters in Microsoft Word and tracking sheets in Microsoft Excel.",
          "Ordered office supplies and handled purchasing within budget."},
         {"Associate of Applied Science, Office Administration, Wake Technical Community College",
          "Certificate in Business Administration, Salt Lake Community College"}},
        {"Systems Administrator",
         "Systems administrator with %1 years of running Windows and Linux servers and the "
         "networks around them.",
         {"Systems Administrator", "Network Administrator", "IT Support Specialist",
          "Infrastructure Engineer"},
         {"Summit Data Systems", "Riverbend School District", "Oak Valley Credit Union",
          "Lakeshore Manufacturing", "Pinecrest Hospital"},
         {{"Systems",
           {"Microsoft Windows Server", "Linux", "VMware", "Active Directory", "Microsoft Azure"}},
          {"Networking", {"TCP/IP", "Cisco", "DNS", "Network Administration"}},
          {"Tools", {"PowerShell", "Bash", "Nagios", "Ansible"}},
          {"Certifications", {"Cisco CCNA", "CompTIA Security+", "ITIL Foundation"}}},
         {"Administered 120 virtual servers on VMware and Microsoft Hyper-V.",
          "Managed Active Directory, group policy and Microsoft 365 for 800 users.",
          "Automated patching with PowerShell and Ansible.",
          "Set up Nagios monitoring and cut unplanned downtime by half.",
          "Configured Cisco switches and firewalls for four branch offices.",
          "Provided third-level technical support under ITIL processes."},
         {"B.S. Information Technology, Colorado State University",
          "A.A.S. Network Administration, Madison College"}},
        {"Project Manager",
         "Certified project manager with %1 years of delivering IT and construction projects on "
         "time and on budget.",
         {"Project Manager", "Senior Project Manager", "Program Manager", "Project Coordinator"},
         {"Westgate Software", "Granite State Insurance", "Bluestone Logistics",
          "Harbor Point Medical Center", "Ironwood Construction"},
         {{"Methods", {"Agile", "Scrum", "Waterfall", "Risk Management", "Change Management"}},
          {"Tools",
           {"Microsoft Project", "Jira", "Atlassian Confluence", "Smartsheet", "Microsoft Excel"}},
          {"Certifications",
           {"Project Management Professional (PMP)", "PRINCE2", "Certified ScrumMaster (CSM)"}}},
         {"Led a $4M electronic health records rollout across six clinics.",
          "Ran stakeholder management and steering committees for a claims system replacement.",
          "Planned and tracked schedules in Microsoft Project and Jira.",
          "Introduced risk management reviews that caught two vendor delays early.",
          "Managed vendor management and contracts with three suppliers.",
          "Coached teams moving from waterfall to Scrum."},
         {"M.B.A., University of Minnesota", "B.A. Economics, University of Pittsburgh"}},
        {"Sales and Marketing Specialist",
         "Results-driven sales and marketing professional with %1 years in B2B sales and "
         "digital marketing.",
         {"Account Executive", "Sales Representative", "Marketing Coordinator",
          "Business Development Manager"},
         {"Copperfield Retail Group", "Brightline Analytics", "Bluestone Logistics",
          "Sunrise Beverages", "Granite State Insurance"},
         {{"Sales",
           {"B2B Sales", "Account Management", "Lead Generation", "Cold Calling", "Negotiation"}},
          {"Marketing",
           {"Digital Marketing", "Search Engine Optimization (SEO)", "Email Marketing",
            "Social Media Marketing"}},
          {"Tools",
           {"Salesforce", "Microsoft Dynamics CRM", "HubSpot", "Google Analytics",
            "Microsoft Excel"}}},
         {"Grew a territory of 60 accounts by 28% in two years.",
          "Generated 150 qualified leads a quarter through cold calling and email marketing.",
          "Kept the pipeline and forecasts in Salesforce.",
          "Ran social media marketing campaigns and reported results from Google Analytics.",
          "Negotiated annual contracts with regional distributors.",
          "Improved search engine optimization (SEO) of the product pages."},
         {"B.A. Marketing, Arizona State University", "B.S. Business, University of Nebraska"}},
        {"Warehouse Supervisor",
         "Safety-focused warehouse and logistics supervisor with %1 years in distribution "
         "centres.",
         {"Warehouse Supervisor", "Shipping Lead", "Inventory Specialist", "Forklift Operator"},
         {"Bluestone Logistics", "Copperfield Retail Group", "Lakeshore Manufacturing",
          "Midstate Foods Distribution", "Tri-County Freight"},
         {{"Operations",
           {"Inventory Control", "Shipping and Receiving", "Warehousing", "Forklift Operation"}},
          {"Systems", {"SAP ERP", "Manhattan WMS", "Microsoft Excel"}},
          {"Certifications",
           {"Forklift Certification", "OSHA 10", "Commercial Driver's License (CDL)"}}},
         {"Supervised a shift of 14 associates in shipping and receiving.",
          "Kept inventory control accuracy above 99.5% with cycle counts.",
          "Trained new staff in forklift operation and OSHA safety rules.",
          "Ran daily reports from SAP and Microsoft Excel for the operations manager.",
          "Cut dock-to-stock time by 30% by reorganising the warehousing layout."},
         {"High School Diploma, Lincoln High School",
          "Certificate in Supply Chain Management, Metropolitan Community College"}},
        {"Mechanical Engineer",
         "Mechanical engineer with %1 years of product design and manufacturing support.",
         {"Mechanical Engineer", "Design Engineer", "Manufacturing Engineer",
          "Senior Mechanical Engineer"},
         {"Lakeshore Manufacturing", "Ironwood Construction", "Kestrel Aerospace Components",
          "Northfield Pumps", "Summit Medical Devices"},
         {{"Design",
           {"SolidWorks", "AutoCAD", "Finite Element Analysis (FEA)",
            "Geometric Dimensioning and Tolerancing (GD&T)"}},
          {"Analysis",
           {"MATLAB", "Root Cause Analysis", "Failure Mode and Effects Analysis (FMEA)"}},
          {"Manufacturing", {"Lean Manufacturing", "Six Sigma", "ISO 9001"}},
          {"Licences", {"Professional Engineer (PE)"}}},
         {"Designed pump housings in SolidWorks and validated them with finite element analysis "
          "(FEA).",
          "Released drawings with GD&T for machined and sheet metal parts.",
          "Led root cause analysis on field failures and updated the FMEA.",
          "Ran Lean Manufacturing kaizen events that saved $120,000 a year.",
          "Wrote MATLAB scripts to analyse test-stand data.",
          "Supported the ISO 9001 audit for the machining cell."},
         {"B.S. Mechanical Engineering, Purdue University",
          "M.S. Mechanical Engineering, University of Colorado Boulder"}},
        {"Human Resources Generalist",
         "Human resources generalist with %1 years of recruiting, onboarding and employee "
         "relations.",
         {"HR Generalist", "Recruiter", "HR Coordinator", "Talent Acquisition Specialist"},
         {"Granite State Insurance", "Maple Ridge Health", "Westgate Software",
          "Riverbend School District", "Copperfield Retail Group"},
         {{"HR",
           {"Recruiting", "Onboarding", "Benefits Administration", "Employee Relations",
            "Performance Management", "Payroll"}},
          {"Systems", {"Workday", "ADP Workforce Now", "Microsoft Excel", "LinkedIn"}},
          {"Certifications", {"SHRM-CP", "PHR"}}},
         {"Recruited for 40 open positions a year, from sourcing to offer.",
          "Ran onboarding for new hires and kept records in Workday.",
          "Handled employee relations cases and investigations.",
          "Administered benefits administration and open enrolment for 600 employees.",
          "Processed bi-weekly payroll in ADP.", "Rolled out a new performance management cycle."},
         {"B.A. Psychology, Virginia Commonwealth University",
          "B.S. Human Resource Management, Boise State University"}},
        {"Medical Assistant",
         "Certified medical assistant with %1 years in busy family practice and urgent care "
         "clinics.",
         {"Medical Assistant", "Clinical Medical Assistant", "Phlebotomist",
          "Patient Care Technician"},
         {"Maple Ridge Health", "Harbor Point Medical Center", "Sunrise Family Practice",
          "Pinecrest Hospital", "QuickCare Urgent Care"},
         {{"Clinical",
           {"Phlebotomy", "Vital Signs", "Specimen Collection", "Electrocardiography (EKG/ECG)",
            "Medical Terminology"}},
          {"Office",
           {"Medical Billing", "Medical Coding", "Electronic Health Records (EHR)", "HIPAA"}},
          {"Certifications",
           {"Certified Medical Assistant (CMA-AAMA)", "CPR Certification", "First Aid"}}},
         {"Roomed up to 35 patients a day and recorded vital signs.",
          "Performed phlebotomy and specimen collection for the in-house lab.",
          "Ran EKGs and prepared patients for procedures.",
          "Scheduled appointments and verified insurance for medical billing.",
          "Kept electronic health records (EHR) accurate and HIPAA compliant."},
         {"Medical Assisting Diploma, Pima Medical Institute",
          "Certificate in Phlebotomy, Tampa Technical Institute"}},
    };
    return occupations;
}

// Some first names hold non-ASCII letters. MakePerson passes them through AsciiName before
// building email addresses.
const Words kFirstNames = {
    "James",   "Mary",   "Robert",  "Patricia", "Michael", "Jennifer", "David",  "Linda",
    "William", "Susan",  "Richard", "Barbara",  "Joseph",  "Jessica",  "Thomas", "Sarah",
    "Daniel",  "Karen",  "Matthew", "Nancy",    "Anthony", "Lisa",     "Mark",   "Sandra",
    "Andrew",  "Ashley", "Joshua",  "Emily",    "Kevin",   "Michelle", "Brian",  "Amanda",
    "Priya",   "Wei",    "Aisha",   "Mohammed", "Hiroshi", "Yuki",     "Olga",   "Dmitri",
    "José",    "María",  "Zoë",     "Chloé",    "Søren",   "François", "Ingrid", "Kwame",
    "Fatima",  "Raj",    "Mei",     "Liam",     "Noah",    "Olivia",   "Emma",   "Sofia",
    "Lucas",   "Mateo",  "Camila",  "Nadia",    "Tomás",   "Björn",    "Ana",    "Grace"};

// Some last names hold apostrophes, spaces, periods and accents. AsciiName drops everything but
// ASCII letters, so "O'Brien" becomes "OBrien" and "St. Clair" becomes "StClair" before
// lowercasing.
const Words kLastNames = {
    "Smith",   "Johnson",  "Williams", "Brown",     "Jones",     "Garcia",    "Miller",
    "Davis",   "Martinez", "Lopez",    "Wilson",    "Anderson",  "Taylor",    "Moore",
    "Jackson", "Martin",   "Lee",      "Thompson",  "White",     "Harris",    "Clark",
    "Lewis",   "Robinson", "Walker",   "Young",     "Allen",     "King",      "Wright",
    "Scott",   "Torres",   "Nguyen",   "Hill",      "Flores",    "Green",     "Adams",
    "Nelson",  "Baker",    "Hall",     "Rivera",    "Campbell",  "Mitchell",  "Carter",
    "O'Brien", "Müller",   "Núñez",    "Kowalski",  "Okafor",    "Patel",     "Chen",
    "Wang",    "Kim",      "Tanaka",   "Ivanova",   "Schmidt",   "Rossi",     "Dubois",
    "Larsen",  "Haddad",   "Mensah",   "Gupta",     "Fernández", "MacDonald", "Sullivan",
    "Murphy",  "Brennan",  "Van Dyke", "St. Clair", "Ortiz",     "Reyes",     "Cohen"};

// zipPrefix is three digits that MakePerson completes with two random ones. areaCode starts every
// phone number for the city. Both are strings because prefixes such as "021" and "061" begin with
// zero.
struct City {
    const char* name;
    const char* state;
    const char* zipPrefix;
    const char* areaCode;
};

// MakePerson takes one city for a person's address and phones. MakeResume may use other cities as
// places of older jobs.
const std::vector<City> kCities = {
    {"Portland", "OR", "972", "503"},       {"Columbus", "OH", "432", "614"},
    {"Austin", "TX", "787", "512"},         {"Denver", "CO", "802", "303"},
    {"Raleigh", "NC", "276", "919"},        {"Madison", "WI", "537", "608"},
    {"Sacramento", "CA", "958", "916"},     {"Tampa", "FL", "336", "813"},
    {"Boston", "MA", "021", "617"},         {"Minneapolis", "MN", "554", "612"},
    {"Pittsburgh", "PA", "152", "412"},     {"Phoenix", "AZ", "850", "602"},
    {"Nashville", "TN", "372", "615"},      {"Richmond", "VA", "232", "804"},
    {"Salt Lake City", "UT", "841", "801"}, {"Omaha", "NE", "681", "402"},
    {"Albany", "NY", "122", "518"},         {"Hartford", "CT", "061", "860"},
    {"Boise", "ID", "837", "208"},          {"Kansas City", "MO", "641", "816"}};

const Words kStreets = {"Oak",   "Maple",  "Cedar",    "Pine",      "Elm",    "Washington",
                        "Lake",  "Hill",   "Park",     "Main",      "Church", "Highland",
                        "River", "Willow", "Franklin", "Jefferson", "Sunset", "Mill"};
// MakePerson joins one of these with a street name and a house number to make the first address
// line.
const Words kStreetKinds = {"Street", "Avenue", "Road", "Drive", "Lane", "Court"};
// MakePerson appends one of these domains to the main email address.
const Words kMailDomains = {"example.com", "example.net", "example.org", "mail.example.com"};
// MakeResume appends one of these after "English (native)" when a resume gets a languages line.
const Words kLanguages = {
    "Spanish (fluent)",          "French (conversational)", "German (basic)",
    "Mandarin Chinese (fluent)", "Portuguese (fluent)",     "Tagalog (native)",
    "Vietnamese (native)",       "Polish (fluent)",         "Arabic (conversational)"};
// Free-text notes that MakeOldSummary hands out one at a time.
const Words kOldSummaries = {
    "Phone screen 3/2017: interested in contract work only.",
    "Met at the spring job fair. Follow up in the autumn.",
    "Referred by a former colleague. Available after a four-week notice period.",
    "Old skills list: Lotus 1-2-3, WordPerfect, dBASE.",
    "Prefers day shifts. Has own transport.",
    "Do not call before 10 am.",
    "Interviewed for the Tampa branch; good references.",
    "Salary expectation discussed; open to relocation."};

// Returns a uniformly chosen element by drawing an index in [0, size). The vector must not be
// empty. The result refers into `items`, so it stays valid only while `items` lives. For the
// tables here, that is the whole program.
template <typename T>
const T& Pick(QRandomGenerator& random, const std::vector<T>& items) {
    return items[std::size_t(random.bounded(int(items.size())))];
}

// Converts a UTF-8 literal to QString. The tables hold accented names such as "Björn" as UTF-8
// source text.
QString Q(const char* text) {
    return QString::fromUtf8(text);
}

// A few distinct items of `items`, in their order.
QStringList PickSome(QRandomGenerator& random, const Words& items, int least) {
    // The first pass keeps each item with a 75% chance, in table order.
    QStringList chosen;
    for (const char* item : items) {
        if (random.bounded(100) < 75) {
            chosen << Q(item);
        }
    }
    // The second pass walks from the front of the table and adds items not yet chosen, until the
    // count reaches `least`. It stops early if the table is shorter than `least`, so the one-skill
    // "Licences" group ends at one item instead of running past the end. For example, if the first
    // pass keeps nothing from {A, B, C} with least 2, this pass adds A, then B.
    for (std::size_t i = 0; chosen.size() < std::min<qsizetype>(least, qsizetype(items.size()));
         ++i) {
        if (!chosen.contains(Q(items[i]))) {
            chosen << Q(items[i]);
        }
    }
    return chosen;
}

// Uses the city's area code and fills the last two digits with a zero-padded draw from 0 to 99. A
// draw of 7 for Portland gives "(503) 555-0107".
QString Phone(QRandomGenerator& random, const City& city) {
    // 555-0100 to 555-0199 are set aside for fiction.
    return QStringLiteral("(%1) 555-01%2")
        .arg(Q(city.areaCode))
        .arg(random.bounded(100), 2, 10, QChar(u'0'));
}

}  // namespace

// MakeResume accepts occupation indexes from 0 to this count minus one.
int OccupationCount() {
    return int(Occupations().size());
}

// NFD decomposition splits an accented letter into its base letter and a combining mark. The mark
// is either not a letter or at or above 0x80, so the loop drops it and keeps the base: "Zoë"
// becomes "Zoe" and "Núñez" becomes "Nunez". "ø" and "Ø" do not decompose under NFD, so they are
// mapped by hand: "Søren" becomes "Soren". Spaces, apostrophes, periods and any other non-ASCII
// letters are dropped.
QString AsciiName(const QString& name) {
    QString ascii;
    for (const QChar c : name.normalized(QString::NormalizationForm_D)) {
        if (c == u'ø') {
            ascii += u'o';
        } else if (c == u'Ø') {
            ascii += u'O';
        } else if (c.unicode() < 0x80 && c.isLetter()) {
            ascii += c;
        }
    }
    return ascii;
}

// Each optional field has its own chance and its own draw. Fields that lose their roll are left
// untouched, and MakeResume checks middleName and suffix with isEmpty. Draws are made in a fixed
// order: names, city, address, email, phones.
Person MakePerson(QRandomGenerator& random) {
    Person person;
    person.firstName = Q(Pick(random, kFirstNames));
    person.lastName = Q(Pick(random, kLastNames));
    if (random.bounded(100) < 40) {
        // With a 40% chance, the middle name is a single random capital A to Z followed by a
        // period, such as "K.".
        person.middleName = QChar(u'A' + random.bounded(26)) + QStringLiteral(".");
    }
    if (random.bounded(100) < 25) {
        person.title = Q(Pick(random, Words{"Mr.", "Ms.", "Mrs.", "Dr."}));
    }
    if (random.bounded(100) < 3) {
        person.suffix = QStringLiteral("Jr.");
    }
    const City& city = Pick(random, kCities);
    person.city = Q(city.name);
    person.state = Q(city.state);
    // The city's three-digit prefix plus two zero-padded digits. "972" and a draw of 5 give
    // "97205".
    person.zipCode =
        Q(city.zipPrefix) + QStringLiteral("%1").arg(random.bounded(100), 2, 10, QChar(u'0'));
    person.country = QStringLiteral("USA");
    // bounded(10, 9900) excludes its upper bound, so house numbers run from 10 to 9899. The
    // two-string arg fills %2 and %3 at once, giving for example "4521 Maple Avenue".
    person.address1 = QStringLiteral("%1 %2 %3")
                          .arg(random.bounded(10, 9900))
                          .arg(Q(Pick(random, kStreets)), Q(Pick(random, kStreetKinds)));
    if (random.bounded(100) < 20) {
        // With a 20% chance, an apartment number from 1 to 29 followed by a letter from A to F,
        // such as "Apt 12C".
        person.address2 = QStringLiteral("Apt %1%2")
                              .arg(random.bounded(1, 30))
                              .arg(QChar(u'A' + random.bounded(6)));
    }
    // Email local parts use the lowercased ASCII forms of the names, so "José Núñez" yields "jose"
    // and "nunez".
    const QString first = AsciiName(person.firstName).toLower();
    const QString last = AsciiName(person.lastName).toLower();
    const QString domain = Q(Pick(random, kMailDomains));
    // There are three equally likely layouts. For "jose" and "nunez" they are "jose.nunez@…",
    // "jnunez" plus a number from 10 to 98 followed by "@…", or "nunez_jose@…".
    switch (random.bounded(3)) {
        case 0:
            person.email1 = first + u'.' + last + u'@' + domain;
            break;
        case 1:
            person.email1 =
                first.left(1) + last + QString::number(random.bounded(10, 99)) + u'@' + domain;
            break;
        default:
            person.email1 = last + u'_' + first + u'@' + domain;
            break;
    }
    if (random.bounded(100) < 15) {
        // The optional second address is built from the first name and one fixed domain.
        person.email2 = first + QStringLiteral(".work@example.org");
    }
    // Every person gets a mobile number. A home number follows half the time and a work number 20%
    // of the time, all with the same city's area code.
    person.mobilePhone = Phone(random, city);
    if (random.bounded(100) < 50) {
        person.homePhone = Phone(random, city);
    }
    if (random.bounded(100) < 20) {
        person.workPhone = Phone(random, city);
    }
    return person;
}

// `occupation` indexes Occupations() without a check, so it must lie below OccupationCount().
// `year` is the year the resume was written, and it is the end of the latest job.
Resume MakeResume(const Person& person, int occupation, int year, QRandomGenerator& random) {
    const Occupation& job = Occupations()[std::size_t(occupation)];
    Resume resume;
    // First name, optional middle initial, last name and optional suffix, each separated by a
    // space. The title is not used. For example: "Mary K. Smith Jr.".
    resume.name = person.firstName +
                  (person.middleName.isEmpty() ? QString() : u' ' + person.middleName) + u' ' +
                  person.lastName + (person.suffix.isEmpty() ? QString() : u' ' + person.suffix);
    QString address = person.address1;
    if (!person.address2.isEmpty()) {
        address += QStringLiteral(", ") + person.address2;
    }
    // The resume gets two contact lines: the full postal address, then the mobile phone and the
    // first email joined by " | ".
    resume.contactLines << address + QStringLiteral(", ") + person.city + QStringLiteral(", ") +
                               person.state + u' ' + person.zipCode;
    resume.contactLines << person.mobilePhone + QStringLiteral(" | ") + person.email1;
    resume.headline = Q(job.headline);

    // Two to three jobs, the latest up to the year the resume was written, at different
    // employers, and no duty told twice.
    const int jobs = 2 + random.bounded(2);
    // end and start walk backwards through time. Each job starts one to five years before it ends,
    // and the next, older job ends where this one began. With year 2010 and two jobs, draws of 3
    // and 0 give "2006 - present" and then "2005 - 2006".
    int end = year;
    int start = end;
    const auto place = [](const City& city) {
        return Q(city.name) + QStringLiteral(", ") + Q(city.state);
    };
    const QString here = person.city + QStringLiteral(", ") + person.state;
    QStringList employers;
    QStringList duties;
    for (int i = 0; i < jobs; ++i) {
        start = end - 1 - random.bounded(5);
        ResumeJob entry;
        // The title index is jobs-1-i plus 0 or 1, clamped to the last title. With three jobs, the
        // latest (i = 0) gets index 2 or 3, the next 1 or 2, and the oldest 0 or 1.
        entry.title = Q(job.titles[std::size_t(
            std::min<int>(jobs - 1 - i + random.bounded(2), int(job.titles.size()) - 1))]);
        // Redraws until the employer is new to this resume. This terminates because each
        // occupation lists five employers and there are at most three jobs.
        do {
            entry.employer = Q(Pick(random, job.employers));
        } while (employers.contains(entry.employer));
        employers << entry.employer;
        // The latest job is always in the person's own city. Each older job stays there with a 60%
        // chance and otherwise goes to a random city.
        entry.place = i == 0 || random.bounded(100) < 60 ? here : place(Pick(random, kCities));
        // Only the latest job is open-ended, as "present". Older jobs show the year they ended.
        entry.period = QStringLiteral("%1 - %2").arg(start).arg(i == 0 ? QStringLiteral("present")
                                                                       : QString::number(end));
        const int count = 2 + random.bounded(2);
        // Duties are unique across the whole resume, not just within one job. The second condition
        // stops the loop once every duty of the occupation is used, so it cannot spin. With five
        // duties and three jobs, a later job may end up with fewer than two duties, or none.
        while (entry.duties.size() < count && duties.size() < qsizetype(job.duties.size())) {
            const QString duty = Q(Pick(random, job.duties));
            if (!duties.contains(duty)) {
                duties << duty;
                entry.duties << duty;
            }
        }
        resume.jobs.push_back(entry);
        // The next, older job ends in the year this one started.
        end = start;
    }
    // After the loop, start is the first year of the oldest job. In the example above, 2010 minus
    // 2005 gives "5 years".
    resume.profile = Q(job.profile).arg(year - start);

    // Each skill group becomes one entry with at least two of its skills, or all of them if it has
    // fewer.
    for (const SkillGroup& group : job.groups) {
        resume.skills.push_back({Q(group.label), PickSome(random, group.skills, 2)});
    }
    // Graduation falls one to three years before the oldest job started, so with a start of 2005
    // it lies between 2002 and 2004.
    resume.education << Q(Pick(random, job.education)) +
                            QStringLiteral(", %1").arg(start - 1 - random.bounded(3));
    // 30% of resumes get a languages line pairing native English with one other language.
    if (random.bounded(100) < 30) {
        resume.languages = QStringLiteral("English (native), ") + Q(Pick(random, kLanguages));
    }
    return resume;
}

// Returns one of the stored notes, chosen with one draw from the generator.
QString MakeOldSummary(QRandomGenerator& random) {
    return Q(Pick(random, kOldSummaries));
}

}  // namespace gleanwell::demo
