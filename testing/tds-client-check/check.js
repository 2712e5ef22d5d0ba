'use strict';
// The SQL Server test server seen by a second, independent TDS client:
// tedious (developed against real SQL Servers) instead of FreeTDS. A protocol
// fault that FreeTDS tolerates would otherwise stay invisible.
//
// In the clear and over forced TLS: the report's statements, sent exactly as
// the program sends them (sp_executesql with its declarations), give the same
// columns and rows as through FreeTDS (tds-freetds-dump runs them through the
// program's own ODBC code). Then: a wrong password and an unknown database,
// errors 102/137/207/208 with SQL Server's classes, a request time-out during a
// delay that leaves the connection usable, and 20 cancels in the middle of a
// large result, each followed by a query on the same connection.
//
//   node check.js --server tds-test-server --freetds-dump tds-freetds-dump
//                 --data aeos.sql --certs-script make_test_certs.sh

const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

let tedious;
try {
  tedious = require('tedious');
} catch (e) {
  console.error('tds-client-check: the npm package tedious is not installed here; ' +
                'run scripts/setup (it runs npm ci in testing/tds-client-check)');
  process.exit(1);
}
const { Connection, Request, TYPES } = tedious;

const USER = 'sa';
const PASSWORD = 'Secret1!';
const SLOW_MARKER = 'SLOW_MARKER';
const WIDE_ROWS = 5000;
const WIDE_WIDTH = 2000;  // characters: 4 KB a row, 20 MB a result, far more than the socket buffers
const CANCELS = 20;

