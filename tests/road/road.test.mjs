// The whole road in the real window: the real program with its own home (a fake Wine prefix holding
// Plutonium), the maker's site on loopback over TLS under its real host names, and the page driven as a
// player would through WebKit's inspector. Each step checks what the page shows and what lies on disk,
// and leaves a screenshot in the build folder. Runs inside run.sh's namespaces.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { PageDriver } from './lib/inspector.mjs';
import { screenshot } from './lib/screen.mjs';
import { MakerSite } from './lib/site.mjs';
import { filesUnder, noise, sanitizerLines, sha256, World, write } from './lib/world.mjs';

const work = process.env.ZORVANE_ROAD_WORK;
const build = process.env.ZORVANE_BUILD_DIR;
if (!work || !build) throw new Error('run this suite through tests/road/run.sh');
const INSPECTOR = 9336;
const TOKEN = 'plutonium-login-road-7f3a9c';
const NAME = 'Embra of the Wakent';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shoot = (name) => screenshot(path.join(work, 'fb'), path.join(build, `road-${name}.png`));

// The two versions the maker publishes: 1.1.0 changes two files, adds two and drops one. A large file
// the two share comes last in each zip, so the reads of the zip's end (its table of contents) never
// take in a file that an install has to fetch.
const zoneFile = { path: 'zone/vr_transit_morvil.ff', data: noise(160 * 1024, 2) };
const v1 = [
  { path: 'mod.ff', data: noise(96 * 1024, 1) },
  { path: 'mod.json', data: JSON.stringify({ name: NAME, version: '1.0.0' }) },
  { path: 'scripts/zm/vesk_main.gsc', data: '// the mod\'s main script\ninit() { level.vesk = 1; }\n'.repeat(40) },
  { path: 'scripts/zm/vesk_perks.gsc', data: '// perks\nperks() { return 3; }\n'.repeat(30) },
  { path: 'scripts/zm/vesk_hud.gsc', data: '// hud\nhud() {}\n'.repeat(25) },
  { path: 'sound/ambient.wav', data: noise(48 * 1024, 3) },
  { path: 'readme.txt', data: 'Embra of the Wakent\n' },
  zoneFile,
];
const v2 = [
  { path: 'mod.ff', data: noise(96 * 1024, 11) },
  { path: 'mod.json', data: JSON.stringify({ name: NAME, version: '1.1.0' }) },
  ...v1.filter((f) => ['scripts/zm/vesk_main.gsc', 'scripts/zm/vesk_hud.gsc', 'readme.txt'].includes(f.path)),
  { path: 'scripts/zm/vesk_perks.gsc', data: '// perks, mended\nperks() { return 4; }\n'.repeat(30) },
  { path: 'scripts/zm/vesk_bank.gsc', data: '// the bank\nbank() {}\n'.repeat(20) },
  zoneFile,
];
const changedIn2 = ['mod.ff', 'mod.json', 'scripts/zm/vesk_perks.gsc', 'scripts/zm/vesk_bank.gsc'];

// The player's own files in the mod folder before the first install: one where the release puts a file
// of its own (so in the way), one elsewhere.
const playersInTheWay = { path: 'scripts/zm/vesk_hud.gsc', data: '// my own hud tweaks\n' };
const playersOther = { path: 'my notes.txt', data: 'round 31 with the bank glitch\n' };

const world = new World(work);
const site = new MakerSite({
  cert: fs.readFileSync(path.join(work, 'tls', 'cert.pem')),
  key: fs.readFileSync(path.join(work, 'tls', 'key.pem')),
});
let page;

// Files in the mod folder that differ from the release (missing or other content); [] when all are right.
function wrongFiles(files) {
  return files.filter((f) => {
    const p = path.join(world.modFolder, f.path);
    return !fs.existsSync(p) || sha256(fs.readFileSync(p)) !== sha256(Buffer.from(f.data));
  }).map((f) => f.path);
}

