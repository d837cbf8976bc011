// Shared pieces of the page tests: the page folder (the program's own asset dump when it is built),
// a small HTTP server that answers like the program's asset handler, the browser, and the two bridges.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '..', '..');
export const buildDir = process.env.ZORVANE_BUILD_DIR || path.join(repo, 'build');
export const shotsDir = path.join(buildDir, 'web-screenshots');
const fixtureViews = path.join(here, 'fixtures', 'views');
const chromiumPath = process.env.ZORVANE_CHROMIUM || '/usr/bin/chromium';

// Used only while the program's dump tool is not built: the same directives the program sends.
const OWN_POLICY =
  "default-src 'self'; frame-src 'none'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";

// ---- the page folder ----

let folder = null;

// The page as the program embeds it, with the policy header it sends; web/ itself as a fallback.
export function pageFolder() {
  if (folder) return folder;
  const dumper = path.join(buildDir, 'tests', 'dump_assets');
  if (fs.existsSync(dumper)) {
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvane-page-'));
    const run = spawnSync(dumper, [out], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`dump_assets failed: ${run.stderr || run.stdout}`);
    folder = readDump(out);
  } else {
    folder = { dir: path.join(repo, 'web'), policy: OWN_POLICY, from: 'web' };
  }
  return folder;
}

// The dump's layout (see tests/window/dump_assets.cpp): page/<key>, headers.json with each key's
// answer headers, policy.txt with the policy of HTML answers.
function readDump(out) {
  const policyFile = path.join(out, 'policy.txt');
  if (!fs.existsSync(policyFile)) throw new Error(`dump_assets wrote no policy.txt into ${out}`);
  const headersFile = path.join(out, 'headers.json');
  return {
    dir: path.join(out, 'page'),
    policy: fs.readFileSync(policyFile, 'utf8').trim(),
    headers: fs.existsSync(headersFile) ? JSON.parse(fs.readFileSync(headersFile, 'utf8')) : {},
    from: 'dump',
  };
}

// ---- the server ----

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};

function fileIn(dir, key) {
  const full = path.resolve(dir, key);
  if (!full.startsWith(path.resolve(dir) + path.sep)) return null;
  return fs.existsSync(full) && fs.statSync(full).isFile() ? full : null;
}

// Answers like the program: exact key, key.html, key/index.html, then the start page. Screens that
// the page folder lacks come from the fixtures, and with `standIns` the fixtures stand in for the
// page's own screens (tests of the frame alone); `server.overrides` replaces single answers.
export async function startServer({ standIns = false } = {}) {
  const { dir, policy, from, headers: dumped = {} } = pageFolder();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    let key = decodeURIComponent(url.pathname.replace(/\/$/, '')).replace(/^\//, '');
    if (key === '') key = 'index.html';
    const override = server.overrides.get(`/${key}`);
    if (override) {
      res.writeHead(override.status ?? 200, { 'Content-Type': override.type ?? 'text/javascript' });
      res.end(override.body ?? '');
      return;
    }
    let file = null;
    const fixture = (k) => (k.startsWith('views/') ? fileIn(fixtureViews, k.slice(6)) : null);
    for (const k of [key, `${key}.html`, `${key}/index.html`]) {
      file = standIns ? fixture(k) ?? fileIn(dir, k) : fileIn(dir, k) ?? fixture(k);
      if (file) break;
    }
    file ??= fileIn(dir, 'index.html');
    const ext = path.extname(file);
    const asKey = `/${path.relative(dir, file).split(path.sep).join('/')}`;
    // The program's own headers for its assets; fixtures and the web/ fallback get the usual ones.
    const headers = file.startsWith(dir + path.sep) && dumped[asKey]
      ? { ...dumped[asKey] }
      : { 'Content-Type': TYPES[ext] ?? 'application/octet-stream' };
    if (ext === '.html') headers['Content-Security-Policy'] = policy;
    headers['Cache-Control'] = 'no-store';
    res.writeHead(200, headers);
    res.end(fs.readFileSync(file));
  });
  server.overrides = new Map();
  server.from = from;
  server.policy = policy;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.origin = `http://127.0.0.1:${server.address().port}`;
  return server;
}

