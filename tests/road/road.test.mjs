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
import { MakerSite, SLOT } from './lib/site.mjs';
import { filesUnder, noise, sha256, World, write } from './lib/world.mjs';

const work = process.env.ZORVANE_ROAD_WORK;
const build = process.env.ZORVANE_BUILD_DIR;
if (!work || !build) throw new Error('run this suite through tests/road/run.sh');
const INSPECTOR = 9336;
const TOKEN = 'plutonium-login-road-7f3a9c';
const NAME = 'Embra of the Wakent';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shoot = (name) => screenshot(path.join(work, 'fb'), path.join(build, `road-${name}.png`));

// The two versions the maker publishes: 1.1.0 changes two files, adds one and drops one.
const v1 = [
  { path: 'mod.ff', data: noise(96 * 1024, 1) },
  { path: 'mod.json', data: JSON.stringify({ name: NAME, version: '1.0.0' }) },
  { path: 'zone/vr_transit_morvil.ff', data: noise(64 * 1024, 2) },
  { path: 'scripts/zm/vesk_main.gsc', data: '// the mod\'s main script\ninit() { level.vesk = 1; }\n'.repeat(40) },
  { path: 'scripts/zm/vesk_perks.gsc', data: '// perks\nperks() { return 3; }\n'.repeat(30) },
  { path: 'scripts/zm/vesk_hud.gsc', data: '// hud\nhud() {}\n'.repeat(25) },
  { path: 'sound/ambient.wav', data: noise(48 * 1024, 3) },
  { path: 'readme.txt', data: 'Embra of the Wakent\n' },
];
const v2 = [
  { path: 'mod.ff', data: noise(96 * 1024, 11) },
  { path: 'mod.json', data: JSON.stringify({ name: NAME, version: '1.1.0' }) },
  ...v1.filter((f) => ['zone/vr_transit_morvil.ff', 'scripts/zm/vesk_main.gsc', 'scripts/zm/vesk_hud.gsc', 'readme.txt'].includes(f.path)),
  { path: 'scripts/zm/vesk_perks.gsc', data: '// perks, mended\nperks() { return 4; }\n'.repeat(30) },
  { path: 'scripts/zm/vesk_bank.gsc', data: '// the bank\nbank() {}\n'.repeat(20) },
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

// What the page's main parts show, for messages when a wait fails.
const homeText = () => page.text('#tab-library');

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
  await world.stopProgram();
  await site.stop();
  const out = path.join(work, 'zorvane-output.log');
  if (fs.existsSync(out)) fs.copyFileSync(out, path.join(build, 'road-zorvane-output.log'));
  const log = path.join(world.app, 'log.txt');
  if (fs.existsSync(log)) fs.copyFileSync(log, path.join(build, 'road-app-log.txt'));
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
