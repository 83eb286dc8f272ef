-- The host's candidate table and the document store's table, as the tests, the benchmarks and
-- the demo create them. One text for both dialects (SQLite as SQLCipher carries it, and
-- PostgreSQL): @BINARY@ becomes BLOB or BYTEA, nothing else differs. Names are unquoted, so
-- PostgreSQL keeps them in lower case and every query may write them in any case.
-- Date-time columns are TIMESTAMP (ISO text "YYYY-MM-DD HH:MM:SS" in a file database) and
-- yes/no columns BOOLEAN; both read back as date-times and Booleans.
CREATE TABLE Consultants (
    ConsIntID INTEGER PRIMARY KEY,
    DisplayName VARCHAR(120),
    Title VARCHAR(20),
    FirstName VARCHAR(50),
    MiddleName VARCHAR(50),
    LastName VARCHAR(50),
    Suffix VARCHAR(20),
    EMail1 VARCHAR(120),
    EMail2 VARCHAR(120),
    HomePhone VARCHAR(40),
    WorkPhone VARCHAR(40),
    MobilePhone VARCHAR(40),
    Address1 VARCHAR(120),
    Address2 VARCHAR(120),
    Address3 VARCHAR(120),
    City VARCHAR(60),
    State VARCHAR(40),
    ZipCode VARCHAR(20),
    Country VARCHAR(60),
    ResumeDir VARCHAR(255),
    ResumeFile VARCHAR(255),
    Employee BOOLEAN,
    Archived BOOLEAN,
    Summary TEXT,
    uuResumeText TEXT,
    CreateDate TIMESTAMP,
    EditDate TIMESTAMP
);
CREATE INDEX Consultants_CreateDate ON Consultants (CreateDate);
CREATE INDEX Consultants_EditDate ON Consultants (EditDate);
CREATE TABLE Documents (
    DocIntID INTEGER PRIMARY KEY,
    OwnerKey INTEGER NOT NULL,
    Kind VARCHAR(40) NOT NULL,
    FileName VARCHAR(255),
    Content @BINARY@
);
CREATE INDEX Documents_Owner ON Documents (OwnerKey, Kind);
