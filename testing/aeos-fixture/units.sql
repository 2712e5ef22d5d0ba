-- A site of several units for the tests of report.units, includeabsent and
-- distribution: carriers with and without activity in each unit, removed
-- carriers, a unit written in another case and with a trailing space, a unit
-- whose name holds a comma, carriers without a unit, and a unit no
-- configuration names. The window of the tests is 2 and 3 March 2025.

CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NOT NULL, location nvarchar(100) NULL,
                       siteobjectid bigint NULL, removaldate datetime NULL);
CREATE TABLE carrier (objectid bigint NOT NULL, personnelnr nvarchar(20) NULL, lastname nvarchar(100) NULL,
                      initials nvarchar(20) NULL, unit nvarchar(50) NULL, removaldate datetime NULL);
CREATE TABLE eventlog (objectid bigint NOT NULL, carrierid bigint NULL, entranceid bigint NULL,
                       [timestamp] datetime NOT NULL);

INSERT INTO entrance (objectid, name, location, siteobjectid, removaldate) VALUES
  (1, N'Main', N'Hall', 7, NULL), (2, N'Side', NULL, NULL, NULL), (3, N'Gate', N'North', 7, NULL);

INSERT INTO carrier (objectid, personnelnr, lastname, initials, unit, removaldate) VALUES
  -- Sales: two who came (one written 'SALES ' in the carrier table), one
  -- who never came, one removed who never came, one removed who came
  (20, N'S20', N'Abel', N'A.', N'Sales', NULL),
  (21, N'S21', N'Baker', N'B.', N'SALES ', NULL),
  (22, N'S22', N'Cole', N'C.', N'Sales', NULL),
  (23, N'S23', N'Dunn', N'D.', N'Sales', '2025-01-01 00:00:00'),
  (24, N'S24', N'Eads', N'E.', N'Sales', '2025-01-01 00:00:00'),
  -- Ops: one who came, one who never came; the one who came passed only a
  -- door that is not a target door on one of the days
  (30, N'O30', N'Fox', N'F.', N'Ops', NULL),
  (31, N'O31', N'Grey', N'G.', N'ops', NULL),
  -- a unit whose name holds a comma, in two cases
  (40, N'R40', N'Hale', N'H.', N'Research, Lab', NULL),
  (41, N'R41', N'Ives', N'I.', N'research, lab', NULL),
  -- a unit listed in no distribution entry
  (60, N'F60', N'Jones', N'J.', N'Finance', NULL),
  -- a visitor without a unit who came, a contractor who never came
  (50, N'V50', N'King', N'K.', NULL, NULL),
  (51, N'C51', N'Lane', N'L.', N'Contractors', NULL);

INSERT INTO eventlog (objectid, carrierid, entranceid, [timestamp]) VALUES
  (1, 20, 1, '2025-03-02 08:00:00'), (2, 20, 3, '2025-03-03 08:10:00'),
  (3, 21, 1, '2025-03-03 09:00:00'),
  (4, 24, 1, '2025-03-03 09:30:00'),
  (5, 30, 3, '2025-03-02 07:45:00'), (6, 30, 2, '2025-03-03 07:50:00'),
  (7, 40, 1, '2025-03-03 10:00:00'),
  (8, 60, 1, '2025-03-02 11:00:00'),
  (9, 50, 3, '2025-03-03 12:00:00'),
  -- outside the window
  (10, 31, 1, '2025-03-05 08:00:00');
