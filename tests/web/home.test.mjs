// Home: the list and the hero drawn from the status answers, its actions as jobs, the More menu, the
// result box, the Plutonium watch and the news card.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { ACTIONS, CHANGELOG, NOT_INSTALLED, PLUTONIUM_OK, notes, releases, row, status, updateStatus } from './fixtures/answers.mjs';
import { ENTRY, calls, openPage, pauseClock, screenshot, useBrowser } from './harness.mjs';

const env = useBrowser();

const text = (page, sel) => page.textContent(sel);
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const count = async (page, cmd) => (await calls(page, cmd)).length;
const drawn = (page) => page.locator('#lib-main > *').first().waitFor();
const release = (page, cmd, outcome) => page.evaluate(([c, o]) => window.__bridge.release(c, o), [cmd, outcome]);
const answer = (page, cmd, value) => page.evaluate(([c, v]) => {
  window.__bridge.answers[c] = v;
}, [cmd, value]);
const progress = (page, p) => page.evaluate((x) => window.__bridge.emit('ruel-progress', x), p);

const STANDIN = {
  id: 'nerk-test',
  name: 'Nerk Test Stack',
  summary: 'Three small mods played together.',
  kind: 'stack',
  owner: 'standin',
  game: 't6zm',
  slot: 'nerk_test',
  modes: ['online'],
  lan_only: false,
  installed: null,
  releases_page: null,
  feed: null,
  extra: null,
};