function parseArgs(argv) {
  const args = {};
  for (let i = 2; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) throw new Error(`bad argument: ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const need of ['server', 'freetds-dump', 'data', 'certs-script'])
    if (!args[need]) throw new Error(`--${need} is required`);
  return args;
}

// ---- reporting ----

let failures = 0;
function check(ok, what, detail) {
  if (ok) {
    console.log(`ok - ${what}`);
  } else {
    failures++;
    console.log(`not ok - ${what}${detail === undefined ? '' : '\n    ' + String(detail).replace(/\n/g, '\n    ')}`);
  }
  return ok;
}

// ---- the test server ----

const servers = new Set();
process.on('exit', () => {
  for (const s of servers) s.proc.kill('SIGKILL');
});

// Starts the server and resolves once it has printed its ready line.
function startServer(serverPath, dataFile, extra) {
  return new Promise((resolve, reject) => {
    const proc = spawn(serverPath, ['--data', dataFile, '--user', USER, '--password', PASSWORD, ...extra],
                       { stdio: ['ignore', 'pipe', 'pipe'] });
    const server = { proc, log: '', exited: null };
    servers.add(server);
    proc.stderr.setEncoding('utf8');
    proc.stderr.on('data', (d) => { server.log += d; });
    server.exit = new Promise((done) => proc.on('close', (code, signal) => {
      servers.delete(server);
      server.exited = { code, signal };
      done(server.exited);
    }));
    const lines = readline.createInterface({ input: proc.stdout });
    lines.once('line', (line) => {
      const m = /^listening on 127\.0\.0\.1:(\d+)$/.exec(line);
      if (!m) return reject(new Error(`unexpected first line from the server: ${line}`));
      server.port = Number(m[1]);
      resolve(server);
    });
    server.exit.then((e) => reject(new Error(`the server ended before it was ready (${JSON.stringify(e)}): ${server.log}`)));
  });
}

async function stopServer(server) {
  if (!server.exited) server.proc.kill('SIGTERM');
  const e = await server.exit;
  check(e.code === 0, 'the test server ends with status 0 on SIGTERM', JSON.stringify(e));
}

// ---- tedious ----

function connect(port, { password = PASSWORD, database = 'aeosdb', tls = null, requestTimeout = 30000 } = {}) {
  const messages = [];
  const conn = new Connection({
    server: '127.0.0.1',
    authentication: { type: 'default', options: { userName: USER, password } },
    options: {
      port,
      database,
      encrypt: !!tls,
      trustServerCertificate: false,
      cryptoCredentialsDetails: tls ? { ca: fs.readFileSync(tls.ca) } : undefined,
      // The certificate is checked against the test CA for the name it carries.
      serverName: tls ? 'localhost' : undefined,
      requestTimeout,
      connectTimeout: 30000,
      useUTC: true,
    },
  });
  conn.messages = messages;
  conn.ended = false;
  conn.on('errorMessage', (m) => messages.push({ number: m.number, class: m.class, message: m.message }));
  conn.on('end', () => { conn.ended = true; });
  return new Promise((resolve) => {
    conn.connect((err) => resolve({ conn, err, messages }));
  });
}

// Runs a request; collects columns and rows; resolves with the error, if any.
function run(conn, request, { onRow } = {}) {
  return new Promise((resolve) => {
    const result = { columns: null, rows: [] };
    const req = request((err) => {
      result.err = err;
      resolve(result);
    });
    req.on('columnMetadata', (cols) => { if (!result.columns) result.columns = cols; });
    req.on('row', (cols) => {
      result.rows.push(cols.map((c) => c.value));
      if (onRow) onRow(result.rows.length);
    });
    if (req.procedure) conn.callProcedure(req);
    else conn.execSqlBatch(req);
  });
}

function batch(conn, sql, opts) {
  return run(conn, (cb) => new Request(sql, cb), opts);
}

// sp_executesql as the program calls it: the statement, its declarations,
// then the values in declaration order, all as N-character text.
function executeSql(conn, c) {
  return run(conn, (cb) => {
    const req = new Request('sp_executesql', cb);
    req.procedure = true;
    req.addParameter('stmt', TYPES.NVarChar, c.sql);
    req.addParameter('params', TYPES.NVarChar, c.declarations);
    c.params.forEach((v, i) => req.addParameter(`p${i + 1}`, TYPES.NVarChar, v));
    return req;
  });
}

// ---- FreeTDS's view, in the same terms ----

const SQL_BIGINT = -5, SQL_INTEGER = 4, SQL_TYPE_DATE = 91, SQL_TYPE_TIMESTAMP = 93, SQL_WVARCHAR = -9,
      SQL_WCHAR = -8, SQL_VARCHAR = 12;

// A tedious column description as the ODBC type FreeTDS reports for it.
function odbcType(col) {
  const t = col.type.name;
  const len = col.dataLength;
  if (t === 'BigInt' || (t === 'IntN' && len === 8)) return { sqlType: SQL_BIGINT, scale: 0 };
  if (t === 'Int' || (t === 'IntN' && len === 4)) return { sqlType: SQL_INTEGER, scale: 0 };
  if (t === 'Date' || t === 'DateN') return { sqlType: SQL_TYPE_DATE, scale: 0 };
  if (t === 'DateTime' || t === 'DateTimeN') return { sqlType: SQL_TYPE_TIMESTAMP, scale: 3 };
  if (t === 'DateTime2' || t === 'DateTime2N') return { sqlType: SQL_TYPE_TIMESTAMP, scale: col.scale };
  if (t === 'NVarChar') return { sqlType: SQL_WVARCHAR, scale: 0, size: len === 0xFFFF ? 0 : len / 2 };
  if (t === 'NChar') return { sqlType: SQL_WCHAR, scale: 0, size: len / 2 };
  if (t === 'VarChar') return { sqlType: SQL_VARCHAR, scale: 0, size: len === 0xFFFF ? 0 : len };
  return { sqlType: `unmapped tedious type ${t}`, scale: 0 };
}

const pad = (n, w = 2) => String(n).padStart(w, '0');

// A tedious value as FreeTDS's text for its column type.
function asText(value, col) {
  if (value === null || value === undefined) return null;
  const t = col.type.name;
  if (value instanceof Date) {
    const day = `${value.getUTCFullYear()}-${pad(value.getUTCMonth() + 1)}-${pad(value.getUTCDate())}`;
    if (t === 'Date' || t === 'DateN') return day;
    return `${day} ${pad(value.getUTCHours())}:${pad(value.getUTCMinutes())}:${pad(value.getUTCSeconds())}.` +
           pad(value.getUTCMilliseconds(), 3);
  }
  return String(value);
}

function compareStatement(label, want, got) {
  if (!check(!got.err, `${label}: ${want.name} runs`, got.err && got.err.message)) return;
  check(want.rows.length > 0, `${label}: ${want.name} has rows to compare (${want.rows.length})`);
  const cols = got.columns || [];
  check(cols.length === want.columns.length, `${label}: ${want.name}: ${want.columns.length} columns`,
        `tedious saw ${cols.length}`);
  for (let i = 0; i < Math.min(cols.length, want.columns.length); i++) {
    const w = want.columns[i], c = cols[i], mapped = odbcType(c);
    const nullable = (c.flags & 0x01) !== 0;
    const same = c.colName === w.name && mapped.sqlType === w.sqlType && mapped.scale === w.scale &&
                 nullable === w.nullable && (mapped.size === undefined || mapped.size === w.size);
    check(same, `${label}: ${want.name}: column ${i + 1} ${w.name}`,
          `FreeTDS ${JSON.stringify(w)}, tedious ${JSON.stringify({ name: c.colName, type: c.type.name,
            dataLength: c.dataLength, scale: c.scale, nullable, mapped })}`);
  }
  check(got.rows.length === want.rows.length, `${label}: ${want.name}: ${want.rows.length} rows`,
        `tedious saw ${got.rows.length}`);
  let differences = [];
  for (let r = 0; r < Math.min(got.rows.length, want.rows.length); r++) {
    for (let i = 0; i < want.columns.length; i++) {
      const text = i < cols.length ? asText(got.rows[r][i], cols[i]) : undefined;
      if (text !== want.rows[r][i])
        differences.push(`row ${r + 1} column ${i + 1}: FreeTDS ${JSON.stringify(want.rows[r][i])}, ` +
                         `tedious ${JSON.stringify(text)}`);
    }
  }
  check(differences.length === 0, `${label}: ${want.name}: every value as FreeTDS has it`, differences.join('\n'));
}

// ---- the checks ----

async function statementsMatchFreeTds(args, label, server, tls) {
  let cs = `Driver=FreeTDS;Server=127.0.0.1;Port=${server.port};Database=aeosdb;UID=${USER};PWD=${PASSWORD};` +
           'TDS_Version=7.4';
  if (tls) cs += ';Encryption=require';
  let freetds;
  try {
    freetds = JSON.parse(execFileSync(args['freetds-dump'], [cs], { encoding: 'utf8', maxBuffer: 64 << 20 }));
  } catch (e) {
    check(false, `${label}: FreeTDS runs the report's statements`, e.message);
    return;
  }
  const { conn, err } = await connect(server.port, { tls });
  if (!check(!err, `${label}: tedious logs in`, err && err.message)) return;
  for (const want of freetds) compareStatement(label, want, await executeSql(conn, want));
  conn.close();
}

