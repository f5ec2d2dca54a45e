// brintel-mcp driven by the official MCP TypeScript SDK client, as an agent's
// client drives it: node --test tests/mcp/sdk_client.test.mjs, with
// BRINTEL_BIN_DIR (brintel-mcp and the bundled duckdb) and MCP_SDK_DIR (the
// folder scripts/install-deps fills) in the environment.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { alive, binDir, descendants, endless, sdk, sleep, text, waitFor } from './sdk_common.mjs';

const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const program = join(binDir, 'brintel-mcp');
const work = mkdtempSync(join(tmpdir(), 'brintel-mcp-test-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const env = { ...process.env, PATH: `${binDir}:${process.env.PATH}`, TMPDIR: work };

// A table in a database file, written by the bundled program itself.
const dbFile = join(work, 'shop.duckdb');
execFileSync(join(binDir, 'duckdb'), [dbFile, '-c',
  "CREATE TABLE sales AS SELECT range AS id, 'r' || (range % 3) AS region FROM range(10)"], { env });

async function connect(args = []) {
  const transport = new StdioClientTransport({ command: program, args, env, stderr: 'ignore' });
  const client = new Client({ name: 'brintel-tests', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport };
}


test('initialize and list the tools', async () => {
  const { client } = await connect();
  try {
    assert.equal(client.getServerVersion().name, 'brintel');
    assert.match(client.getServerVersion().version, /\S/);
    assert.ok(client.getServerCapabilities().tools);
    assert.match(client.getInstructions(), /read-only/i);
    assert.match(client.getInstructions(), /confined by the kernel[\s\S]*no network/);
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), [
      'duckdb_query', 'duckdb_query_csv', 'duckdb_query_json', 'duckdb_query_markdown',
      'duckdb_file', 'duckdb_tables', 'duckdb_schema', 'duckdb_exec', 'duckdb_cli_help',
      'duckdb_version']);
    const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
    assert.deepEqual(byName.duckdb_query.inputSchema.required, ['sql']);
    assert.equal(byName.duckdb_query.inputSchema.properties.database.type, 'string');
    assert.deepEqual(byName.duckdb_exec.inputSchema.properties.args,
      { ...byName.duckdb_exec.inputSchema.properties.args, type: 'array', items: { type: 'string' } });
    assert.ok(byName.duckdb_query_json.outputSchema);
    assert.equal(byName.duckdb_version.annotations.readOnlyHint, true);
    assert.equal(byName.duckdb_exec.annotations.readOnlyHint, true);  // -safe, -readonly
    // Confined to read trees, no call can write a file.
    assert.equal(byName.duckdb_query.annotations.readOnlyHint, true);
    assert.match(byName.duckdb_query.description, /Files: reads only the client's roots; writes none/);
    for (const t of tools) assert.equal(t.annotations.openWorldHint, false);
  } finally {
    await client.close();
  }
  // Unconfined, SQL may write files (COPY TO) and reach the network.
  const open = await connect(['--unconfined']);
  try {
    const byName = Object.fromEntries((await open.client.listTools()).tools.map((t) => [t.name, t]));
    assert.equal(byName.duckdb_query.annotations.readOnlyHint, false);
    assert.equal(byName.duckdb_query.annotations.openWorldHint, true);
    assert.match(open.client.getInstructions(), /unconfined/);
  } finally {
    await open.client.close();
  }
});

test('every tool answers', async () => {
  const script = join(work, 'script.sql');
  writeFileSync(script, 'SELECT count(*) AS n FROM sales;\n');
  const { client } = await connect(['--database', dbFile, '--allow-read', work]);
  try {
    const call = async (name, args = {}) => {
      const r = await client.callTool({ name, arguments: args });
      assert.equal(r.isError, false, `${name}: ${text(r)}`);
      return text(r)[0];
    };
    assert.match(await call('duckdb_query', { sql: 'SELECT 42 AS answer' }), /answer[\s\S]*42/);
    assert.equal(await call('duckdb_query_csv', { sql: 'SELECT 1 AS a, 2 AS b' }), 'a,b\n1,2');
    const rows = await client.callTool({ name: 'duckdb_query_json',
      arguments: { sql: 'SELECT region, count(*) AS n FROM sales GROUP BY region ORDER BY region' } });
    assert.deepEqual(rows.structuredContent, { rows: [{ region: 'r0', n: 4 }, { region: 'r1', n: 3 },
      { region: 'r2', n: 3 }], truncated: false });
    assert.deepEqual(JSON.parse(text(rows)[0]), rows.structuredContent.rows);
    assert.match(await call('duckdb_query_markdown', { database: ':memory:', sql: 'SELECT 1 AS a' }),
      /\|\s*a\s*\|/);
    assert.match(await call('duckdb_file', { file: script }), /10/);
    assert.match(await call('duckdb_tables'), /sales/);
    assert.match(await call('duckdb_schema'), /CREATE TABLE sales/);
    assert.match(await call('duckdb_exec', { args: [':memory:', '-line', '-c', 'SELECT 7 AS x'] }),
      /x = 7/);
    assert.match(await call('duckdb_exec', { args: [':memory:'], stdin: 'SELECT 3+4 AS s;' }), /7/);
    assert.match(await call('duckdb_cli_help'), /-readonly/);
    assert.equal(await call('duckdb_version'), process.env.BRINTEL_DUCKDB_VERSION_LINE);
  } finally {
    await client.close();
  }
});

test('a failing statement is a tool error with DuckDB\'s message', async () => {
  const { client } = await connect();
  try {
    const r = await client.callTool({ name: 'duckdb_query', arguments: { sql: 'SELECT * FROM nowhere' } });
    assert.equal(r.isError, true);
    assert.match(text(r)[0], /Catalog Error: Table with name nowhere does not exist/);
    const bad = await client.callTool({ name: 'duckdb_query_json', arguments: { sql: 'SELEC 1' } });
    assert.equal(bad.isError, true);
    assert.match(text(bad)[0], /Parser Error/);
  } finally {
    await client.close();
  }
});

test('writes are refused read-only and accepted with --read-write', async () => {
  const insert = { name: 'duckdb_query', arguments: { database: dbFile, sql: "INSERT INTO sales VALUES (99, 'r9')" } };
  const count = { name: 'duckdb_query_csv', arguments: { database: dbFile, sql: 'SELECT count(*) AS n FROM sales' } };
  const ro = await connect(['--database', dbFile]);
  try {
    const r = await ro.client.callTool(insert);
    assert.equal(r.isError, true);
    assert.match(text(r)[0], /read-only/);
    const exec = await ro.client.callTool({ name: 'duckdb_exec',
      arguments: { args: [dbFile, '-c', "INSERT INTO sales VALUES (98, 'r8')"] } });
    assert.equal(exec.isError, true);
    assert.match(text(exec)[0], /read-only/);
    // :memory: stays writable.
    const mem = await ro.client.callTool({ name: 'duckdb_query',
      arguments: { database: ':memory:', sql: 'CREATE TABLE t(x INT); INSERT INTO t VALUES (1); SELECT count(*) AS c FROM t' } });
    assert.equal(mem.isError, false, text(mem)[0]);
    assert.equal(text((await ro.client.callTool(count)))[0], 'n\n10');
  } finally {
    await ro.client.close();
  }
  const rw = await connect(['--read-write', '--database', dbFile]);
  try {
    const r = await rw.client.callTool(insert);
    assert.equal(r.isError, false, text(r)[0]);
    assert.equal(text((await rw.client.callTool(count)))[0], 'n\n11');
    const tools = (await rw.client.listTools()).tools;
    assert.equal(tools.find((t) => t.name === 'duckdb_exec').annotations.readOnlyHint, false);
    await rw.client.callTool({ name: 'duckdb_query', arguments: { database: dbFile, sql: 'DELETE FROM sales WHERE id = 99' } });
  } finally {
    await rw.client.close();
  }
});

test('a long answer is cut with a notice', async () => {
  const { client } = await connect(['--max-chars', '300']);
  try {
    const rows = await client.callTool({ name: 'duckdb_query_json',
      arguments: { sql: 'SELECT range AS i, repeat(\'x\', 20) AS pad FROM range(1000)' } });
    assert.equal(rows.isError, false);
    const [answer, notice] = text(rows);
    assert.ok(answer.length <= 300, `${answer.length} characters`);
    assert.deepEqual(JSON.parse(answer), rows.structuredContent.rows);  // still valid JSON
    assert.equal(rows.structuredContent.truncated, true);
    assert.ok(rows.structuredContent.rows.length > 3);
    assert.deepEqual(rows.structuredContent.rows[0], { i: 0, pad: 'x'.repeat(20) });
    assert.match(notice, new RegExp(`${rows.structuredContent.rows.length} of 1000 rows shown`));
    assert.match(notice, /LIMIT/);

    const box = await client.callTool({ name: 'duckdb_query_csv', arguments: { sql: 'SELECT * FROM range(1000)' } });
    const [csv, boxNotice] = text(box);
    assert.ok(csv.length <= 300);
    assert.ok(csv.endsWith(String(csv.split('\n').length - 2)), 'cut at a line break');
    assert.match(boxNotice, /of 3895 characters shown/);
  } finally {
    await client.close();
  }
});

test('an aborted call kills its child', async () => {
  const { client, transport } = await connect();
  try {
    await client.callTool({ name: 'duckdb_version', arguments: {} });
    const before = descendants(transport.pid);
    const abort = new AbortController();
    const call = client.callTool({ name: 'duckdb_query', arguments: { sql: endless } }, undefined,
      { signal: abort.signal, timeout: 60000 });
    let started = [];
    await waitFor('the call\'s child starts', () => {
      started = [...descendants(transport.pid)].filter((p) => !before.has(p));
      return started.length > 0;
    }, 10000);
    abort.abort();
    await assert.rejects(call);
    await waitFor('the call\'s child is gone', () => started.every((p) => !alive(p)), 1000);
    await client.ping();
  } finally {
    await client.close();
  }
});

test('calls run concurrently: a long call delays neither ping, listing nor other calls', async () => {
  const { client } = await connect();
  try {
    const abort = new AbortController();
    const long = client.callTool({ name: 'duckdb_query', arguments: { sql: endless } }, undefined,
      { signal: abort.signal, timeout: 60000 });
    long.catch(() => {});
    const quick = await Promise.all([1, 2, 3, 4].map((i) =>
      client.callTool({ name: 'duckdb_query_json', arguments: { sql: `SELECT ${i} AS i` } })));
    assert.deepEqual(quick.map((r) => r.structuredContent.rows[0].i), [1, 2, 3, 4]);
    await client.ping();
    assert.equal((await client.listTools()).tools.length, 10);
    let settled = false;
    long.then(() => { settled = true; }, () => { settled = true; });
    await sleep(50);
    assert.equal(settled, false, 'the long call is still running');
    abort.abort();
  } finally {
    await client.close();
  }
});

test('the budget options give each call its share, and a bad one stops the start', async () => {
  const { client } = await connect(['--memory', '1GiB', '--threads', '3', '--max-calls', '2']);
  try {
    const ask = "SELECT current_setting('memory_limit') AS m, current_setting('threads') AS t";
    const csv = await client.callTool({ name: 'duckdb_query_csv', arguments: { sql: ask } });
    assert.deepEqual(text(csv), ['m,t\n960.0 MiB,3']);  // all but the reserve
    // duckdb_exec runs -safe here, whose locked configuration the caller cannot change.
    const exec = await client.callTool({ name: 'duckdb_exec',
      arguments: { args: [':memory:', '-csv', '-c', ask] } });
    assert.deepEqual(text(exec), ['m,t\n960.0 MiB,3']);
  } finally {
    await client.close();
  }
  const bad = spawnSync(program, ['--memory', 'plenty'], { env, encoding: 'utf8' });
  assert.equal(bad.status, 2);
  assert.equal(bad.stderr.split('\n')[0],
    'invalid value "plenty" for flag -memory: want a size such as 4GiB or 500MB, got "plenty"');
});

// Without the SDK, which would kill the server after closing its input: the
// end of input alone, SIGTERM or SIGINT must end it, with status 0 and
// nothing left running.
for (const stop of ['end of input', 'SIGTERM', 'SIGINT']) {
  test(`${stop} during a running call ends the program cleanly`, async () => {
    const child = spawn(program, [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    const send = (m) => child.stdin.write(JSON.stringify({ jsonrpc: '2.0', ...m }) + '\n');
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    send({ id: 1, method: 'initialize', params: { protocolVersion: '2025-11-25', capabilities: {},
      clientInfo: { name: 'raw', version: '1' } } });
    send({ method: 'notifications/initialized' });
    send({ id: 2, method: 'tools/call', params: { name: 'duckdb_query', arguments: { sql: endless } } });
    await waitFor('the answer to initialize', () => out.includes('"id":1'), 10000);
    await sleep(300);
    const running = [...descendants(child.pid)];
    assert.ok(running.length > 0);
    if (stop === 'end of input') child.stdin.end(); else child.kill(stop);
    const { code, signal } = await exited;
    assert.equal(signal, null);
    assert.equal(code, 0);
    await waitFor('every process it started is gone', () => running.every((p) => !alive(p)), 1000);
    assert.ok(!out.includes('"id":2'), 'a cancelled call gets no answer');
    const left = readdirSync(work).filter((f) => !['shop.duckdb', 'script.sql'].includes(f));
    assert.deepEqual(left, [], 'no temporary file left behind');
  });
}

// Confined by default: the client's roots are what calls may read, asked for
// once the client is ready and again when it says they changed; over HTTP the
// question travels on the stream of the call that needs it.
async function rootsCase(makeTransport, tag) {
  const { ListRootsRequestSchema } = await sdk('types.js');
  const [a, b] = ['root-a', 'root-b'].map((name) => join(work, `${name}-${tag}`));
  for (const [dir, value] of [[a, 1], [b, 2]]) {
    execFileSync('mkdir', ['-p', dir]);
    writeFileSync(join(dir, 'data.csv'), `v\n${value}\n`);
  }
  let roots = [{ uri: pathToFileURL(a).href, name: 'a' }];
  const { transport, stop } = await makeTransport();
  const client = new Client({ name: 'brintel-tests', version: '1.0.0' },
    { capabilities: { roots: { listChanged: true } } });
  client.setRequestHandler(ListRootsRequestSchema, async () => ({ roots }));
  await client.connect(transport);
  const read = (dir) => client.callTool({ name: 'duckdb_query_csv',
    arguments: { sql: `SELECT v FROM '${join(dir, 'data.csv')}'` } });
  try {
    let r = await read(a);
    assert.equal(r.isError, false, text(r)[0]);
    assert.equal(text(r)[0], 'v\n1');
    r = await read(b);
    assert.equal(r.isError, true);
    assert.match(text(r)[0], /Permission denied/);
    roots = [{ uri: pathToFileURL(b).href, name: 'b' }, { uri: 'https://example.com/', name: 'web' }];
    await client.sendRootsListChanged();
    r = await read(b);
    assert.equal(r.isError, false, text(r)[0]);
    assert.equal(text(r)[0], 'v\n2');
    r = await read(a);
    assert.equal(r.isError, true);
    assert.match(text(r)[0], /Permission denied/);
  } finally {
    await client.close();
    await stop();
  }
}

test('MCP roots over stdio: a root is readable, a folder that is not one is refused, a change is taken', async () => {
  await rootsCase(async () => ({
    transport: new StdioClientTransport({ command: program, args: [], env, stderr: 'ignore' }),
    stop: async () => {},
  }), 'stdio');
});

test('MCP roots over HTTP: the same, per session', async () => {
  const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');
  const net = await import('node:net');
  const port = await new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const p = probe.address().port;
      probe.close(() => resolve(p));
    });
  });
  await rootsCase(async () => {
    const server = spawn(program, ['--listen', `127.0.0.1:${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    server.stderr.on('data', (d) => { log += d; });
    await waitFor('the HTTP server', () => /listening|serving/.test(log), 10000);
    const exited = new Promise((resolve) => server.on('exit', resolve));
    return {
      transport: new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`)),
      stop: async () => { server.kill('SIGTERM'); await exited; },
    };
  }, 'http');
});