describe('Home', () => {
  test('install shows its progress in the busy box and the notes of the answer', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: { library_list: { value: [{ ...ENTRY, installed: null }] }, status: { value: NOT_INSTALLED }, install: { hold: true } },
    });
    await drawn(page);
    assert.equal(await text(page, '#lib-name'), 'Embra of the Wakent');
    assert.equal(await text(page, '#lib-kicker'), 'Black Ops II Zombies · TranZit');
    assert.equal(await text(page, '#lib-state'), 'Not installed.');
    assert.equal(await page.getAttribute('#lib', 'class'), 'lib solo');
    assert.deepEqual(await texts(page, '#lib-setup-list li'), [
      '✓PlutoniumOn this PC',
      '2Embra of the WakentInstall it here',
      '✓Signed inYour Plutonium account',
      '✓Black Ops IIPlutonium knows your game folder',
    ]);
    assert.equal(await page.getAttribute('#lib-setup-list li:nth-child(2)', 'aria-current'), 'step');
    assert.equal(await text(page, '#lib-setup .card-title'), 'Getting set up');

    await page.click('#lib-main .btn-big');
    await page.locator('#lib-main .mod-working').waitFor();
    assert.equal(await text(page, '#lib-main .mod-working'), 'Installing…');
    assert.equal(await page.isHidden('#lib-note'), true);
    await progress(page, { stage: 'download', text: 'Downloading 2 of 5 files', done: 2, total: 5 });
    assert.equal(await text(page, '#lib-main .mod-working'), 'Installing · 40%');
    assert.equal(await page.getAttribute('#lib-main .mod-working', 'aria-valuenow'), '40');
    assert.equal(await text(page, '#lib-main .mod-detail'), 'Downloading 2 of 5 files');
    await progress(page, { stage: 'download', text: 'Downloading', done: 7, total: 5, doing: 'Downloading' });
    assert.equal(await text(page, '#lib-main .mod-working'), 'Downloading · 100%');
    await screenshot(page, 'home-installing');

    const before = await count(page, 'library_list');
    await release(page, 'install', {
      value: {
        waiting_for_plutonium: false,
        version: '1.5.0',
        previous: '1.4.0',
        total_files: 9,
        kept_files: 1,
        removed_extras: 2,
        kept: [],
        fetch: { downloaded_files: 1, downloaded_bytes: 2500000, copied_files: 3, resumed_files: 0 },
        settings: ['The field of view is now 90.'],
        message: 'Embra of the Wakent 1.5.0 is installed.',
      },
    });
    await page.locator('#lib-result.ok').waitFor();
    assert.equal(await text(page, '#lib-result .result-text'), 'Embra of the Wakent 1.5.0 is installed.');
    assert.deepEqual(await texts(page, '#lib-result li'), [
      'Downloaded 1 file, 3 MB, each checked against the release.',
      'Reused 3 files already on your PC.',
      '1 file was already right and stayed as it was.',
      "Took out 2 files that don't belong to this version.",
      'The field of view is now 90.',
    ]);
    // The job's end and the change notice each load again; the result stays.
    await page.waitForFunction((n) => window.__bridge.called('library_list').length >= n + 2, before);
    assert.equal(await page.isVisible('#lib-result'), true);
    assert.deepEqual((await calls(page, 'install')).map((c) => c.args), [{ version: null, modId: 'ruel' }]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('an install that waits for Plutonium offers Get Plutonium and Stop waiting during the job', async () => {
    const waitingInstall = {
      id: 'install', label: 'Install', can: true, primary: true, doing: 'Getting it ready', stoppable: true,
    };
    const page = await openPage(env.browser, env.server, {
      answers: {
        status: {
          value: status({
            plutonium: { ...PLUTONIUM_OK, installed: false, config_found: false, signed_in: false, bo2_folder_set: false, bo2_folder_ok: false },
            installed: null,
            latest: '1.5.0',
            state_line: "Plutonium isn't on this PC yet.",
            note: 'Install downloads Embra of the Wakent (48 MB) and opens plutonium.pw: set up Plutonium there and sign in.',
            actions: [waitingInstall, { id: 'recheck', label: 'Check again', can: true, primary: false }],
          }),
        },
        install: { hold: true },
        stop_launch: { value: { stopped: true, message: 'Stopped waiting.' } },
      },
    });
    await drawn(page);
    assert.equal(await text(page, '#lib-setup .card-title'), 'Getting set up');
    assert.match(await text(page, '#lib-setup-list li:first-child'), /Get it from plutonium\.pw \(free\)/);
    await page.click('#lib-main .btn-big');
    await progress(page, { stage: 'wait', text: 'Waiting for Plutonium to be set up', done: 3, total: 4 });
    // Waiting shows no percentage even with a count.
    assert.equal(await text(page, '#lib-main .mod-working'), 'Getting it ready…');
    assert.equal(await page.isEnabled('#lib-wait-get'), true);
    assert.equal(await page.isEnabled('#lib-stop'), true);
    assert.equal(await page.isDisabled('#lib-quiet button'), true);
    await screenshot(page, 'home-waiting-for-plutonium');

    await page.click('#lib-wait-get');
    await page.click('#lib-stop');
    assert.equal(await page.isDisabled('#lib-stop'), true);
    // A later report redraws the box; the stop button stays pressed.
    await progress(page, { stage: 'wait', text: 'Still waiting', done: 3, total: 4 });
    assert.equal(await page.isDisabled('#lib-stop'), true);
    assert.deepEqual((await calls(page, 'open_link')).map((c) => c.args.url), ['https://plutonium.pw/']);
    assert.deepEqual((await calls(page, 'stop_launch')).map((c) => c.args), [{ modId: 'ruel' }]);
    await release(page, 'install', { error: { code: 'stopped', message: 'You stopped waiting for Plutonium.', fix: '', refused: false } });
    await page.locator('#lib-result.error').waitFor();
    assert.equal(await text(page, '#lib-result'), 'You stopped waiting for Plutonium.');
    assert.equal(await page.locator('#lib-main .btn-big').count(), 1);
    await page.close();
  });

  test('Play refused by the guard leads to Your setup, which checks at once', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: {
        status: { value: status() },
        launch: {
          error: {
            code: 'nerk_in_online',
            message: "Offline-only files are in your Plutonium folder, so online Play can't start.",
            fix: 'Your setup can move them out of the way.',
            refused: true,
            details: null,
          },
        },
        run_doctor: { hold: true },
      },
    });
    await drawn(page);
    assert.equal(await text(page, '#lib-main .mod-starts'), ACTIONS.play.starts);
    await page.click('#lib-main .btn-big');
    await page.locator('#lib-result.error').waitFor();
    assert.equal(await text(page, '#lib-result .result-text'), "Offline-only files are in your Plutonium folder, so online Play can't start.");
    assert.equal(await page.locator('#lib-result ul').count(), 0);
    assert.equal(await text(page, '#lib-result .result-more > div'), 'Your setup can move them out of the way.');
    await screenshot(page, 'home-play-refused');
    await page.click('#lib-result .result-more button');
    assert.equal(await page.getAttribute('#tab-doctor', 'class'), 'panel active');
    await page.waitForFunction(() => window.__bridge.called('run_doctor').length === 1);
    assert.deepEqual((await calls(page, 'run_doctor'))[0].args, { fix: false, modId: 'ruel' });
    await page.close();
  });

  test('remove goes through the More menu and its question', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: { status: { value: updateStatus() }, remove: { value: { removed: true, version: '1.4.0', message: '', deleted_download_bytes: 0, kept: [] } } },
    });
    await drawn(page);
    assert.equal(await text(page, '#lib-badge'), 'Update ready');
    assert.equal(await page.getAttribute('#lib-badge', 'class'), 'mod-badge update');
    // Play can run and is no upkeep, so it stands beside the main button; the rest go into the menu.
    assert.deepEqual(await texts(page, '#lib-quiet > .btn:not(.mod-more-btn)'), ['Play 1.4.0 anyway']);
    assert.equal(await page.isHidden('#lib-quiet .mod-menu'), true);
    await page.click('.mod-more-btn');
    assert.equal(await page.getAttribute('.mod-more-btn', 'aria-expanded'), 'true');
    assert.deepEqual(await texts(page, '.mod-menu > *'), ['Open its folder', '', 'Remove']);
    assert.equal(await page.getAttribute('.mod-menu > :nth-child(2)', 'role'), 'separator');
    await screenshot(page, 'home-more-menu');
    // A click outside closes it, Escape too.
    await page.click('#lib-state');
    assert.equal(await page.isHidden('.mod-menu'), true);
    await page.click('.mod-more-btn');
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('.mod-menu'), true);

    for (const yes of [false, true]) {
      await page.click('.mod-more-btn');
      await page.click('.mod-menu >> text=Remove');
      await page.locator('#modal').waitFor();
      assert.equal(await text(page, '#modal-title'), 'Remove Embra of the Wakent?');
      await page.click(yes ? '#modal-yes' : '#modal-no');
    }
    await page.locator('#lib-result.ok').waitFor();
    assert.equal(await text(page, '#lib-result'), 'Removed.');
    assert.deepEqual((await calls(page, 'remove')).map((c) => c.args), [{ modId: 'ruel' }]);
    await page.close();
  });

  test('two entries: the stand-in on its own card, selected as the current entry; Play asks afresh', async () => {
    const standinStatus = { state_line: '', actions: [{ id: 'play', label: 'Play the stack', can: true, primary: true }] };
    const page = await openPage(env.browser, env.server, {
      answers: {
        library_list: { value: [ENTRY, STANDIN] },
        status: { byArg: 'modId', cases: { ruel: { value: updateStatus() }, 'nerk-test': { value: standinStatus } } },
      },
    });
    await drawn(page);
    assert.equal(await page.getAttribute('#lib', 'class'), 'lib');
    assert.deepEqual(await texts(page, '#lib-installed .lib-card'), ['Embra of the WakentVersion 1.4.0Update ready']);
    assert.deepEqual(await texts(page, '#lib-more .lib-card'), ['Nerk Test StackThree small mods played together.']);
    assert.equal(await page.getAttribute('#lib-installed .lib-card', 'class'), 'lib-card active');
    await screenshot(page, 'home-two-entries');

    await page.click('#lib-more .lib-card');
    assert.equal(await page.evaluate(() => window.zorvane.mod.id), 'nerk-test');
    assert.equal(await page.getAttribute('#lib-panel', 'class'), 'mod-hero no-art');
    assert.equal(await text(page, '#lib-kicker'), 'Mod');
    assert.equal(await text(page, '#lib-state'), 'Three small mods played together.');
    assert.equal(await page.isHidden('#lib-below'), true);
    assert.equal(await page.isHidden('#lib-doctor'), true);
    assert.equal(await text(page, '#lib-exact .lib-exact-row'), 'plays in: Online');
    await screenshot(page, 'home-stand-in');

    // The fresh status no longer offers Play, so nothing is launched.
    await answer(page, 'status', { value: { state_line: '', actions: [] } });
    await page.click('#lib-main .btn-big');
    await page.locator('#lib-result.error').waitFor();
    assert.equal(await text(page, '#lib-result'), "It can't be played now.");
    assert.equal(await count(page, 'launch'), 0);

    // A shelf from the status gives the entry a heading of its own before "More mods".
    await answer(page, 'status', { value: { ...standinStatus, shelf: 'Test shelf' } });
    await page.evaluate(() => window.zorvane.changed('mods', {}));
    await page.locator('.lib-h.lib-shelf').waitFor();
    assert.deepEqual(await texts(page, '.lib-list > .lib-h'), ['Installed', 'Test shelf', 'More mods']);
    assert.equal(await page.isHidden('#lib-more'), true);
    await page.close();
  });

  test('a failed status shows the problem until a look three seconds later finds it answered', async () => {
    // The clock stands still from the start: the look below comes at the moment of the mount, however
    // long this machine took to get there.
    const page = await openPage(env.browser, env.server, {
      clock: 'paused',
      answers: { status: { error: { code: 'not_available', message: "The mod's status isn't available yet in this version of the app.", fix: 'Get the newest app.', refused: true } } },
    });
    await page.locator('#lib-why .mod-alert').waitFor();
    assert.equal(await text(page, '#lib-badge'), 'Problem');
    assert.equal(await text(page, '#lib-why'), "The mod's status isn't available yet in this version of the app.");
    assert.equal(await page.locator('#lib-main button, #lib-quiet button').count(), 0);
    assert.equal(await page.isHidden('#lib-below'), true);
    await screenshot(page, 'home-status-failed');

    await answer(page, 'status', { value: status() });
    const focus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));
    const lists = await count(page, 'library_list');
    await focus();
    assert.equal(await count(page, 'library_list'), lists, 'a look within 3 s of the mount loads nothing');
    assert.equal(await text(page, '#lib-badge'), 'Problem');
    await page.clock.runFor(3000);
    await focus();
    await page.locator('#lib-main .btn-big').waitFor();
    assert.equal(await count(page, 'library_list'), lists + 1);
    assert.equal(await page.isHidden('#lib-badge'), true);
    assert.equal(await text(page, '#lib-why'), '');
    await page.close();
  });

  test('the Plutonium watch reloads once per change of its state and follows the new one', async () => {
    const waitingFor = (pl, label) => ({
      value: status({
        plutonium: { ...PLUTONIUM_OK, ...pl },
        state_line: 'Version 1.4.0, the newest.',
        note: 'Open Plutonium and sign in with your Plutonium account, then come back and press Play.',
        actions: [
          { ...ACTIONS.play, primary: false, can: false, why: 'Sign in to Plutonium first.' },
          { id: 'recheck', label, can: true, primary: true },
          ACTIONS.check,
        ],
      }),
    });
    const page = await openPage(env.browser, env.server, {
      clock: true,
      answers: { status: waitingFor({ signed_in: false, bo2_folder_ok: false }, 'Waiting for your sign-in') },
    });
    await page.locator('#lib-main .waits').waitFor();
    await pauseClock(page, 100);
    assert.equal(await text(page, '#lib-main .waits'), 'Waiting for your sign-in…');
    assert.equal(await page.getAttribute('#lib-main .waits', 'role'), 'status');
    // The main line waits; Play's reason stays on Play, in the menu.
    assert.equal(await text(page, '#lib-note'), 'Open Plutonium and sign in with your Plutonium account, then come back and press Play.');
    assert.deepEqual(await texts(page, '.mod-menu .why'), ['Sign in to Plutonium first.']);
    await screenshot(page, 'home-waiting-for-sign-in');

    const offline = async () => (await calls(page, 'status')).filter((c) => c.args.online === false).length;
    const lists = await count(page, 'library_list');
    const looks = await offline();
    await page.clock.runFor(3000);
    await page.waitForFunction((n) => window.__bridge.called('status').filter((c) => !c.args.online).length === n + 1, looks);
    assert.equal(await count(page, 'library_list'), lists, 'an unchanged state loads nothing');

    await answer(page, 'status', waitingFor({ signed_in: true, bo2_folder_ok: false }, 'Waiting for your game folder'));
    await page.clock.runFor(3000);
    await page.locator('#lib-main .waits >> text=Waiting for your game folder…').waitFor();
    assert.equal(await count(page, 'library_list'), lists + 1);
    await page.clock.runFor(6000);
    await page.waitForFunction((n) => window.__bridge.called('status').filter((c) => !c.args.online).length >= n + 4, looks);
    assert.equal(await count(page, 'library_list'), lists + 1, 'the new state is watched from where it stands');

    // Once signed in and pointed at the game, the watch stops.
    await answer(page, 'status', { value: status() });
    await page.clock.runFor(3000);
    await page.locator('#lib-main .btn-big').waitFor();
    const after = await offline();
    await page.clock.runFor(9000);
    assert.equal(await offline(), after);
    await page.close();
  });

  test('the news card lists what an update brings, three versions at most', async () => {
    const rows = ['1.0.4', '1.0.3', '1.0.2', '1.0.1', '1.0.0'].map((v) => row(v, { pulled: v === '1.0.3' }));
    const update = updateStatus({ installed: '1.0.0', latest: '1.0.4' });
    const noted = (v) => notes(v, { ...CHANGELOG, summary: `Embra of the Wakent ${v}: the depot lights`, known_issues: v === '1.0.4' ? ['Dark tunnel'] : [] });
    const page = await openPage(env.browser, env.server, {
      answers: {
        status: { value: update },
        releases: { value: releases(rows) },
        release_notes: { byArg: 'version', cases: { '1.0.4': { value: noted('1.0.4') }, '1.0.2': { value: noted('1.0.2') }, '*': { error: 'offline' } } },
      },
    });
    await page.locator('#lib-changes.since').waitFor();
    assert.equal(await text(page, '#lib-changes .card-title'), 'New since 1.0.0');
    assert.equal(await page.isHidden('#lib-changes-summary'), true);
    assert.deepEqual(await texts(page, '.mod-new-v'), ['1.0.4The depot lights', '1.0.2The depot lights', '1.0.1Fixes.']);
    // Lists of three with the rest counted, and the newest version's known issues only.
    assert.deepEqual(await texts(page, '#lib-changes-lists .mod-more'), ["and 1 more on What's new", "and 1 more on What's new"]);
    assert.deepEqual(await texts(page, '#lib-changes-lists .mod-known summary'), ['1 known issue']);
    assert.equal(await page.locator('#lib-older').count(), 0);
    assert.deepEqual((await calls(page, 'release_notes')).map((c) => c.args.version).sort(), ['1.0.1', '1.0.2', '1.0.4']);
    await screenshot(page, 'home-news');

    // Five versions skipped: three shown and a link to the rest.
    const many = ['1.0.6', '1.0.5', '1.0.4', '1.0.3', '1.0.2', '1.0.1'].map((v) => row(v));
    await answer(page, 'releases', { value: releases(many) });
    await answer(page, 'status', { value: updateStatus({ installed: '1.0.1', latest: '1.0.6' }) });
    await page.evaluate(() => window.zorvane.changed('mods', {}));
    await page.locator('#lib-older').waitFor();
    assert.equal(await text(page, '#lib-older'), "and 2 earlier versions: see What's new");
    await page.click('#lib-older');
    assert.equal(await page.getAttribute('#tab-releases', 'class'), 'panel active');
    await page.close();
  });

  test('an installed version the list lacks keeps the card on the newest version', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: {
        status: { value: updateStatus() },
        releases: { value: releases([row('1.5.0'), row('1.3.0')]) },
      },
    });
    await page.waitForFunction(() => window.__bridge.called('releases').length === 1);
    await page.locator('#lib-changes').waitFor();
    assert.equal(await text(page, '#lib-changes .card-title'), 'New in 1.5.0');
    assert.equal(await text(page, '#lib-changes-summary'), CHANGELOG.summary);
    assert.deepEqual(await texts(page, '#lib-changes-lists .mod-new-h'), ['Added', 'Fixed', 'Changed']);
    assert.equal(await count(page, 'release_notes'), 0);
    assert.equal(await page.getAttribute('#lib-changes', 'class'), 'card mod-new');
    await page.close();
  });

  // Opening Plutonium answers once Wine runs the launcher, seconds later on a cold start: meanwhile
  // the button says Plutonium is starting, a second press starts nothing, and the keyboard stays on
  // the button however often the hero is drawn again.
  test('Open Plutonium shows that Plutonium is starting until its answer comes', async () => {
    const open = { id: 'open_plutonium', label: 'Set your Black Ops II folder', can: true, primary: true };
    const page = await openPage(env.browser, env.server, {
      answers: {
        status: { value: status({ plutonium: { ...PLUTONIUM_OK, bo2_folder_ok: false }, actions: [open, ACTIONS.open_folder] }) },
        open_plutonium: { hold: true },
      },
    });
    await drawn(page);
    const button = '#lib-main button[data-action=open_plutonium]';
    await page.focus(button);
    await page.keyboard.press('Enter');
    await page.locator(`${button}[aria-busy=true]`).waitFor();
    assert.equal(await text(page, button), 'Starting Plutonium…');
    assert.equal(await page.getAttribute(button, 'aria-disabled'), 'true');
    await page.keyboard.press('Enter');
    await page.$eval(button, (b) => b.click());
    assert.equal(await count(page, 'open_plutonium'), 1, 'one start');

    // A reload while it starts draws the hero anew: the keyboard stays on the button.
    await answer(page, 'status', { value: status({ plutonium: { ...PLUTONIUM_OK, bo2_folder_ok: false }, actions: [open, ACTIONS.open_folder], note: 'Again.' }) });
    const before = await count(page, 'status');
    await page.evaluate(() => window.zorvane.changed('mods', {}));
    await page.waitForFunction((n) => window.__bridge.called('status').length > n, before);
    await page.waitForFunction(() => document.querySelector('#lib-note')?.textContent === 'Again.');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.action), 'open_plutonium');
    assert.equal(await text(page, button), 'Starting Plutonium…');

    await release(page, 'open_plutonium', { value: 'Copied. Paste it in Plutonium\'s setup.' });
    await page.locator(`${button}:not([aria-busy])`).waitFor();
    assert.equal(await text(page, button), 'Set your Black Ops II folder');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.action), 'open_plutonium');
    await page.locator('#lib-result.ok').waitFor();
    assert.equal(await text(page, '#lib-result .result-text'), "Copied. Paste it in Plutonium's setup.");
    assert.deepEqual(page.errors, []);
  });
});
