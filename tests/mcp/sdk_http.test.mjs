// brintel-mcp --listen driven by the official MCP TypeScript SDK's
// StreamableHTTPClientTransport, as an agent reaching it by URL drives it,
// with a bearer token on every request (a token file's):
// node --test tests/mcp/sdk_http.test.mjs, with BRINTEL_BIN_DIR and
// MCP_SDK_DIR in the environment as for sdk_client.test.mjs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { alive, binDir, descendants, endless, sdk, sleep, text, waitFor } from './sdk_common.mjs';

const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');
const { ListRootsRequestSchema, LoggingMessageNotificationSchema } = await sdk('types.js');

const work = mkdtempSync(join(tmpdir(), 'brintel-mcp-http-test-'));
const env = { ...process.env, PATH: `${binDir}:${process.env.PATH}`, TMPDIR: work };
const servers = [];
after(async () => {
  for (const s of servers) {
    s.kill('SIGTERM');
    await new Promise((resolve) => (s.exitCode !== null ? resolve() : s.on('exit', resolve)));
  }
  rmSync(work, { recursive: true, force: true });
});

// The tokens the servers accept: one that may write, one that may only read.
const writer = 'sdk-test-writer-token';
const reader = 'sdk-test-reader-token';
const tokenFile = join(work, 'tokens');
const digest = (t) => createHash('sha256').update(t).digest('hex');
writeFileSync(tokenFile, `${digest(writer)} duckdb:read duckdb:write\n${digest(reader)} duckdb:read\n`);
const resource = 'http://127.0.0.1/mcp';

// A server on a free loopback port that asks for a token: its process and
// its URL.
async function serve(args = []) {
  const proc = spawn(join(binDir, 'brintel-mcp'),
    ['--listen', '127.0.0.1:0', '--resource', resource, '--token-file', tokenFile, ...args],
    { env, stdio: ['ignore', 'ignore', 'pipe'] });
  servers.push(proc);
  const url = await new Promise((resolve, reject) => {
    let err = '';
    proc.stderr.on('data', (d) => {
      err += d;
      const m = err.match(/serving MCP over HTTP at (http:\/\/\S+\/mcp)/);
      if (m) resolve(m[1]);
    });
    proc.on('exit', () => reject(new Error(`brintel-mcp ended:\n${err}`)));
  });
  return { proc, url };
}
const server = await serve();

async function connect(url = server.url, capabilities = {}, setup = () => {}, token = writer) {
  const transport = new StreamableHTTPClientTransport(new URL(url),
    { requestInit: { headers: { Authorization: `Bearer ${token}` } } });
  const client = new Client({ name: 'brintel-tests', version: '1.0.0' }, { capabilities });
  setup(client);
  await client.connect(transport);
  return { client, transport };
}


// Starts an endless call and waits for its program; gives the call's
// promise and the processes it started.
async function startEndless(client, options = {}) {
  // The warm engine's resident process is there before any call.
  await client.callTool({ name: 'duckdb_version', arguments: {} });
  const before = descendants(server.proc.pid);
  const call = client.callTool({ name: 'duckdb_query', arguments: { sql: endless } }, undefined,
    { timeout: 60000, ...options });
  call.catch(() => {});
  let started = [];
  await waitFor('the call\'s child starts', () => {
    started = [...descendants(server.proc.pid)].filter((p) => !before.has(p));
    return started.length > 0;
  }, 10000);
  return { call, started };
}

test('initialize, a session, and the tools', async () => {
  const { client, transport } = await connect();
  try {
    assert.match(transport.sessionId, /^[0-9a-f]{32}$/);
    assert.equal(client.getServerVersion().name, 'brintel');
    assert.ok(client.getServerCapabilities().tools);
    assert.ok(client.getServerCapabilities().logging);
    const { tools } = await client.listTools();
    assert.equal(tools.length, 10);
    const rows = await client.callTool({ name: 'duckdb_query_json', arguments: { sql: 'SELECT 42 AS x' } });
    assert.deepEqual(rows.structuredContent, { rows: [{ x: 42 }], truncated: false });
    const bad = await client.callTool({ name: 'duckdb_query', arguments: { sql: 'SELEC 1' } });
    assert.equal(bad.isError, true);
    assert.match(text(bad)[0], /Parser Error/);
  } finally {
    await client.close();
  }
});

test('a long answer is cut with a notice', async () => {
  const cut = await serve(['--max-chars', '300']);
  const { client } = await connect(cut.url);
  try {
    const rows = await client.callTool({ name: 'duckdb_query_json',
      arguments: { sql: 'SELECT range AS i, repeat(\'x\', 20) AS pad FROM range(1000)' } });
    const [answer, notice] = text(rows);
    assert.ok(answer.length <= 300, `${answer.length} characters`);
    assert.deepEqual(JSON.parse(answer), rows.structuredContent.rows);
    assert.equal(rows.structuredContent.truncated, true);
    assert.match(notice, new RegExp(`${rows.structuredContent.rows.length} of 1000 rows shown`));
  } finally {
    await client.close();
  }
});

test('log lines at the level set arrive on the call\'s stream', async () => {
  const lines = [];
  const { client } = await connect(server.url, {}, (c) =>
    c.setNotificationHandler(LoggingMessageNotificationSchema, (n) => { lines.push(n.params); }));
  try {
    await client.setLoggingLevel('warning');
    const r = await client.callTool({ name: 'duckdb_query_csv',
      arguments: { sql: "SELECT repeat('x', 5000000) AS x" } });
    assert.equal(r.isError, false);
    assert.deepEqual(lines, [{ level: 'warning', logger: 'brintel',
      data: 'standard output reached the 4 MiB cap and was cut there' }]);
  } finally {
    await client.close();
  }
});