// ---- the browser ----

// One fresh profile per test file; nothing but the local server can be reached.
export async function startBrowser(server) {
  if (!fs.existsSync(chromiumPath)) throw new Error(`no Chromium at ${chromiumPath} (Debian package chromium)`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1180, height: 780 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    ],
  });
  await context.route(
    (url) => !url.href.startsWith(`${server.origin}/`),
    (route) => route.abort('blockedbyclient'),
  );
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// Taken once the page has settled as a player sees it: its transitions and finite animations at
// their end state, fonts loaded and background pictures decoded.
export async function screenshot(page, name) {
  fs.mkdirSync(shotsDir, { recursive: true });
  await page.evaluate(async () => {
    for (const a of document.getAnimations()) {
      if (Number.isFinite(a.effect?.getComputedTiming().endTime)) a.finish();
    }
    const pictures = new Set();
    for (const el of document.querySelectorAll('*')) {
      for (const m of getComputedStyle(el).backgroundImage.matchAll(/url\("?([^")]+)"?\)/g)) pictures.add(m[1]);
    }
    await Promise.all([...pictures].map((src) => {
      const img = new Image();
      img.src = src;
      return img.decode().catch(() => {});
    }));
    await document.fonts.ready;
  });
  return page.screenshot({ path: path.join(shotsDir, `${name}.png`) });
}

// ---- the scripted bridge ----

export const ENTRY = {
  id: 'ruel',
  name: 'Embra of the Wakent',
  summary: 'The Embra of the Wakent mod for Plutonium T6 Zombies (TranZit).',
  kind: 'release',
  owner: 'core',
  game: 't6zm',
  slot: 'vr_transit_morvil',
  modes: ['online'],
  lan_only: false,
  installed: '1.4.0',
  releases_page: 'https://zorvane.ai/ruel/releases',
  feed: 'https://zorvane.ai/ruel/download',
  extra: null,
};

export const APP_VERSION = {
  newer: false,
  have: '0.1.0',
  newest: null,
  how: 'page',
  why: null,
  page: 'https://zorvane.ai/ruel/releases',
  file: null,
  problem: null,
  last: null,
};

// What each command answers unless a test says otherwise: {value}, {error}, {hold: true} (answered
// later with __bridge.release), each optionally with {delay} in ms of the page's clock; or
// {byArg: name, cases: {text: answer, '*': answer}}, which picks by the text of one argument.
export function defaultAnswers() {
  return {
    library_list: { value: [ENTRY] },
    app_started: { value: { updated: null } },
    app_version: { value: APP_VERSION },
    window_note: { value: null },
    window_tour: { value: false },
    window_text: { value: null },
    open_link: { value: null },
    show_file: { value: null },
    status: { value: { installed: '1.4.0' } },
  };
}

