-- A small AEOS-like database: doors, badge events and carriers.
CREATE TABLE [aeosdb].[dbo].[entrance] (
  objectid bigint NOT NULL,
  name nvarchar(100) NULL,
  location nvarchar(100) NULL,
  siteobjectid bigint NULL,
  removaldate datetime NULL
);
INSERT INTO entrance (objectid, name, location, siteobjectid, removaldate) VALUES
  (10, N'Main Entrance', N'Building A', 1, NULL),
  (11, N'Staff Gate', N'Building B', 1, NULL),
  (12, N'Side Door', NULL, 2, NULL),
  (13, N'Old Gate', N'Yard', 2, '2023-05-01 00:00:00'),
  (14, N'Main Entrance', N'Building C', 3, NULL);

CREATE TABLE dbo.eventlog (
  objectid bigint NOT NULL,
  carrierid bigint NULL,
  entranceid bigint NULL,
  [timestamp] datetime NOT NULL
);
INSERT INTO eventlog (objectid, carrierid, entranceid, [timestamp]) VALUES
  (1, 100, 12, '2024-03-04 07:10:00'),   -- non-target door first
  (2, 100, 10, '2024-03-04 08:05:00'),   -- first target door
  (3, 100, 11, '2024-03-04 12:00:00'),
  (4, 100, 12, '2024-03-04 17:30:00'),   -- last seen (non-target)
  (5, 101, 12, '2024-03-04 09:00:00'),   -- only a non-target door: no record
  (6, 102, 11, '2024-03-05 00:00:00'),   -- exactly at a window start
  (7, 102, 11, '2024-03-06 00:00:00'),   -- exactly at a window end
  (8, 103, 10, '2024-03-04 23:30:00');

CREATE TABLE carrier (
  objectid bigint NOT NULL,
  personnelnumber nvarchar(20) NULL,
  lastname nvarchar(50) NULL,
  [Ab]]c] nvarchar(20) NULL,
  removaldate datetime NULL
);
INSERT INTO carrier VALUES
  (100, N'P-100', N'Jansen', N'x]y', NULL),
  (101, N'P-101', N'de Vries', NULL, NULL),
  (102, N'P-102', N'Bakker', N'z', NULL),
  (103, N'P-103', N'Removed', NULL, '2024-01-01');
