// What the SDK-driven tests of brintel-mcp share: the pinned SDK's modules
// (MCP_SDK_DIR, the folder scripts/install-deps fills) and small helpers
// for waiting on the processes a call starts.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export const binDir = process.env.BRINTEL_BIN_DIR;
const sdkDir = process.env.MCP_SDK_DIR;
assert.ok(binDir && sdkDir, 'BRINTEL_BIN_DIR and MCP_SDK_DIR must be set');

// One module of the SDK, by its path under dist/esm.
export const sdk = (path) =>
  import(pathToFileURL(join(sdkDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm', path)).href);

// The texts of a tool result's text items.
export const text = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text);

// The processes below `pid`, by their parent links.
export function descendants(pid) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* ended meanwhile */ }
  }
  const out = new Set();
  let grew = true;
  while (grew) {
    grew = false;
    for (const [child, ppid] of parent) {
      if (!out.has(child) && (ppid === pid || out.has(ppid))) { out.add(child); grew = true; }
    }
  }
  return out;
}

export const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export async function waitFor(what, check, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) { if (check()) return; await sleep(20); }
  assert.fail(`${what} within ${ms} ms`);
}

// A statement that runs far longer than any test.
export const endless = 'SELECT sum(hash(range)) FROM range(10000000000000)';
