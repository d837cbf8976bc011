// What's new: the cards and their notes, read three at a time and dropped when a newer load has
// started; the notice; the install button and its reasons.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CHANGELOG, notes, releases, row, status } from './fixtures/answers.mjs';
import { ENTRY, calls, openPage, screenshot, useBrowser } from './harness.mjs';

const env = useBrowser();

const text = (page, sel) => page.textContent(sel);
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const held = (page) => page.evaluate(() => window.__bridge.held.map((h) => h.args.version));
const releaseNotes = (page, version, outcome) =>
  page.evaluate(([v, o]) => window.__bridge.release('release_notes', o, { version: v }), [version, outcome]);
const card = (v) => `.wn-card[data-version="${v}"]`;

const ROWS = [
  row('1.5.0', { state: 'newest', newest: true, published: '2026-12-01T10:00:00Z' }),
  row('1.4.0', { state: 'installed', installed: true }),
  row('1.3.0', { pulled: true, published: 'not a date' }),
  row('1.2.0', { channel: 'beta' }),
];
const LIST = releases(ROWS, { update_available: true });

async function openWhatsNew(answers) {
  const page = await openPage(env.browser, env.server, { answers: { status: { value: status() }, ...answers } });
  await page.click('.tab[data-tab=releases]');
  return page;
}