async function logins(server) {
  {
    const { conn, err, messages } = await connect(server.port, { password: 'wrong' });
    check(err && messages.length === 1 && messages[0].number === 18456 && messages[0].class === 14,
          'a wrong password: 18456 class 14', JSON.stringify({ err: err && err.message, messages }));
    conn.close();
  }
  {
    const { conn, err, messages } = await connect(server.port, { database: 'otherdb' });
    const got = messages.map((m) => `${m.number}/${m.class}`).join(' ');
    check(err && got === '4060/11 18456/14', 'an unknown database: 4060 class 11, then 18456 class 14',
          JSON.stringify({ err: err && err.message, messages }));
    conn.close();
  }
}

async function errors(server) {
  const { conn, err } = await connect(server.port);
  if (!check(!err, 'tedious logs in for the error checks', err && err.message)) return;
  const cases = [
    ['SELECT name FROM entrance WHERE', 102, 15],
    ['SELECT @nope', 137, 15],
    ['SELECT nosuch FROM entrance', 207, 16],
    ['SELECT * FROM [aeosdb].[dbo].[nosuch]', 208, 16],
  ];
  for (const [sql, number, cls] of cases) {
    conn.messages.length = 0;
    const r = await batch(conn, sql);
    const m = conn.messages;
    check(r.err && m.length === 1 && m[0].number === number && m[0].class === cls,
          `${sql}: error ${number} class ${cls}`, JSON.stringify(m));
  }
  const r = await batch(conn, 'SELECT COUNT(*) FROM entrance');
  check(!r.err && r.rows.length === 1 && r.rows[0][0] === 5, 'after the errors the connection answers',
        JSON.stringify(r));
  conn.close();
}

async function timeout(server) {
  const { conn, err } = await connect(server.port, { requestTimeout: 1000 });
  if (!check(!err, 'tedious logs in for the time-out check', err && err.message)) return;
  const slow = await batch(conn, `SELECT 1 AS one /* ${SLOW_MARKER} */`);
  check(slow.err && slow.err.code === 'ETIMEOUT', 'a request in the server\'s delay times out',
        slow.err ? `${slow.err.code}: ${slow.err.message}` : 'it succeeded');
  const r = await batch(conn, 'SELECT COUNT(*) FROM entrance');
  check(!r.err && !conn.ended && r.rows.length === 1 && r.rows[0][0] === 5,
        'after the time-out the same connection answers the next query',
        (r.err ? `${r.err.code}: ${r.err.message}` : JSON.stringify(r.rows)) + '\n' + server.log.split('\n').slice(-12).join('\n'));
  conn.close();
}