// The "Your files" batches of the mod: [{folder, from, items: [{path, reason...}], files}].
function yourFiles() {
  const root = path.join(world.app, 'Your files', NAME);
  if (!fs.existsSync(root)) return [];
  return fs.readdirSync(root).sort().map((batch) => {
    const folder = path.join(root, batch);
    const listFile = path.join(folder, 'kept.json');
    const list = fs.existsSync(listFile) ? JSON.parse(fs.readFileSync(listFile, 'utf8')) : null;
    return { folder, list, files: filesUnder(folder).filter((f) => f !== 'kept.json') };
  });
}

// Waits until no action runs on Home and a result is shown; answers {kind, text}.
async function homeResult(what, timeout = 90000) {
  return page.waitFor(`(() => {
    if (document.querySelector('#tab-library .mod-working')) return null;
    const box = document.querySelector('#lib-result');
    if (!box || box.hidden) return null;
    return { kind: box.className, text: box.innerText };
  })()`, what, { timeout });
}

async function showScreen(id) {
  await page.click(`button.tab[data-tab="${id}"]`);
  await page.waitFor(`(() => { const s = document.querySelector('#tab-${id}'); return s && !s.hidden && s.offsetParent !== null; })()`,
    `the ${id} screen`);
}

// Home, once its status has come back with the action wanted among its buttons.
async function homeWith(action) {
  await showScreen('library');
  return page.waitFor(`(() => {
    const b = document.querySelector('#tab-library button[data-action="${action}"]');
    return b && !b.disabled ? b.innerText : null;
  })()`, `Home offering "${action}"`, { timeout: 60000 });
}

before(async () => {
  world.build({ token: TOKEN });
  write(path.join(world.modFolder, playersInTheWay.path), playersInTheWay.data);
  write(path.join(world.modFolder, playersOther.path), playersOther.data);
  site.publish('1.0.0', v1, { summary: 'the first public build', added: ['The bank', 'Three new perks'], fixed: ['A crash at round 20'] });
  await site.start(443);
  world.startProgram(path.join(build, 'zorvane'), INSPECTOR);
  page = await PageDriver.connect(INSPECTOR, { timeout: 90000 });
});

after(async () => {
  try { if (page) await shoot('last'); } catch { /* no screen */ }
  page?.close();
  const ended = await world.stopProgram();
  await site.stop();
  const out = path.join(work, 'zorvane-output.log');
  if (fs.existsSync(out)) fs.copyFileSync(out, path.join(build, 'road-zorvane-output.log'));
  const log = path.join(world.app, 'log.txt');
  if (fs.existsSync(log)) fs.copyFileSync(log, path.join(build, 'road-app-log.txt'));
  // A sanitizer build reports in the program's output (an error as it happens, leaks as the program
  // ends), and either fails the road; so does an end other than the stop's.
  const report = fs.existsSync(out) ? sanitizerLines(fs.readFileSync(out, 'utf8')) : [];
  assert.deepEqual(report, [], 'a sanitizer report in the program\'s output (build/road-zorvane-output.log)');
  if (ended) {
    assert.ok(ended.signal === 'SIGTERM' || ended.code === 0,
      `the program ended with ${JSON.stringify(ended)} on its stop (build/road-zorvane-output.log)`);
  }
});

