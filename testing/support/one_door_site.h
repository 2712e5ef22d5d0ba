// The smallest AEOS site a whole run can report on: one door, one employee,
// one passage on 2025-03-03. For tests whose subject is not the report
// itself (TLS, sign-in), so that the data never hides what they check.
#pragma once

namespace marvok::testing {

inline constexpr const char* kOneDoorSite = R"(
CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NOT NULL, removaldate datetime NULL);
CREATE TABLE carrier (objectid bigint NOT NULL, personnelnr nvarchar(20) NULL, lastname nvarchar(100) NULL,
                      initials nvarchar(20) NULL, unit nvarchar(50) NULL, removaldate datetime NULL);
CREATE TABLE eventlog (objectid bigint NOT NULL, carrierid bigint NULL, entranceid bigint NULL,
                       [timestamp] datetime NOT NULL);
INSERT INTO entrance (objectid, name, removaldate) VALUES (1, N'Main', NULL);
INSERT INTO carrier (objectid, personnelnr, lastname, initials, unit, removaldate) VALUES
  (10, N'P10', N'de Vries', N'J.', N'Ops', NULL);
INSERT INTO eventlog (objectid, carrierid, entranceid, [timestamp]) VALUES (1, 10, 1, '2025-03-03 08:05:00');
)";

}  // namespace marvok::testing
