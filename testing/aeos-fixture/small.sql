-- A small AEOS-like access-control database for the database tests and the
-- demo: entrances (doors), the event log of badge registrations and the
-- carriers (badge holders). Event times are wall-clock datetimes of the site.
-- Every case below is used by a test; see the comment at each row.

CREATE TABLE entrance (
  objectid bigint NOT NULL,
  name nvarchar(100) NULL,
  location nvarchar(100) NULL,
  siteobjectid bigint NULL,
  removaldate datetime NULL
);

INSERT INTO entrance (objectid, name, location, siteobjectid, removaldate) VALUES
  (101, N'Main Entrance', N'Building A', 9001, NULL),
  (102, N'Staff Gate', N'Building B', 9002, NULL),
  -- a second entrance with the same name: both are target doors
  (103, N'Main Entrance', N'Building C', NULL, NULL),
  -- removed: never found
  (104, N'Old Door', N'Basement', 9003, '2020-01-01 00:00:00'),
  -- doors that are not target doors in the tests
  (105, N'Side Door', N'Building A', 9001, NULL),
  (106, N'Garage', NULL, NULL, NULL),
  -- a door without a name or details
  (110, NULL, NULL, NULL, NULL);

CREATE TABLE eventlog (
  objectid bigint NOT NULL,
  carrierid bigint NULL,
  entranceid bigint NULL,
  [timestamp] datetime NOT NULL
);

INSERT INTO eventlog (objectid, carrierid, entranceid, [timestamp]) VALUES
  -- 1001: side door (not a target) at 07:10, then the Staff Gate at 08:05
  (1, 1001, 105, '2025-03-04 07:10:00'),
  (2, 1001, 102, '2025-03-04 08:05:00'),
  (3, 1001, 101, '2025-03-04 12:00:00'),
  (4, 1001, 106, '2025-03-04 17:30:15'),
  -- 1001 on 5 March: only doors that are not target doors
  (5, 1001, 105, '2025-03-05 08:00:00'),
  (6, 1001, 106, '2025-03-05 17:00:00'),
  -- 1002: the window edges (window 3 March 00:00 to 10 March 00:00)
  (7, 1002, 101, '2025-03-02 23:30:00'),
  (8, 1002, 101, '2025-03-03 00:00:00'),
  (9, 1002, 101, '2025-03-09 23:30:00'),
  (10, 1002, 101, '2025-03-10 00:00:00'),
  -- 1003: the second Main Entrance, which has no site ID
  (11, 1003, 103, '2025-03-06 09:00:00'),
  (12, 1003, NULL, '2025-03-06 18:00:00'),
  -- nobody's badge
  (13, NULL, 101, '2025-03-06 10:00:00'),
  -- 1004: only the door without a name
  (14, 1004, 110, '2025-03-07 08:00:00'),
  -- 1005: a removed carrier with activity
  (15, 1005, 101, '2025-03-05 09:15:00');

-- Extra columns cover every column type of the carrier display texts; 1001
-- has a value in each, 1002 NULL in each nullable one.
CREATE TABLE carrier (
  objectid bigint NOT NULL,
  personnelnr nvarchar(20) NULL,
  lastname nvarchar(50) NULL,
  initials nvarchar(10) NULL,
  unit nvarchar(50) NULL,
  removaldate datetime NULL,
  [Ab]]c] nvarchar(20) NULL,
  c_bigint bigint NULL,
  c_int int NULL,
  c_smallint smallint NULL,
  c_tinyint tinyint NULL,
  c_bit bit NULL,
  c_float float NULL,
  c_real real NULL,
  c_real_nn real NOT NULL,
  c_decimal decimal(10,2) NULL,
  c_numeric numeric(12,4) NULL,
  c_money money NULL,
  c_smallmoney smallmoney NULL,
  c_char char(5) NULL,
  c_varchar varchar(20) NULL,
  c_varcharmax varchar(max) NULL,
  c_nchar nchar(5) NULL,
  c_nvarcharmax nvarchar(max) NULL,
  c_text text NULL,
  c_ntext ntext NULL,
  c_xml xml NULL,
  c_binary binary(4) NULL,
  c_varbinary varbinary(10) NULL,
  c_image image NULL,
  c_guid uniqueidentifier NULL,
  c_date date NULL,
  c_time time(7) NULL,
  c_datetime datetime NULL,
  c_datetime2 datetime2(7) NULL,
  c_smalldatetime smalldatetime NULL,
  c_dto datetimeoffset(7) NULL
);

INSERT INTO carrier (objectid, personnelnr, lastname, initials, unit, removaldate, [Ab]]c],
  c_bigint, c_int, c_smallint, c_tinyint, c_bit, c_float, c_real, c_real_nn, c_decimal, c_numeric,
  c_money, c_smallmoney, c_char, c_varchar, c_varcharmax, c_nchar, c_nvarcharmax, c_text, c_ntext,
  c_xml, c_binary, c_varbinary, c_image, c_guid, c_date, c_time, c_datetime, c_datetime2,
  c_smalldatetime, c_dto) VALUES
  (1001, N'P-1001', N'Zoë Müller', N'Z.M.', N'Research', NULL, N'bracket',
   -9007199254740993, -42, 32767, 255, 1, 0.00000015, 1.1, 1.1, 12.5, 0.5,
   12.5, -3.25, 'ab', 'Müller', 'long text', N'ñ', N'Tür 🚪', 'plain text', N'ñ text',
   N'<a b="1"/>', 0x41424344, 0x68690A, 0x00FF, '6F9619FF-8B86-D011-B42D-00C04FC964FF', '2025-03-04',
   '13:45:30.1234567', '2025-03-04 07:10:00.123', '2025-03-04 23:59:59.9999999',
   '2025-03-04 12:34:00', '2025-03-04 23:30:00.0000000 -05:00'),
  (1002, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, 2.5, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL),
  (1003, N'P-1003', N'Adams', N'C.', N'Sales', NULL, NULL,
   NULL, NULL, NULL, NULL, 0, NULL, NULL, 0, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL),
  (1004, N'P-1004', N'Brown', N'D.', N'Sales', NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL),
  -- removed: has activity but no details
  (1005, N'P-1005', N'Gone', N'E.', N'Sales', '2025-01-31 00:00:00', NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL);