test('1. first start: the news card, the release list and the checklist of what is missing', async () => {
  await page.waitFor(`document.querySelector('#lib-main button[data-action="install"]')?.innerText`, 'the Install button',
    { timeout: 60000 });
  const news = await page.waitFor(`(() => { const c = document.querySelector('#lib-changes');
    return c && !c.hidden ? c.innerText : null; })()`, 'the news card');
  assert.match(news, /New in\s*1\.0\.0/i);
  assert.match(news, /The bank/);
  assert.match(news, /A crash at round 20/);

  const rows = await page.eval(`[...document.querySelectorAll('#lib-setup-list li')].map((li) => ({ cls: li.className, text: li.innerText }))`);
  assert.equal(rows.length, 4, JSON.stringify(rows));
  assert.match(rows[0].cls, /yes/);
  assert.match(rows[0].text, /On this PC/);
  assert.match(rows[1].cls, /now/, 'the mod is the step to take');
  assert.match(rows[1].text, /Install it here/);
  assert.match(rows[2].cls, /yes/);
  assert.match(rows[3].cls, /yes/);
  await shoot('1-first-start');

  await showScreen('releases');
  const list = await page.waitFor(`(() => { const v = [...document.querySelectorAll('#tab-releases .wn-ver')].map((e) => e.innerText);
    return v.length ? v : null; })()`, 'the release list');
  assert.deepEqual(list, ['1.0.0']);
  // The notes are read: their counts show, and the folded full notes hold the items.
  await page.waitFor(`document.querySelector('#tab-releases .wn-counts')?.innerText.includes('2 added')`, 'the notes of 1.0.0');
  assert.match(await page.eval(`document.querySelector('#tab-releases .wn-list').textContent`), /The bank/);
  await shoot('1-release-list');

  // Nothing on disk changed: the player's files are where they were and nothing else is in the mod folder.
  assert.deepEqual(filesUnder(world.modFolder), [playersOther.path, playersInTheWay.path].sort());
  assert.equal(fs.readFileSync(path.join(world.modFolder, playersInTheWay.path), 'utf8'), playersInTheWay.data);
});

// Answers the question box with its yes button when it comes up within a moment; the question's title.
async function answerQuestion(shot) {
  const title = await page.waitFor(`(() => { const m = document.querySelector('#modal');
    return m && !m.hidden ? document.querySelector('#modal-title').innerText || 'question' : null; })()`, 'a question',
  { timeout: 3000 }).catch(() => null);
  if (!title) return null;
  if (shot) await shoot(shot);
  await page.click('#modal-yes');
  return title;
}

const waitUntil = async (check, what, timeout = 60000) => {
  const until = Date.now() + timeout;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`waited ${timeout} ms for ${what}`);
    await sleep(100);
  }
};

test('2. install the newest version: progress shown, every file checked, the player\'s files kept in Your files', async () => {
  await showScreen('library');
  site.clearLog();
  // The zip's table of contents comes; the files wait at the file host while the page shows the download.
  site.hold(1);
  await page.click('#lib-main button[data-action="install"]');
  await answerQuestion('2-install-question');
  await waitUntil(() => site.waiting.length > 0, 'the first request for a file of the zip');
  const busy = await page.waitFor(`(() => { const w = document.querySelector('#tab-library .mod-working');
    const text = w ? w.parentElement.innerText : '';
    return /download/i.test(text) ? text : null; })()`, 'the download\'s progress');
  assert.match(busy, new RegExp(`0 of ${v1.length}|0 %|0%|Downloading`, 'i'));
  await shoot('2-install-progress');
  site.release();

  const result = await homeResult('the install\'s result');
  assert.match(result.kind, /\bok\b/, result.text);
  assert.match(result.text, /Installed Embra of the Wakent 1\.0\.0\./);
  assert.match(result.text, new RegExp(`Downloaded ${v1.length} files, .*each checked against the release\\.`));
  assert.match(result.text, /moved out of Embra's folder into Your files/);
  await shoot('2-installed');

  // Every file of the release is in place with its content, and nothing else is in the mod folder.
  assert.deepEqual(wrongFiles(v1), []);
  assert.deepEqual(filesUnder(world.modFolder), v1.map((f) => f.path).sort());
  assert.ok(fs.existsSync(path.join(world.app, 'installed', 'ruel.json')));
  assert.ok(!fs.existsSync(path.join(world.app, 'downloads', '1.0.0')), 'the staging folder is gone');
  // The player's two files went into one batch of Your files, each listed in its journal.
  const batches = yourFiles();
  assert.equal(batches.length, 1);
  assert.deepEqual(batches[0].files, [playersOther.path, playersInTheWay.path].sort());
  assert.deepEqual(batches[0].list.kept.map((k) => k.from).sort(), [playersOther.path, playersInTheWay.path].sort());
  assert.equal(fs.readFileSync(path.join(batches[0].folder, playersInTheWay.path), 'utf8'), playersInTheWay.data);
  assert.equal(fs.readFileSync(path.join(batches[0].folder, playersOther.path), 'utf8'), playersOther.data);
});

test('3. Play: the launch line set for the start, the game seen, the line put back', async () => {
  await homeWith('play');
  await page.click('#lib-main button[data-action="play"]');
  const [start] = await waitUntil(() => { const s = world.launcherStarts(); return s.length ? s : null; }, 'the launcher\'s start');
  assert.equal(start.cwd, world.plutonium);
  assert.deepEqual(start.args, [path.join(world.plutonium, 'bin', 'plutonium-launcher-win32.exe'), 'plutonium://play/t6zm']);
  const atStart = JSON.parse(start.config);
  assert.match(atStart.launchArgs.t6zm, /\+set fs_game mods\/vr_transit_morvil/);
  assert.equal(atStart.launchArgs.t6mp, '+set logfile 1', 'the player\'s other launch line stays');
  assert.equal(atStart.token, TOKEN);
  assert.ok(fs.existsSync(path.join(world.app, 'launch-args.json')), 'the note of the old line is kept while Play waits');
  await page.waitFor(`document.querySelector('#tab-library .mod-working')?.parentElement.innerText.includes('Black Ops II is starting')`,
    'the game seen');
  await shoot('3-play-game-seen');

  const result = await homeResult('Play\'s result', 90000);
  assert.match(result.kind, /\bok\b/, result.text);
  assert.match(result.text, /Black Ops II Zombies is starting with Embra of the Wakent loaded\./);
  await shoot('3-played');
  // The line is put back: the settings are the player's again, and the note is gone.
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(world.plutonium, 'config.json'), 'utf8')), JSON.parse(world.config));
  assert.ok(!fs.existsSync(path.join(world.app, 'launch-args.json')));

  // The game ends.
  process.kill(start.gamePid, 'SIGKILL');
  await waitUntil(() => !World.processNames().some((n) => n.toLowerCase().startsWith('t6zm')), 'the game to end');
});