// Confined by default, the MCP front refuses what the socket service's
// attack table refuses, and says which folders a call may use.
test('confined by default: files outside the trees, and a database outside them, are refused', async () => {
  const outside = join(work, 'outside');
  const writable = join(work, 'writable');
  execFileSync('mkdir', ['-p', outside, writable]);
  writeFileSync(join(outside, 'secret.txt'), 'TOPSECRET\n');
  const { client } = await connect(['--database', dbFile, '--allow-write', writable]);
  const q = (sql, database = dbFile) =>
    client.callTool({ name: 'duckdb_query_csv', arguments: { sql, database } });
  try {
    for (const [sql, want] of [
      ["SELECT content FROM read_text('/etc/shadow')", /Permission denied/],
      [`SELECT content FROM read_text('${join(outside, 'secret.txt')}')`, /Permission denied/],
      [`COPY (SELECT 1) TO '${join(outside, 'copy.csv')}'`, /Permission denied/],
    ]) {
      const r = await q(sql);
      assert.equal(r.isError, true, sql);
      assert.match(text(r)[0], want);
      assert.ok(!text(r).join('').includes('TOPSECRET'));
    }
    assert.deepEqual(readdirSync(outside), ['secret.txt']);
    const db = await q('SELECT 1', join(outside, 'other.duckdb'));
    assert.equal(db.isError, true);
    assert.match(text(db)[0], /outside the folders calls may use \(--allow-read or --allow-write allows it\)/);
    // Allowed beside them: the database, and COPY into the write tree.
    assert.equal(text(await q('SELECT count(*) AS n FROM sales'))[0], 'n\n10');
    const copy = await q(`COPY (SELECT 7 AS seven) TO '${join(writable, 'out.csv')}'`);
    assert.equal(copy.isError, false, text(copy)[0]);
    assert.equal(readFileSync(join(writable, 'out.csv'), 'utf8'), 'seven\n7\n');
    // A database in the write tree, opened read-only, spills into the call's
    // own folder: read-only calls on one file run at once.
    execFileSync('cp', [dbFile, join(writable, 'w.duckdb')]);
    const spill = await q("SELECT current_setting('temp_directory') = getenv('TMPDIR') AS own",
      join(writable, 'w.duckdb'));
    assert.equal(text(spill)[0], 'own\ntrue');
    // With a write tree, the query tools may change files.
    const byName = Object.fromEntries((await client.listTools()).tools.map((t) => [t.name, t]));
    assert.equal(byName.duckdb_query.annotations.readOnlyHint, false);
    assert.ok(byName.duckdb_query.description.includes(`writes only ${writable}`));
    assert.ok(client.getInstructions().includes(`reads only ${dbFile}`));
  } finally {
    await client.close();
  }
});
