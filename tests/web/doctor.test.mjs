// Your setup: the findings, the fix with its question, a check while another job runs, and the
// sentences of the moves and of putting back.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { ACTIONS, finding, report, status } from './fixtures/answers.mjs';
import { calls, openPage, screenshot, useBrowser } from './harness.mjs';

const env = useBrowser();

const text = (page, sel) => page.textContent(sel);
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const count = async (page, cmd) => (await calls(page, cmd)).length;
const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

async function openSetup(answers) {
  const page = await openPage(env.browser, env.server, { answers });
  await page.click('.tab[data-tab=doctor]');
  return page;
}

const PROBLEMS = report(
  [
    finding('files', 'problem', "2 of the mod's files are missing", 'mod.ff and zm_transit.gsc', 'repair'),
    finding('plutonium', 'ok', 'Plutonium is on this PC', 'C:\\Users\\Player\\AppData\\Local\\Plutonium'),
    finding('launch', 'problem', "Plutonium's launch line is still set", '', 'fix'),
    finding('signin', 'problem', "You aren't signed in to Plutonium", 'Open Plutonium and sign in.', 'open_plutonium'),
    finding('scripts', 'note', 'Another mod has scripts in storage\\t6\\scripts', '', 'none'),
    finding('bo2', 'ok', 'Black Ops II is where Plutonium looks', ''),
  ],
  {
    exact: { files: 'missing: mods/vr_transit_morvil/mod.ff\nmissing: mods/vr_transit_morvil/zm_transit.gsc' },
    summary: '3 problems: the app can fix 2 of them.',
    fix_confirm: { title: 'Fix 2 problems?', text: "The app downloads the missing files and puts Plutonium's launch line back.", yes: 'Fix them' },
  },
);