test('4. the doctor finds a damaged file and repairs it', async () => {
  const damaged = 'scripts/zm/vesk_perks.gsc';
  write(path.join(world.modFolder, damaged), '// broken\n');
  site.clearLog();
  await showScreen('doctor');
  await page.click('#btn-check');
  const findings = await page.waitFor(`(() => { const p = [...document.querySelectorAll('#findings li.problem')].map((li) => li.innerText);
    return p.length ? p : null; })()`, 'a problem among the findings');
  assert.ok(findings.some((f) => f.includes('vesk_perks.gsc')), JSON.stringify(findings));
  const fixLabel = await page.text('#btn-check');
  assert.match(fixLabel, /^Fix 1 problem$/i);
  await shoot('4-doctor-found');

  await page.click('#btn-check');
  await answerQuestion('4-doctor-question');
  const summary = await page.waitFor(`(() => { const s = document.querySelector('#doctor-summary');
    return s && !document.querySelector('#su-main .su-working') && s.innerText.includes('What it fixed') ? s.innerText : null; })()`,
  'the fix\'s summary', { timeout: 90000 });
  assert.match(summary, /vesk_perks\.gsc|Embra/);
  await shoot('4-doctor-fixed');
  assert.deepEqual(wrongFiles(v1), []);
  assert.deepEqual(site.filesRead('1.0.0'), [damaged], 'the repair fetched only the damaged file');
});