describe("What's new", () => {
  test('notes arrive three at a time and in any order; each fills its own card', async () => {
    const page = await openWhatsNew({ releases: { value: LIST }, release_notes: { hold: true } });
    await page.waitForFunction(() => window.__bridge.held.length === 3);
    assert.deepEqual(await held(page), ['1.5.0', '1.4.0', '1.3.0']);
    assert.equal(await text(page, '.wn-strip'), 'Installed: 1.4.0Newest: 1.5.0Update ready');
    assert.match(await text(page, '.wn-head p'), /^Every version of Embra of the Wakent, newest first/);
    assert.deepEqual(await texts(page, `${card('1.5.0')} .wn-tag`), ['Newest']);
    assert.deepEqual(await texts(page, `${card('1.4.0')} .wn-tag`), ['Installed']);
    assert.deepEqual(await texts(page, `${card('1.3.0')} .wn-tag`), ['Taken back']);
    assert.deepEqual(await texts(page, `${card('1.2.0')} .wn-tag`), ['Earlier', 'beta']);
    assert.equal(await page.getAttribute(card('1.3.0'), 'class'), 'wn-card pulled');
    assert.equal(await page.locator(`${card('1.3.0')} .wn-date`).count(), 0);
    assert.equal(await page.locator('.wn-muted >> text=Reading its notes…').count(), 4);
    assert.equal(await text(page, `${card('1.5.0')} .wn-act button`), 'Update to 1.5.0');
    assert.equal(await page.isEnabled(`${card('1.5.0')} .wn-act button`), true);

    // The second answer first; the fourth version is asked as soon as a worker is free.
    await releaseNotes(page, '1.4.0', { value: notes('1.4.0', { ...CHANGELOG, summary: 'Full notes of 1.4.0.' }) });
    await page.waitForFunction(() => window.__bridge.held.length === 3);
    assert.deepEqual(await held(page), ['1.5.0', '1.3.0', '1.2.0']);
    assert.equal(await text(page, `${card('1.4.0')} .wn-sum`), 'Full notes of 1.4.0.');
    assert.deepEqual(await texts(page, `${card('1.4.0')} .wn-count`), ['4 fixed', '2 added', '1 changed', '1 known issue']);
    assert.deepEqual(await texts(page, `${card('1.4.0')} .wn-sec`), ['Fixed', 'Added', 'Changed', 'Known issues']);
    assert.equal(await text(page, `${card('1.5.0')} .wn-sum`), 'Embra of the Wakent 1.5.0: fixes.');

    const missing = (code, message) => ({
      value: { version: '', notes_state: 'missing', notes: null, counts: {}, summary: '', notes_error: { code, message } },
    });
    await releaseNotes(page, '1.2.0', missing('mismatch', "Its notes don't match Zorvane's list of releases, so they aren't shown."));
    await releaseNotes(page, '1.3.0', missing('offline', "Couldn't reach Zorvane."));
    await releaseNotes(page, '1.5.0', { error: { code: 'offline', message: 'x' } });
    await page.waitForFunction(() => !document.querySelector('#tab-releases').textContent.includes('Reading its notes'));
    assert.equal(await text(page, `${card('1.2.0')} .wn-muted`), "Its notes don't match Zorvane's list of releases, so they aren't shown.");
    assert.equal(await text(page, `${card('1.3.0')} .wn-muted`), "Its notes couldn't be downloaded just now.");
    assert.equal(await text(page, `${card('1.5.0')} .wn-muted`), "Its notes couldn't be downloaded just now.");
    assert.deepEqual(
      (await calls(page, 'release_notes')).map((c) => c.args),
      ROWS.map((r) => ({ modId: 'ruel', version: r.version })),
    );
    assert.deepEqual(await texts(page, '.wn-src code'), [
      'https://files.zorvane.ai/feed.json',
      'https://files.zorvane.ai/t6/ruel-<version>/release.json',
      'https://zorvane.ai/ruel/download',
    ]);
    await page.click(`${card('1.4.0')} .wn-notes summary`);
    await screenshot(page, 'whats-new');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test("switching the mod mid-load drops the old load's answers", async () => {
    const standin = { ...ENTRY, id: 'nerk-test', name: 'Nerk Test Stack', kind: 'stack', owner: 'standin', installed: null };
    const page = await openWhatsNew({
      releases: {
        byArg: 'modId',
        cases: {
          ruel: { value: LIST },
          'nerk-test': {
            value: { mod: { id: 'nerk-test', name: 'Nerk Test Stack' }, feed: false, installed: null, newest: null, releases: [], complete: true, no_feed: "It wasn't published by Zorvane, so it has no list of releases." },
          },
        },
      },
      release_notes: { hold: true },
    });
    await page.waitForFunction(() => window.__bridge.held.length === 3);
    const statusCalls = (await calls(page, 'status')).length;
    await page.evaluate((e) => window.zorvane.setMod(e), standin);
    await page.locator('.wn-list >> text=Nerk Test Stack has no list of releases.').waitFor();
    assert.equal(await text(page, '.wn-list .wn-muted'), "It wasn't published by Zorvane, so it has no list of releases.");
    assert.equal(await text(page, '.wn-head p'), '');
    assert.equal(await text(page, '.wn-strip'), '');
    assert.equal(await page.getAttribute('.wn-head', 'class'), 'wn-head');
    assert.equal((await calls(page, 'status')).length, statusCalls, 'a mod that is no release is not asked its status');

    // The old load's notes come in now and change nothing, nor ask for more.
    for (const v of ['1.3.0', '1.5.0', '1.4.0']) await releaseNotes(page, v, { value: notes(v) });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await page.locator('.wn-card').count(), 1);
    assert.equal((await calls(page, 'release_notes')).length, 3);
    await screenshot(page, 'whats-new-no-list');
    await page.close();
  });

  test("the install button's reasons, and an install from the newest card", async () => {
    const fresh = releases([row('1.5.0', { state: 'newest', newest: true })], { installed: null });
    const page = await openWhatsNew({ releases: { value: fresh }, release_notes: { value: notes('1.5.0') }, install: { hold: true } });
    const button = `${card('1.5.0')} .wn-act button`;
    const cases = [
      // the status answer, the reason shown
      [{ error: 'no status' }, "Your setup couldn't be read. Press Check again."],
      [{ value: status({ installed: null, developer_copy: true, game_running: true }) }, 'This is your developer copy, so the app leaves it alone: it never updates it.'],
      [{ value: status({ installed: null, game_running: true }) }, 'Close Black Ops II first.'],
      [{ value: status({ installed: null, plutonium: { installed: false } }) }, "Plutonium isn't on this PC yet: Home says how to get it."],
      [{ value: status({ installed: null }) }, null],
    ];
    for (const [answer, why] of cases) {
      await page.evaluate((a) => {
        window.__bridge.answers.status = a;
      }, answer);
      await page.click('.wn-actions .btn');
      await page.locator(button).waitFor();
      await page.waitForFunction(() => !document.querySelector('#tab-releases').textContent.includes('Reading your setup'));
      assert.equal(await text(page, button), 'Install');
      assert.equal(await page.isDisabled(button), why !== null, String(why));
      assert.deepEqual(await texts(page, `${card('1.5.0')} .wn-why`), why === null ? [] : [why]);
    }

    await page.click(button);
    assert.equal(await page.isDisabled('.wn-actions .btn'), true);
    assert.equal(await page.isDisabled(button), true);
    assert.equal(await text(page, '#tab-releases .progress-text'), 'Working…');
    await page.evaluate(() =>
      window.__bridge.release('install', {
        value: { message: 'Embra of the Wakent 1.5.0 is installed.', fetch: { downloaded_files: 3, downloaded_bytes: 12500000 } },
      }));
    await page.locator('#tab-releases .result.ok').waitFor();
    assert.equal(await text(page, '#tab-releases .result'), 'Embra of the Wakent 1.5.0 is installed. Downloaded 3 file(s), 13 MB.');
    assert.equal(await page.isHidden('#tab-releases .progress'), true);
    assert.deepEqual((await calls(page, 'install'))[0].args, { version: null, modId: 'ruel' });
    await page.close();
  });

  test('the notice says what is missing and what still works', async () => {
    const page = await openPage(env.browser, env.server);
    const said = await page.evaluate(async () => {
      const { noticeText } = await import('./views/releases.js');
      const off = { code: 'offline', message: "Couldn't reach Zorvane." };
      const bad = { code: 'server_error', message: 'Zorvane answered with an error (500).' };
      return [
        { problems: { feed: off, page: bad }, installed: '1.4.0' },
        { problems: { feed: bad, page: bad }, installed: null },
        { problems: { feed: bad, page: null }, installed: '1.4.0', newest: '1.5.0' },
        { problems: { feed: bad, page: null }, installed: '1.5.0', newest: '1.5.0' },
        { problems: { feed: null, page: off }, installed: null },
        { problems: { feed: null, page: null }, installed: null },
      ].map(noticeText);
    });
    assert.deepEqual(said, [
      "Couldn't reach Zorvane, so the releases can't be shown right now. Your installed version is below. Check your internet connection, then press Check again.",
      "Zorvane couldn't be read just now, so the releases can't be shown. Press Check again in a moment.",
      "Only the newest version and the installed one are shown: Zorvane's list of releases couldn't be read just now.",
      "Only the newest version is shown: Zorvane's list of releases couldn't be read just now.",
      "The releases page couldn't be reached, so the app can't install or update from here right now. The list below is Zorvane's list of releases. Press Check again in a moment.",
      '',
    ]);
    await page.close();
  });
});
