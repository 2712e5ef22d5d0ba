# shellcheck shell=bash
# Stage of scripts/test-windows: team reports under Wine. Sourced; defines
# one function, run in the caller's shell, which uses the caller's $root,
# $build, $out, $work, $py, the array "pids" and the functions in_wine, pass
# and fail (and start_server of servers.sh).
#
#   wine_team_reports
#       A whole run of marvok-report.exe with report.units, includeabsent and
#       three distribution entries on testing/aeos-fixture/units.sql, the
#       mail server refusing one entry's recipient with 550, and the same run
#       of the Linux build: each unit's attachment holds exactly that unit's
#       employees, is byte for byte the Linux one, the refused entry's mail
#       alone is missing, and the console names each entry.

wine_team_reports() {
  local dir=$work/team-reports
  rm -rf "$dir"
  mkdir -p "$dir/mail" "$dir/linux" "$dir/windows" "$dir/decoded"
  local team_db team_smtp
  start_server team_db team-db "$dir" "$build/testing/tds-server/tds-test-server" \
    --data "$root/testing/aeos-fixture/units.sql" --collation Latin1_General_CS_AS
  start_server team_smtp team-smtp "$dir" "$py" "$root/testing/smtp/smtp_test_server.py" \
    --ext 8BITMIME --capture-dir "$dir/mail" --refuse-rcpt ops@site.example
  local folder
  for folder in linux windows; do
    cat >"$dir/$folder/config.yaml" <<YAML
database:
  connectionstring: 'Driver=FreeTDS;Server=127.0.0.1;Port=$team_db;Database=aeosdb;UID=u;PWD=p;TDS_Version=7.4'
query:
  gobackdays: 2
  requireddays: 2
doors: [Main, Gate]
smtp:
  smtphost: 127.0.0.1
  smtpport: $team_smtp
  sendfrom: reports@site.example
  sendto: "boss@site.example"
carrierfields: {personnelnr: true, lastname: true, initials: true, unit: true}
report:
  units: [Sales, Ops, "Research, Lab", Finance]
  includeabsent: true
distribution:
  - name: sales
    units: [Sales]
    sendto: sales-lead@site.example
  - name: ops
    units: [Ops]
    sendto: ops@site.example
  - name: lab
    units: ["research, LAB"]
    sendto: lab-lead@site.example
YAML
  done
  local linux_status=0 windows_status=0
  (cd "$dir/linux" && TZ=UTC timeout 120 "$build/marvok-report" --date 2025-03-04) \
    >"$dir/linux.out" 2>"$dir/linux.err" || linux_status=$?
  (cd "$dir/windows" && TZ=UTC in_wine "$out/marvok-report.exe" --date 2025-03-04) \
    >"$dir/windows.out" 2>"$dir/windows.err" || windows_status=$?
  if [ "$linux_status" != 0 ] || [ "$windows_status" != 0 ]; then
    cat "$dir/windows.out" "$dir/windows.err" >&2
    fail "team reports: exit status $linux_status (Linux), $windows_status (Wine)"
    return
  fi
  # Three mails each (the whole site, sales, lab; ops refused), Linux's first.
  if "$py" - "$dir" "$root/testing/smtp/parse_message.py" <<'PY'
import os, subprocess, sys
d, parser = sys.argv[1], sys.argv[2]
names = sorted((f for f in os.listdir(d + "/mail") if f.endswith(".eml")),
               key=lambda f: int(f.split("-")[1].split(".")[0]))
bad = []
if len(names) != 6:
    bad.append("%d messages, not 6" % len(names))
want = [
    ("", "2025-03-04-DoorActivityReport.csv", ["S20", "S21", "S22", "O30", "O31", "R40", "R41", "F60"]),
    (" (sales)", "2025-03-04-DoorActivityReport-sales.csv", ["S20", "S21", "S22"]),
    (" (lab)", "2025-03-04-DoorActivityReport-lab.csv", ["R40", "R41"]),
]
seen = []
for i, name in enumerate(names[:6]):
    out = d + "/decoded/%d" % i
    os.makedirs(out, exist_ok=True)
    info = subprocess.run([sys.executable, parser, d + "/mail/" + name, out], capture_output=True, text=True).stdout
    with open(out + "/attachment.bin", "rb") as f:
        csv = f.read()
    suffix, filename, rows = want[i % 3]
    if "header.Subject=Marvok Door Activity Report: 2025-03-02 - 2025-03-03%s\n" % suffix not in info:
        bad.append("%s: subject: %s" % (name, info))
    if "part1.filename=%s\n" % filename not in info:
        bad.append("%s: not %s" % (name, filename))
    got = [line.split(";")[0] for line in csv.decode("utf-8").splitlines()[1:]]
    if got != rows:
        bad.append("%s: rows %s, not %s" % (name, got, rows))
    seen.append(csv)
for i in range(3):
    if len(seen) == 6 and seen[i] != seen[i + 3]:
        bad.append("attachment %d differs between Linux and Wine" % i)
for line in bad:
    print("team reports:", line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
  then
    pass "team reports under Wine: each attachment holds exactly its units' employees, as on Linux"
  else
    fail "team reports under Wine: the attachments"
  fi
  local line
  for line in "📧 E-mail sent with attachment to: sales-lead@site.example (sales)" \
    "❌ Failed to send email to ops@site.example (ops)." "E-mails: 3 sent, 1 failed."; do
    if tr -d '\r' <"$dir/windows.out" | grep -qxF "$line"; then
      pass "team reports under Wine: console line '$line'"
    else
      cat "$dir/windows.out" >&2
      fail "team reports under Wine: no console line '$line'"
    fi
  done
}
