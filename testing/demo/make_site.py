#!/usr/bin/python3
"""Writes an AEOS-like access-control site as a data file for tds-test-server.

The site is generated relative to --today so that a report window ending
today always has data. The same seed gives the same site.

  make_site.py --today 2025-03-04 [--carriers 50] [--days 30] [--seed 7] [--dense] > site.sql

--dense makes a busy site for load measurements: everyone works every day,
weekends included, and comes in on 85 to 95 days in a hundred, so nearly
every carrier and day has target-door activity.
"""
import argparse
import datetime as dt
import random
import sys

# Two target doors (Main Entrance, Staff Gate), side doors, and one door that
# was removed (its name is kept so that a configuration naming it finds nothing).
DOORS = [
    (1001, "Main Entrance", "Building A, ground floor", 10),
    (1002, "Staff Gate", "Building A, north side", 10),
    (1003, "Side Door", "Building A, east side", 10),
    (1004, "Parking Garage", "Garage level -1", 20),
    (1005, "Warehouse Dock", "Building B", 20),
    (1006, "Canteen", "Building A, first floor", 10),
    (1007, "Server Room", "Building A, basement", 10),
    (1008, "Old Main Entrance", "Building A, west side", 10),
]
REMOVED_DOOR = 1008

# Names that need quoting or sorting care in a CSV: particles, accents,
# apostrophes, a leading space, a semicolon, duplicates that differ in case.
PEOPLE = [
    ("de Vries", "J.", "Jan"), ("De Vries", "A.", "Anna"), ("Özil", "M.", "Mesut"),
    ("van den Berg", "P.", "Pieter"), ("O'Brien", "S.", "Siobhan"), ("Müller", "K.", "Klaus"),
    ("Ångström", "L.", "Lars"), ("Fernández", "C.", "Carmen"), (" Jansen", "R.", "Ruud"),
    ("Smith; Jones", "E.", "Emma"), ("Bakker", "T.", None), ("Visser", "H.", "Henk"),
    ("Smit", "W.", "Willem"), ("Meijer", "D.", "Daan"), ("de Boer", "F.", "Femke"),
    ("Mulder", "G.", "Gerrit"), ("de Groot", "I.", "Iris"), ("Bos", "N.", "Noah"),
    ("Vos", "B.", "Bram"), ("Peters", "L.", "Lotte"), ("Hendriks", "S.", "Sem"),
    ("van Leeuwen", "E.", "Eva"), ("Dekker", "J.", "Jesse"), ("Brouwer", "S.", "Sara"),
    ("de Wit", "M.", "Milan"), ("Dijkstra", "J.", "Julia"), ("Smits", "L.", "Levi"),
    ("de Graaf", "T.", "Tess"), ("van der Meer", "L.", "Luuk"), ("van der Linden", "Z.", "Zoë"),
    ("Kok", "F.", "Finn"), ("Jacobs", "S.", "Sophie"), ("de Haan", "D.", "Daan"),
    ("Vermeulen", "M.", "Mila"), ("van den Heuvel", "T.", "Thijs"), ("van der Veen", "N.", "Nina"),
    ("van den Broek", "L.", "Lucas"), ("de Bruijn", "F.", "Fleur"), ("de Jong", "R.", "Ruben"),
    ("Schouten", "Y.", "Yara"), ("van Beek", "T.", "Tim"), ("Willems", "E.", "Elin"),
    ("van Vliet", "S.", "Stijn"), ("van de Ven", "A.", "Amy"), ("Hoekstra", "M.", "Max"),
    ("Maas", "L.", "Lina"), ("Verhoeven", "J.", "Jens"), ("Koster", "E.", "Evi"),
    ("van Dam", "B.", "Bo"), ("Prins", "O.", "Olivier"),
]
UNITS = ["Operations", "Finance", "Logistics", "IT", "HR", "Facilities", None]


def sql_text(s):
    if s is None:
        return "NULL"
    return "N'" + s.replace("'", "''") + "'"