test('5. a newer version on the site: the update fetches only the changed files', async () => {
  site.publish('1.1.0', v2, { summary: 'the bank and mended perks', added: ['The bank'], fixed: ['Perks cost too much'] });
  site.clearLog();
  // Home looks again when it is shown at least 3 s after its last look.
  let label = null;
  for (let tries = 0; !label && tries < 20; tries++) {
    await showScreen('releases');
    await sleep(1000);
    await showScreen('library');
    label = await page.eval(`document.querySelector('#tab-library button[data-action="update"]')?.innerText ?? null`);
  }
  assert.ok(label, 'Home offers the update');
  await page.waitFor(`document.querySelector('#lib-badge')?.innerText.match(/update/i)`, 'the update badge');
  await shoot('5-update-ready');

  site.clearLog();
  await page.click('#tab-library button[data-action="update"]');
  await answerQuestion('5-update-question');
  const result = await homeResult('the update\'s result');
  assert.match(result.kind, /\bok\b/, result.text);
  assert.match(result.text, /Updated Embra of the Wakent from 1\.0\.0 to 1\.1\.0\./);
  assert.match(result.text, new RegExp(`Downloaded ${changedIn2.length} files`));
  await shoot('5-updated');

  assert.deepEqual(site.filesRead('1.1.0'), [...changedIn2].sort(), 'only the changed files were read out of the zip');
  // 1.0.0's record is read for the files that were the app's own; its zip isn't touched.
  assert.equal(site.count((r) => r.path.endsWith('ruel-1.0.0.zip')), 0, 'nothing of 1.0.0\'s zip was asked for');
  assert.deepEqual(wrongFiles(v2), []);
  assert.deepEqual(filesUnder(world.modFolder), v2.map((f) => f.path).sort());
});

test('6. remove: the player\'s files stay in Your files', async () => {
  const latecomer = { path: 'my binds.cfg', data: 'bind F5 "vesk_bank"\n' };
  write(path.join(world.modFolder, latecomer.path), latecomer.data);
  await homeWith('remove');
  await page.click('#tab-library .mod-more-btn');
  await page.click('#tab-library button[data-action="remove"]');
  await answerQuestion('6-remove-question');
  const result = await homeResult('the removal\'s result');
  assert.match(result.kind, /\bok\b/, result.text);
  assert.match(result.text, /Removed Embra of the Wakent\./);
  await shoot('6-removed');

  assert.ok(!fs.existsSync(world.modFolder), 'the mod folder is gone');
  // Every file of the player's is in Your files, as the journals say, with its content.
  const kept = new Map();
  for (const batch of yourFiles()) {
    for (const item of batch.list.kept) kept.set(item.from, fs.readFileSync(item.to, 'utf8'));
  }
  for (const f of [playersInTheWay, playersOther, latecomer]) assert.equal(kept.get(f.path), f.data, f.path);
});

test('7. the support zip opens in unzip and Python\'s zipfile and holds no secret line', async () => {
  await showScreen('doctor');
  await page.click('#btn-logs-2');
  const text = await page.waitFor(`(() => { const b = document.querySelector('#logbox');
    return b && !b.hidden ? document.querySelector('#logbox-text').innerText : null; })()`, 'the log box', { timeout: 60000 });
  await shoot('7-support-zip');
  const zips = fs.readdirSync(world.app).filter((n) => /^Ruel-log-.*\.zip$/.test(n));
  assert.equal(zips.length, 1, `${text} / ${fs.readdirSync(world.app)}`);
  assert.ok(text.includes(zips[0]), text);
  const zip = path.join(world.app, zips[0]);

  const unzip = spawnSync('unzip', ['-t', zip], { encoding: 'utf8' });
  assert.equal(unzip.status, 0, unzip.stdout + unzip.stderr);
  const py = spawnSync('python3', ['-c', `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(json.dumps({i.filename: z.read(i).decode('utf-8') for i in z.infolist()}))
`, zip], { encoding: 'utf8' });
  assert.equal(py.status, 0, py.stderr);
  const entries = JSON.parse(py.stdout);
  for (const name of ['game-console-main.log', 'plutonium-launcher.log', 'app.log', 'setup.txt', 'README.txt']) {
    assert.ok(name in entries, `${name} in ${Object.keys(entries)}`);
  }
  for (const [name, body] of Object.entries(entries)) {
    assert.ok(!body.includes(TOKEN), `${name} holds the Plutonium login`);
    assert.ok(!body.includes('hunter2-road'), `${name} holds the server password`);
  }
  assert.match(entries['game-console-main.log'], /rcon_password \[hidden by the app\]/);
  assert.match(entries['plutonium-launcher.log'], /auth token \[hidden by the app\]/);
  await page.click('#logbox-done');
});