// Runs in the page before any of its scripts. Stands in for the shell's bridge and keeps a record of
// every call under window.__bridge.
function scriptedBridge({ answers, fixture }) {
  const listeners = new Map();
  const bridge = {
    answers,
    calls: [],
    held: [],
    emit(name, payload) {
      for (const handler of [...(listeners.get(name) ?? [])]) handler({ event: name, payload });
    },
    // Answers the first held call of the command (whose arguments match `where`, when given).
    release(cmd, outcome, where = {}) {
      const i = bridge.held.findIndex((h) => h.cmd === cmd && Object.entries(where).every(([k, v]) => h.args?.[k] === v));
      if (i < 0) throw new Error(`no held call of ${cmd}`);
      const [h] = bridge.held.splice(i, 1);
      if ('error' in outcome) h.reject(outcome.error);
      else h.resolve(outcome.value);
    },
    called(cmd) {
      return bridge.calls.filter((c) => c.cmd === cmd);
    },
  };
  window.__bridge = bridge;
  window.__fixture = fixture ?? {};
  const invoke = (cmd, args) => {
    bridge.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
    let a = bridge.answers[cmd];
    while (a?.byArg) a = a.cases[String(args?.[a.byArg])] ?? a.cases['*'];
    if (a === undefined) return Promise.reject(`Command ${cmd} not found`);
    return new Promise((resolve, reject) => {
      if (a.hold) {
        bridge.held.push({ cmd, args, resolve, reject });
        return;
      }
      const settle = () => ('error' in a ? reject(a.error) : resolve(a.value));
      if (a.delay) setTimeout(settle, a.delay);
      else settle();
    });
  };
  const listen = (name, handler) => {
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return Promise.resolve(() => listeners.get(name).delete(handler));
  };
  window.zorvane = { core: { invoke }, event: { listen } };
}

// A new page with the scripted bridge, started and settled (the core's last start step has run).
export async function openPage(browser, server, options = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.errors = errors;
  if (options.viewport) await page.setViewportSize(options.viewport);
  if (options.reducedMotion) await page.emulateMedia({ reducedMotion: 'reduce' });
  // The clock belongs to the whole browser context: once a test has installed and paused it, later
  // pages let it run again. With clock 'paused' the page starts with its clock already stopped, so no
  // time passes on it however long the machine takes to start it.
  if (options.clock) {
    await page.clock.install();
    browser.clocked = true;
    if (options.clock === 'paused') await pauseClock(page, 1);
  } else if (browser.clocked) {
    await page.clock.resume();
  }
  const answers = { ...defaultAnswers(), ...(options.answers ?? {}) };
  await page.addInitScript(scriptedBridge, { answers, fixture: options.fixture ?? {} });
  await page.goto(`${server.origin}/`);
  if (options.settle !== false) await settled(page);
  return page;
}

// Stops the page's clock `ahead` ms past its present. The clock is the context's: each frame of
// each page (the context's own blank first page too) runs a copy, and Playwright's pauseAt stops
// them all at one time, failing ("Cannot fast-forward to the past") where a copy has passed it; aimed
// from a time read in an earlier call, a busy machine can carry a copy past any aim. So each frame
// reads its clock and stops it in one evaluation, through the clock Playwright put into it: the
// other frames first, the page's own last, none before the one before. Then the context gets that
// time for documents opened later, which no copy can have passed.
export async function pauseClock(page, ahead) {
  const own = page.mainFrame();
  const frames = page.context().pages().flatMap((p) => p.frames()).filter((f) => f !== own);
  let at = 0;
  for (const frame of [...frames, own]) {
    at = await frame.evaluate(async ([ms, least]) => {
      const aim = Math.max(Date.now() + ms, least);
      await globalThis.__pwClock.controller.pauseAt(aim);
      return aim;
    }, [ahead, at]);
  }
  await page.clock.pauseAt(at);
}

export async function settled(page) {
  await page.waitForFunction(() => window.__bridge.called('window_tour').length > 0);
  await page.evaluate(() => document.fonts.ready.then(() => true));
}

// The calls the page made to one command, as {cmd, args} records.
export function calls(page, cmd) {
  return page.evaluate((c) => window.__bridge.called(c), cmd);
}

// ---- the real bridge: the program's dispatcher in build/tests/command_host ----

export const hostPath = path.join(buildDir, 'tests', 'command_host');