test('calls run concurrently in a session, and sessions beside each other', async () => {
  const { client } = await connect();
  const other = await connect();
  try {
    const abort = new AbortController();
    const long = client.callTool({ name: 'duckdb_query', arguments: { sql: endless } }, undefined,
      { signal: abort.signal, timeout: 60000 });
    long.catch(() => {});
    const quick = await Promise.all([1, 2, 3, 4].map((i) =>
      (i % 2 ? client : other.client).callTool({ name: 'duckdb_query_json',
        arguments: { sql: `SELECT ${i} AS i` } })));
    assert.deepEqual(quick.map((r) => r.structuredContent.rows[0].i), [1, 2, 3, 4]);
    await client.ping();
    let settled = false;
    long.then(() => { settled = true; }, () => { settled = true; });
    await sleep(50);
    assert.equal(settled, false, 'the long call is still running');
    abort.abort();
  } finally {
    await client.close();
    await other.client.close();
  }
});

test('a cancelled call\'s child is gone within 1 s', async () => {
  const { client } = await connect();
  try {
    const abort = new AbortController();
    const { call, started } = await startEndless(client, { signal: abort.signal });
    abort.abort();
    await assert.rejects(call);
    await waitFor('the call\'s child is gone', () => started.every((p) => !alive(p)), 1000);
    await client.ping();
  } finally {
    await client.close();
  }
});

test('DELETE during a running call ends the session and the call', async () => {
  const { client, transport } = await connect();
  const { sessionId } = transport;
  const { call, started } = await startEndless(client);
  await transport.terminateSession();
  await waitFor('the call\'s child is gone', () => started.every((p) => !alive(p)), 1000);
  const after = await fetch(server.url, { method: 'POST', headers: {
    'Content-Type': 'application/json', Accept: 'application/json, text/event-stream',
    'Mcp-Session-Id': sessionId, Authorization: `Bearer ${writer}` }, body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }) });
  assert.equal(after.status, 404);
  await client.close();
  await assert.rejects(call);
});

test('roots are asked over the session\'s stream and confine its calls', async () => {
  const [a, b] = ['root-a', 'root-b'].map((name) => join(work, name));
  for (const [dir, value] of [[a, 1], [b, 2]]) {
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'data.csv'), `v\n${value}\n`);
  }
  let asked = 0;
  const { client } = await connect(server.url, { roots: { listChanged: true } }, (c) =>
    c.setRequestHandler(ListRootsRequestSchema, async () => {
      asked += 1;
      return { roots: [{ uri: pathToFileURL(a).href, name: 'a' }] };
    }));
  const read = (dir) => client.callTool({ name: 'duckdb_query_csv',
    arguments: { sql: `SELECT v FROM '${join(dir, 'data.csv')}'` } });
  try {
    let r = await read(a);
    assert.equal(r.isError, false, text(r)[0]);
    assert.equal(text(r)[0], 'v\n1');
    r = await read(b);
    assert.equal(r.isError, true);
    assert.match(text(r)[0], /Permission denied/);
    assert.ok(asked >= 1);
  } finally {
    await client.close();
  }
});

test('without a token: 401 naming the metadata, which names the scopes', async () => {
  const initialize = { jsonrpc: '2.0', id: 1, method: 'initialize',
    params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 't', version: '1' } } };
  const post = (headers) => fetch(server.url, { method: 'POST', body: JSON.stringify(initialize),
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', ...headers } });
  const none = await post({});
  assert.equal(none.status, 401);
  assert.equal(none.headers.get('www-authenticate'),
    'Bearer resource_metadata="http://127.0.0.1/.well-known/oauth-protected-resource/mcp", scope="duckdb:read"');
  const wrong = await post({ Authorization: 'Bearer not-a-token-of-ours' });
  assert.equal(wrong.status, 401);
  assert.match(wrong.headers.get('www-authenticate'), /error="invalid_token"/);
  const metadata = await fetch(new URL('/.well-known/oauth-protected-resource/mcp', server.url));
  assert.deepEqual(await metadata.json(), { resource, scopes_supported: ['duckdb:read', 'duckdb:write'],
    bearer_methods_supported: ['header'] });
  // The SDK without a token (and no OAuth provider) cannot connect.
  const client = new Client({ name: 'brintel-tests', version: '1.0.0' });
  await assert.rejects(client.connect(new StreamableHTTPClientTransport(new URL(server.url))));
});

test('a token without duckdb:write gets the read-only behaviour of a --read-write server', async () => {
  const db = join(work, 'scopes.duckdb');
  const rw = await serve(['--read-write', '--database', db]);
  const w = await connect(rw.url);
  const r = await connect(rw.url, {}, () => {}, reader);
  const sql = (client, q) => client.callTool({ name: 'duckdb_query', arguments: { sql: q } });
  try {
    let got = await sql(w.client, 'CREATE TABLE t AS SELECT 1 AS i');
    assert.equal(got.isError, false, text(got)[0]);
    got = await sql(r.client, 'CREATE TABLE u AS SELECT 1 AS i');
    assert.equal(got.isError, true);
    assert.match(text(got)[0], /read-only/);
    got = await sql(r.client, 'SELECT count(*) AS n FROM t');
    assert.equal(got.isError, false, text(got)[0]);
  } finally {
    await w.client.close();
    await r.client.close();
  }
});