async function cancels(server) {
  const { conn, err } = await connect(server.port);
  if (!check(!err, 'tedious logs in for the cancel checks', err && err.message)) return;
  const before = server.log.length;
  let problems = [];
  for (let round = 1; round <= CANCELS; round++) {
    const stopAt = 10 * round;
    const r = await batch(conn, 'SELECT id, filler FROM wide ORDER BY id', {
      onRow: (n) => { if (n === stopAt) conn.cancel(); },
    });
    if (!r.err || r.err.code !== 'ECANCEL')
      problems.push(`round ${round}: the request ended with ${r.err ? r.err.code + ': ' + r.err.message : 'success'}`);
    const whole = r.rows.every((row, i) => row[0] === i + 1 && row[1] === 'w'.repeat(WIDE_WIDTH));
    if (r.rows.length < stopAt || r.rows.length >= WIDE_ROWS || !whole)
      problems.push(`round ${round}: ${r.rows.length} rows before the cancel, whole and in order: ${whole}`);
    const next = await batch(conn, 'SELECT COUNT(*), MAX(id) FROM wide');
    if (next.err || conn.ended || JSON.stringify(next.rows) !== JSON.stringify([[WIDE_ROWS, WIDE_ROWS]]))
      problems.push(`round ${round}: the query after the cancel got ` +
                    (next.err ? `${next.err.code}: ${next.err.message}` : JSON.stringify(next.rows)));
    if (conn.ended) break;
  }
  check(problems.length === 0, `${CANCELS} cancels in the middle of a ${WIDE_ROWS}-row result, each followed by a query`,
        problems.join('\n'));
  conn.close();
  return before;
}

// Read once the server has ended, when its log is complete.
function cancelsMetTheResult(server, from) {
  const log = server.log.slice(from);
  const midResult = (log.match(/^attention conn=\d+ after \d+ rows/gm) || []).length;
  check(midResult === CANCELS, `the server met every cancel while it was sending the result (${midResult})`,
        log.split('\n').filter((l) => /^(attention|batch conn=\d+: SELECT id)/.test(l)).join('\n'));
}

function noProtocolFaults(label, server) {
  const bad = server.log.split('\n').filter((l) => /^(protocol|tls .*failed|rpc conn=\d+: )/.test(l));
  check(bad.length === 0, `${label}: the server logged no protocol fault`, bad.join('\n'));
}

async function main() {
  const args = parseArgs(process.argv);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tds-client-check-'));
  try {
    // The site's data plus a wide table for a result far larger than the socket buffers.
    let data = fs.readFileSync(args.data, 'utf8');
    data += '\nCREATE TABLE wide (id int NOT NULL, filler nvarchar(max) NOT NULL);\n';
    const filler = 'w'.repeat(WIDE_WIDTH);
    for (let i = 1; i <= WIDE_ROWS; i++) {
      if (i % 500 === 1) data += 'INSERT INTO wide VALUES\n';
      data += `  (${i}, N'${filler}')${i % 500 === 0 || i === WIDE_ROWS ? ';' : ','}\n`;
    }
    const dataFile = path.join(dir, 'site.sql');
    fs.writeFileSync(dataFile, data);
    execFileSync('/bin/sh', [args['certs-script'], path.join(dir, 'certs')]);
    const certs = (f) => path.join(dir, 'certs', f);

    const clear = await startServer(args.server, dataFile, ['--delay', `${SLOW_MARKER}=30000`]);
    let cancelLog = null;
    try {
      await statementsMatchFreeTds(args, 'in the clear', clear, null);
      await logins(clear);
      await errors(clear);
      await timeout(clear);
      cancelLog = await cancels(clear);
    } finally {
      await stopServer(clear);
    }
    if (cancelLog !== null) cancelsMetTheResult(clear, cancelLog);
    noProtocolFaults('in the clear', clear);

    const forced = await startServer(args.server, dataFile,
                                     ['--tls-cert', certs('server.pem'), '--tls-key', certs('server.key'),
                                      '--force-encryption']);
    try {
      await statementsMatchFreeTds(args, 'over forced TLS', forced, { ca: certs('ca.pem') });
    } finally {
      await stopServer(forced);
    }
    const sessions = (forced.log.match(/^encryption conn=\d+: login encrypted, session encrypted$/gm) || []).length;
    check(sessions === 2, 'over forced TLS: both clients\' sessions were encrypted', forced.log);
    noProtocolFaults('over forced TLS', forced);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  if (failures > 0) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log('all checks passed');
}

main().catch((e) => {
  console.error(`tds-client-check: ${e.stack || e}`);
  process.exit(1);
});