describe('Your setup', () => {
  test('findings worst first; the fix asks first, and its fixes keep the report', async () => {
    const page = await openSetup({ run_doctor: { value: PROBLEMS } });
    assert.equal(await text(page, '#btn-check'), 'Check my setup');
    assert.equal(await page.isHidden('#btn-put-back'), true);
    assert.equal(await page.isVisible('#su-what'), true);
    await page.click('#btn-check');
    await page.locator('#findings .finding').first().waitFor();
    assert.equal(await text(page, '#doctor-summary'), '3 problems: the app can fix 2 of them.');
    assert.equal(await page.isHidden('#su-what'), true);
    assert.deepEqual(await page.$$eval('#findings > li', (els) => els.map((li) => [li.className, li.querySelector('.t').textContent, li.querySelector('button')?.textContent ?? null])), [
      ['finding problem', "2 of the mod's files are missing", null],
      ['finding problem', "Plutonium's launch line is still set", null],
      ['finding problem', "You aren't signed in to Plutonium", 'Open Plutonium'],
      ['finding note', 'Another mod has scripts in storage\\t6\\scripts', null],
      ['finding ok', 'Everything else is right', null],
    ]);
    assert.equal(await text(page, '#findings details.exact code'), PROBLEMS.exact.files);
    assert.equal(await text(page, '.finding.ok summary'), 'What was checked (2)');
    assert.deepEqual(await texts(page, '.finding.ok li'), ['Plutonium is on this PC: C:\\Users\\Player\\AppData\\Local\\Plutonium', 'Black Ops II is where Plutonium looks']);
    assert.equal(await text(page, '#btn-check'), 'Fix 2 problems');
    assert.equal(await text(page, '#su-main .link'), 'Check again');
    await screenshot(page, 'your-setup-findings');

    await page.evaluate(() => {
      window.__bridge.answers.run_doctor = {
        value: {
          ...window.__bridge.answers.run_doctor.value,
          findings: [{ id: 'files', state: 'fixed', title: "The mod's files are right again", detail: '', action: 'none' }],
          fixed: ['Downloaded 2 missing files.', "Put Plutonium's launch line back."],
          summary: 'Fixed 2 problems.',
        },
      };
    });
    for (const yes of [false, true]) {
      await page.click('#btn-check');
      await page.locator('#modal').waitFor();
      assert.equal(await text(page, '#modal-title'), 'Fix 2 problems?');
      assert.equal(await text(page, '#modal-yes'), 'Fix them');
      await page.click(yes ? '#modal-yes' : '#modal-no');
    }
    await page.locator('.finding.fixed').waitFor();
    assert.deepEqual((await calls(page, 'run_doctor')).map((c) => c.args), [
      { fix: false, modId: 'ruel' },
      { fix: true, modId: 'ruel' },
    ]);
    assert.equal(await text(page, '#doctor-summary'), "Fixed 2 problems. What it fixed: Downloaded 2 missing files. Put Plutonium's launch line back.");
    assert.equal(await text(page, '.finding.fixed .t'), "The mod's files are right again" + 'fixed');
    assert.equal(await text(page, '#btn-check'), 'Check again');

    // Its own change notice keeps the report; a folder change forgets it.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    assert.equal(await page.locator('.finding.fixed').count(), 1);
    await page.evaluate(() => window.zorvane.changed('plutonium-folder', { path: null }));
    await page.locator('#su-what').waitFor();
    assert.equal(await page.locator('#findings li').count(), 0);
    assert.equal(await text(page, '#doctor-summary'), 'Your setup changed since the last check. Check it again to see where it stands.');
    assert.equal(await text(page, '#btn-check'), 'Check my setup');
    await page.close();
  });

  test("a check while Home's install runs says why it couldn't, and the line goes when the job ends", async () => {
    const page = await openSetup({
      status: { value: status({ installed: null, state_line: 'Not installed.', actions: [ACTIONS.install] }) },
      run_doctor: { value: report([finding('plutonium', 'problem', "You aren't signed in", '', 'open_plutonium')]) },
      install: { hold: true },
    });
    await page.click('#btn-check');
    await page.locator('.finding.problem').waitFor();
    const at = await page.evaluate(() => Date.now());

    await page.evaluate(() => {
      window.__bridge.answers.run_doctor = {
        value: {
          ...window.__bridge.answers.run_doctor.value,
          checked: false,
          findings: [],
          summary: "Couldn't check right now: another part of the app is installing the mod.",
          busy: { code: 'busy', message: 'Installing.', fix: 'Wait until it has finished.', refused: true, details: null },
        },
      };
    });
    await page.click('.tab[data-tab=library]');
    await page.click('#lib-main .btn-big');
    await page.locator('#lib-main .mod-working').waitFor();
    // Home's link to Your setup works during the job and asks for a check at once.
    await page.click('#lib-doctor');
    await page.locator('.finding.old').waitFor();
    const time = await page.evaluate((t) => new Date(t).toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' }), at);
    assert.equal(await text(page, '.finding.old .t'), `From your last check at ${time}: this check couldn't run.`);
    assert.equal(await text(page, '#doctor-summary'), "Couldn't check right now: another part of the app is installing the mod. Wait until it has finished.");
    assert.equal(await page.locator('.finding.ok').count(), 0);
    // Every action button waits for the job, the finding's too.
    for (const b of ['#btn-check', '#btn-logs-2', '.finding.problem button']) assert.equal(await page.isDisabled(b), true, b);
    await screenshot(page, 'your-setup-during-a-job');

    // A failed install sends no change notice, which would forget the report 150 ms later.
    await page.evaluate(() => window.__bridge.release('install', { error: { code: 'offline', message: "Couldn't reach Zorvane." } }));
    await page.waitForFunction(() => document.getElementById('doctor-summary').hidden);
    assert.equal(await page.isEnabled('#btn-check'), true);
    assert.equal(await page.isEnabled('.finding.problem button'), true);
    await page.close();
  });

  test('Get my game log by keyboard: the focus goes into the log box, and back to the button when it closes', async () => {
    const saved = {
      path: '/home/player/Downloads/Ruel-log-2026-12-14.zip',
      included: ['the app log', 'the game console log'],
      no_game_log: false,
      tail: 'line 1',
      message: 'Saved Ruel-log-2026-12-14.zip in Downloads.',
    };
    const page = await openSetup({ save_logs: { hold: true } });
    // The button is off while the log is saved, and so loses the focus.
    for (const close of ['Escape', 'Enter']) {
      await page.focus('#btn-logs-2');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.__bridge.held.length === 1);
      assert.equal(await page.isDisabled('#btn-logs-2'), true);
      await page.evaluate((v) => window.__bridge.release('save_logs', { value: v }), saved);
      await page.locator('#logbox').waitFor();
      assert.equal(await focused(page), 'logbox-done', close);
      // Escape closes it, as does Enter on Done.
      await page.keyboard.press(close);
      assert.equal(await page.isHidden('#logbox'), true, close);
      assert.equal(await focused(page), 'btn-logs-2', close);
    }
    // Closed, the box leaves Escape to the page again.
    await page.keyboard.press('Escape');
    assert.equal(await focused(page), 'btn-logs-2');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('moving files out and aside, and putting back, lead the next check with what they did', async () => {
    const aside = { file: 'storage\\t6\\scripts\\zm\\_clientids.gsc', kept: 'C:\\app\\set-aside\\20261201-1000\\_clientids.gsc', taken: true, why: '' };
    const page = await openSetup({
      status: { value: { set_aside: 3 } },
      run_doctor: {
        value: report(
          [
            finding('scripts', 'problem', 'Scripts of other mods load into every game', '', 'scripts_aside'),
            finding('plugins', 'problem', 'A client plugin is in reach', '', 'plugins_aside'),
            finding('nerk', 'problem', 'Offline-only files are in your Plutonium folder', '', 'nerk_out'),
          ],
          { summary: 'Checked.', set_aside: 3 },
        ),
      },
      scripts_aside: { value: 3 },
      scripts_back: { value: 2 },
      guard_call: {
        byArg: 'verb',
        cases: {
          'plugins-aside': { value: { moved: 1 } },
          'plugins-back': { value: { put_back: 0 } },
          'nerk-out': { error: { code: 'nerk_move', message: "Couldn't move zm_nerk.ff.", fix: 'Close Plutonium and try again.', refused: false } },
        },
      },
    });
    await page.locator('#btn-put-back:not([hidden])').waitFor();
    assert.equal(await text(page, '#btn-put-back'), 'Put back 3 files the app moved aside');
    await page.click('#btn-check');
    await page.locator('.finding.problem').first().waitFor();

    const steps = [
      // finding button, question's answer, how the summary line begins
      ['Move them aside', 'Move aside', 'Moved 3 file(s) aside. Checked.'],
      ['A client plugin', 'Move out', 'Moved 1 file out. Checked.'],
      ['Offline-only', null, "Couldn't move zm_nerk.ff. Close Plutonium and try again. Checked."],
    ];
    for (const [which, yes, said] of steps) {
      const runs = await count(page, 'run_doctor');
      const button = which.startsWith('Move') ? `.finding >> text=${which}` : `.finding:has-text("${which}") button`;
      await page.click(button);
      if (yes) {
        await page.locator('#modal').waitFor();
        assert.equal(await text(page, '#modal-yes'), yes);
        await page.click('#modal-yes');
      }
      await page.waitForFunction((n) => window.__bridge.called('run_doctor').length === n + 1, runs);
      await page.waitForFunction((s) => document.getElementById('doctor-summary').textContent === s, said);
    }
    assert.deepEqual((await calls(page, 'guard_call')).map((c) => c.args), [
      { verb: 'plugins-aside', args: {} },
      { verb: 'nerk-out', args: {} },
    ]);

    // Putting back: two files back, one left where it can't go back yet.
    await page.evaluate((item) => {
      const r = window.__bridge.answers.run_doctor.value;
      window.__bridge.answers.run_doctor = { value: { ...r, aside: [item], set_aside: 1 } };
    }, aside);
    await page.click('#btn-put-back');
    await page.waitForFunction(() => document.getElementById('doctor-summary').textContent.startsWith('Put'));
    assert.equal(
      await text(page, '#doctor-summary'),
      'Put 2 files back where they were. Not put back: storage\\t6\\scripts\\zm\\_clientids.gsc. It is still in the app\'s own folder: "Show where it is kept" opens it. Checked.',
    );
    assert.equal(await text(page, '#btn-put-back'), 'Put back 1 file the app moved aside');
    await screenshot(page, 'your-setup-put-back');
    await page.click('#btn-show-kept');
    await page.waitForFunction(() => window.__bridge.called('show_file').length === 1);
    assert.deepEqual((await calls(page, 'show_file'))[0].args, { path: aside.kept });

    // Nothing back and nothing left.
    await page.evaluate(() => {
      const a = window.__bridge.answers;
      a.scripts_back = { value: 0 };
      a.run_doctor = { value: { ...a.run_doctor.value, aside: [], set_aside: 0 } };
    });
    await page.evaluate(() => document.getElementById('btn-put-back').click());
    await page.waitForFunction(() => document.getElementById('doctor-summary').textContent.startsWith('Nothing'));
    assert.equal(await text(page, '#doctor-summary'), 'Nothing was put back. Checked.');
    assert.equal(await page.isHidden('#btn-put-back'), true);
    assert.equal(await page.isHidden('#btn-show-kept'), true);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // One start of Plutonium at a time for the whole page: a start from Home shows here too, and
  // this screen's button starts nothing more until the answer has come.
  test('Open Plutonium shows a start already running and answers into the summary', async () => {
    const page = await openSetup({
      run_doctor: { value: PROBLEMS },
      status: { value: status({ actions: [{ id: 'open_plutonium', label: 'Open Plutonium', can: true, primary: true }] }) },
      open_plutonium: { hold: true },
    });
    await page.click('#btn-check');
    const button = '#findings button[data-action=open_plutonium]';
    await page.locator(button).waitFor();
    await page.click('.tab[data-tab=library]');
    await page.click('#lib-main button[data-action=open_plutonium]');
    await page.click('.tab[data-tab=doctor]');
    await page.locator(`${button}[aria-busy=true]`).waitFor();
    assert.equal(await text(page, button), 'Starting Plutonium…');
    await page.$eval(button, (b) => b.click());
    assert.equal(await count(page, 'open_plutonium'), 1);
    await page.evaluate(() => window.__bridge.release('open_plutonium', { error: 'Couldn\'t start Plutonium: Wine said no.' }));
    await page.locator(`${button}:not([aria-busy])`).waitFor();
    assert.equal(await text(page, button), 'Open Plutonium');
    await page.$eval(button, (b) => b.click());
    assert.equal(await count(page, 'open_plutonium'), 2);
    await page.evaluate(() => window.__bridge.release('open_plutonium', { value: 'Copied. Paste it in Plutonium\'s setup.' }));
    await page.waitForFunction(() => document.querySelector('#doctor-summary')?.textContent === "Copied. Paste it in Plutonium's setup.");
    assert.deepEqual(page.errors, []);
  });
});