def sql_time(t):
    return "'" + t.strftime("%Y-%m-%d %H:%M:%S.") + "%03d'" % (t.microsecond // 1000)


def people(count, rng):
    out = []
    for i in range(count):
        last, initials, first = PEOPLE[i % len(PEOPLE)]
        if i >= len(PEOPLE):
            last = "%s %d" % (last.strip(), i // len(PEOPLE) + 1)
        unit = UNITS[i % len(UNITS)] if i % 11 else None
        out.append({
            "id": 5000 + i,
            "pnr": "P%05d" % (100 + i),
            "last": last,
            "initials": initials,
            "first": first if i % 13 != 5 else None,
            "unit": unit,
            "email": "employee%d@demo.example" % i,
            "night": i % 9 == 4,        # works nights: arrives late, leaves after midnight
            "side_first": i % 5 == 2,   # often enters by the side door before the main entrance
            "weekend": i % 7 == 3,      # also works some weekends
            "removed": i == count - 1,  # left the company: carrier removed
            "presence": 0.55 + (i % 5) * 0.1,
            "dense_presence": 0.85 + (i % 5) * 0.025,
        })
    return out


def events_for(p, day, rng, dense=False):
    """The registrations of one person on one day (may spill past midnight)."""
    if dense:
        if rng.random() > p["dense_presence"]:
            return []
    else:
        weekend = day.weekday() >= 5
        if weekend and not (p["weekend"] and rng.random() < 0.5):
            return []
        if rng.random() > p["presence"]:
            return []
    target = 1001 if rng.random() < 0.7 else 1002
    base = dt.datetime.combine(day, dt.time())
    ev = []
    if p["night"]:
        start = base + dt.timedelta(hours=21, minutes=rng.randint(0, 59), seconds=rng.randint(0, 59))
        ev.append((start, target))
        ev.append((start + dt.timedelta(hours=1, minutes=rng.randint(0, 30)), 1006))
        ev.append((base + dt.timedelta(days=1, hours=6, minutes=rng.randint(0, 30)), 1004))
        return ev
    start = base + dt.timedelta(hours=7, minutes=rng.randint(0, 120), seconds=rng.randint(0, 59),
                                milliseconds=rng.randint(0, 999))
    if p["side_first"] and rng.random() < 0.7:
        ev.append((start - dt.timedelta(minutes=rng.randint(20, 60)), 1003))
    elif rng.random() < 0.3:
        ev.append((start - dt.timedelta(minutes=rng.randint(1, 15)), 1004))
    ev.append((start, target))
    if rng.random() < 0.5:
        ev.append((start + dt.timedelta(hours=4, minutes=rng.randint(0, 40)), 1006))
    if rng.random() < 0.1:
        ev.append((start + dt.timedelta(hours=2), 1007))
    ev.append((start + dt.timedelta(hours=8, minutes=rng.randint(0, 90)), rng.choice([1001, 1003, 1004])))
    return ev


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--today", required=True, help="YYYY-MM-DD: the day the report runs")
    ap.add_argument("--carriers", type=int, default=50)
    ap.add_argument("--days", type=int, default=30)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--dense", action="store_true", help="a busy site: present on most days, weekends included")
    args = ap.parse_args()
    today = dt.date.fromisoformat(args.today)
    rng = random.Random(args.seed)
    w = sys.stdout.write

    w("-- Generated AEOS-like site for %s: %d carriers, %d days%s.\n"
      % (today, args.carriers, args.days, ", dense" if args.dense else ""))
    w("CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NOT NULL, "
      "location nvarchar(200) NULL, siteobjectid bigint NULL, removaldate datetime NULL);\n")
    w("CREATE TABLE carrier (objectid bigint NOT NULL, personnelnr nvarchar(20) NULL, lastname nvarchar(100) NULL, "
      "initials nvarchar(20) NULL, firstname nvarchar(100) NULL, unit nvarchar(100) NULL, email nvarchar(200) NULL, "
      "removaldate datetime NULL);\n")
    w("CREATE TABLE eventlog (objectid bigint NOT NULL, carrierid bigint NULL, entranceid bigint NULL, "
      "[timestamp] datetime NOT NULL);\n")

    removed_at = dt.datetime.combine(today - dt.timedelta(days=400), dt.time(12))
    rows = []
    for oid, name, loc, site in DOORS:
        rem = sql_time(removed_at) if oid == REMOVED_DOOR else "NULL"
        rows.append("(%d, %s, %s, %d, %s)" % (oid, sql_text(name), sql_text(loc), site, rem))
    w("INSERT INTO entrance (objectid, name, location, siteobjectid, removaldate) VALUES\n  " + ",\n  ".join(rows) + ";\n")

    ps = people(args.carriers, rng)
    for chunk in range(0, len(ps), 500):
        rows = []
        for p in ps[chunk:chunk + 500]:
            rem = sql_time(dt.datetime.combine(today - dt.timedelta(days=2), dt.time(17))) if p["removed"] else "NULL"
            rows.append("(%d, %s, %s, %s, %s, %s, %s, %s)" % (
                p["id"], sql_text(p["pnr"]), sql_text(p["last"]), sql_text(p["initials"]), sql_text(p["first"]),
                sql_text(p["unit"]), sql_text(p["email"]), rem))
        w("INSERT INTO carrier (objectid, personnelnr, lastname, initials, firstname, unit, email, removaldate) VALUES\n  "
          + ",\n  ".join(rows) + ";\n")

    eid = 1
    batch = []

    def flush():
        if batch:
            w("INSERT INTO eventlog (objectid, carrierid, entranceid, [timestamp]) VALUES\n  " + ",\n  ".join(batch) + ";\n")
            batch.clear()

    for d in range(args.days, 0, -1):
        day = today - dt.timedelta(days=d)
        for p in ps:
            for t, door in events_for(p, day, rng, args.dense):
                batch.append("(%d, %d, %d, %s)" % (eid, p["id"], door, sql_time(t)))
                eid += 1
                if len(batch) >= 1000:
                    flush()
    flush()


if __name__ == "__main__":
    main()