// Starts the host with its own empty app and Plutonium folders, so nothing of this machine is touched.
// `files` are written into its home folder first, and `env` is added to its environment with
// "{home}" standing for that folder.
export function startHost({ files = {}, env = {} } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvane-host-'));
  for (const sub of ['app', 'plutonium', 'local']) fs.mkdirSync(path.join(home, sub));
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(home, name), content);
  const extra = Object.fromEntries(Object.entries(env).map(([k, v]) => [k, v.replaceAll('{home}', home)]));
  // Its standard error goes to a file, shown and checked when it stops.
  const errorsFile = `${home}-stderr.txt`;
  const errors = fs.openSync(errorsFile, 'w');
  const child = spawn(hostPath, [], {
    stdio: ['pipe', 'pipe', errors],
    env: {
      PATH: process.env.PATH,
      HOME: home,
      RUEL_APP_HOME: path.join(home, 'app'),
      RUEL_PLUTONIUM_ROOT: path.join(home, 'plutonium'),
      LOCALAPPDATA: path.join(home, 'local'),
      ...extra,
    },
  });
  const pending = new Map();
  const eventHandlers = [];
  let next = 1;
  readline.createInterface({ input: child.stdout }).on('line', (text) => {
    let line;
    try {
      line = JSON.parse(text);
    } catch {
      return;
    }
    if (line.event !== undefined) {
      for (const h of eventHandlers) h(line.event, line.payload);
    } else if (pending.has(line.id)) {
      pending.get(line.id)(line);
      pending.delete(line.id);
    }
  });
  fs.closeSync(errors);
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    // Resolves with the host's answer line: {ok: true, value} or {ok: false, error}.
    call(cmd, args) {
      const id = next++;
      return new Promise((resolve) => {
        pending.set(id, resolve);
        child.stdin.write(`${JSON.stringify({ id, cmd, args: args ?? {} })}\n`);
      });
    },
    onEvent(fn) {
      eventHandlers.push(fn);
    },
    // Ends its input and waits for it to end. In a sanitizer build a report in its output (an error,
    // or the leak check it runs as it ends) fails whatever stops it.
    async stop() {
      child.stdin.end();
      await exited;
      const text = fs.readFileSync(errorsFile, 'utf8');
      process.stderr.write(text);
      fs.rmSync(home, { recursive: true, force: true });
      fs.rmSync(errorsFile, { force: true });
      const report = text.split('\n').filter((line) => /(ERROR|SUMMARY): \w*Sanitizer|: runtime error: /.test(line));
      assert.deepEqual(report, [], "a sanitizer report in command_host's output");
    },
  };
}

// A new page whose bridge relays every call to the host and the host's events to the page.
export async function openRealPage(browser, server, host) {
  const page = await browser.context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  await page.exposeFunction('__hostInvoke', (cmd, args) => host.call(cmd, args));
  host.onEvent((event, payload) => {
    page.evaluate(([e, p]) => window.__hostEvent?.(e, p), [event, payload]).catch(() => {});
  });
  await page.addInitScript(() => {
    const listeners = new Map();
    const calls = [];
    window.__hostCalls = calls;
    window.__hostEvent = (event, payload) => {
      for (const h of [...(listeners.get(event) ?? [])]) h({ event, payload });
    };
    window.zorvane = {
      core: {
        invoke(cmd, args) {
          calls.push(cmd);
          return window.__hostInvoke(cmd, args ?? {}).then((r) => (r.ok ? r.value : Promise.reject(r.error)));
        },
      },
      event: {
        listen(name, handler) {
          if (!listeners.has(name)) listeners.set(name, new Set());
          listeners.get(name).add(handler);
          return Promise.resolve(() => listeners.get(name).delete(handler));
        },
      },
    };
    // Kept for the tests: the core takes the global name over.
    window.__realBridge = window.zorvane;
  });
  await page.goto(`${server.origin}/`);
  await page.waitForFunction(() => window.__hostCalls.includes('window_tour'));
  return page;
}

// One server and one browser for a test file: started before its tests, closed after them.
export function useBrowser(options = {}) {
  const env = { server: undefined, browser: undefined };
  before(async () => {
    env.server = await startServer(options);
    env.browser = await startBrowser(env.server);
  });
  after(async () => {
    await env.browser?.close();
    env.server?.close();
  });
  return env;
}
