// Runs the official MCP conformance suite against brintel-mcp --listen on a
// free loopback port: node run.mjs, with BRINTEL_BIN_DIR (brintel-mcp and the
// bundled duckdb) and MCP_CONFORMANCE_DIR (the folder scripts/install-deps
// fills) in the environment. Exits with the suite's status: every scenario
// passes but those of expected-failures.yml, which must fail.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const binDir = process.env.BRINTEL_BIN_DIR;
const suiteDir = process.env.MCP_CONFORMANCE_DIR;
if (!binDir || !suiteDir) {
  console.error('BRINTEL_BIN_DIR and MCP_CONFORMANCE_DIR must be set');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'brintel-conformance-'));
const env = { ...process.env, PATH: `${binDir}:${process.env.PATH}`, TMPDIR: work };

const server = spawn(join(binDir, 'brintel-mcp'), ['--listen', '127.0.0.1:0'],
  { env, stdio: ['ignore', 'ignore', 'pipe'] });
const url = await new Promise((resolve, reject) => {
  let err = '';
  server.stderr.on('data', (d) => {
    err += d;
    const m = err.match(/serving MCP over HTTP at (http:\/\/\S+\/mcp)/);
    if (m) resolve(m[1]);
  });
  server.on('exit', () => reject(new Error(`brintel-mcp ended before serving:\n${err}`)));
});

const suite = spawn(process.execPath, [
  join(suiteDir, 'node_modules/@modelcontextprotocol/conformance/dist/index.js'), 'server',
  '--url', url, '--suite', 'all', '--expected-failures', join(here, 'expected-failures.yml'),
], { cwd: work, env, stdio: 'inherit' });
const status = await new Promise((resolve) => suite.on('exit', (code) => resolve(code ?? 1)));
server.kill('SIGTERM');
await new Promise((resolve) => server.on('exit', resolve));
rmSync(work, { recursive: true, force: true });
process.exit(status);
