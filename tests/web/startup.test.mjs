// Start-up: the screens load, Home is shown, the navigation and the window notes are right.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { APP_VERSION, calls, openPage, screenshot, useBrowser } from './harness.mjs';

// The frame alone: stand-in screens take the place of the real ones.
const env = useBrowser({ standIns: true });

describe('start-up', () => {
  test('shows Home, draws the rail and reports the screens', async (t) => {
    t.diagnostic(`page served from ${env.server.from === 'dump' ? "the program's asset dump" : 'web/ (dump_assets not built)'}`);
    const page = await openPage(env.browser, env.server);
    const tabs = await page.$$eval('#tabs .tab', (els) =>
      els.map((t) => ({ id: t.dataset.tab, name: t.textContent, selected: t.getAttribute('aria-selected') })),
    );
    assert.deepEqual(tabs, [
      { id: 'library', name: 'Home', selected: 'true' },
      { id: 'releases', name: "What's new", selected: 'false' },
      { id: 'doctor', name: 'Your setup', selected: 'false' },
      { id: 'about', name: 'This app', selected: 'false' },
    ]);
    assert.deepEqual(
      await page.$$eval('#views > section', (els) => els.map((s) => [s.id, s.className])),
      [
        ['tab-library', 'panel active'],
        ['tab-releases', 'panel'],
        ['tab-doctor', 'panel'],
        ['tab-about', 'panel'],
      ],
    );
    // The foot group has no visible heading; the first group has none at all.
    assert.equal(await page.locator('.nav-group.foot .nav-head').isHidden(), true);
    assert.equal(await page.locator('.nav-group').first().locator('.nav-head').count(), 0);
    assert.equal(await page.getAttribute('#tabs [role=tablist] >> nth=0', 'aria-label'), 'Places');
    assert.equal(await page.textContent('#tab-library h2'), 'Embra of the Wakent');

    const notes = (await calls(page, 'window_note')).map((c) => c.args);
    assert.deepEqual(notes, [
      { what: 'views', ids: ['library', 'releases', 'doctor', 'about'] },
      { what: 'mounted', ids: ['library'] },
    ]);
    const order = (await page.evaluate(() => window.__bridge.calls.map((c) => c.cmd))).filter((c) => c !== 'window_note');
    assert.deepEqual(order, ['library_list', 'app_started', 'app_version', 'window_tour']);
    assert.equal(await page.evaluate(() => window.zorvane.mod.id), 'ruel');
    assert.equal(await page.evaluate(() => document.body.dataset.mode), 'online');
    assert.deepEqual(page.errors, []);
    await screenshot(page, 'start-home');

    // Screens mount on first show and stay mounted.
    await page.click('.tab[data-tab=releases]');
    assert.equal(await page.getAttribute('#tab-releases', 'class'), 'panel active');
    assert.equal(await page.getAttribute('.tab[data-tab=releases]', 'aria-selected'), 'true');
    await page.click('.tab[data-tab=library]');
    await page.click('.tab[data-tab=releases]');
    assert.deepEqual(await page.evaluate(() => window.__fixture.mounted), ['releases']);
    await screenshot(page, 'start-whats-new');
    await page.close();
  });

  test('a newer app puts a note under This app, which shows the screen', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: {
        app_version: {
          value: { ...APP_VERSION, newer: true, newest: { version: '0.2.0', date: '', summary: '', changes: [] } },
        },
      },
    });
    const note = page.locator('.nav-group.foot .nav-note');
    await note.waitFor();
    assert.equal(await note.textContent(), 'A newer app is out: 0.2.0');
    await note.click();
    assert.equal(await page.getAttribute('#tab-about', 'class'), 'panel active');
    assert.equal(await page.evaluate(() => window.zorvane.appVersion.newest.version), '0.2.0');
    await screenshot(page, 'start-newer-app');
    await page.close();
  });

  test('failures of the start calls leave a working page', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: {
        library_list: { error: 'no library' },
        app_started: { error: 'no start report' },
        app_version: { error: { code: 'offline', message: "Couldn't reach the file host." } },
        window_note: { error: 'not now' },
      },
    });
    assert.equal(await page.evaluate(() => window.zorvane.mod), null);
    assert.deepEqual(await page.evaluate(() => window.zorvane.appVersion), {
      problem: { code: 'offline', message: "Couldn't reach the file host." },
    });
    assert.equal(await page.textContent('#tab-library h2'), 'No mod');
    await page.click('.tab[data-tab=doctor]');
    assert.equal(await page.getAttribute('#tab-doctor', 'class'), 'panel active');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('start report and rail links', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: { app_started: { value: { updated: { from: '0.0.9', to: '0.1.0' } } } },
    });
    assert.deepEqual(await page.evaluate(() => window.zorvane.appJustUpdated), { from: '0.0.9', to: '0.1.0' });
    await page.click('.rail-links >> text=Report a bug');
    await page.click('.rail-links >> text=Discord');
    const links = (await calls(page, 'open_link')).map((c) => c.args.url);
    assert.equal(links.length, 2);
    assert.match(links[0], /^https:\/\/[a-z.]+\/ruel#report$/);
    assert.match(links[1], /^https:\/\/discord\.gg\//);
    await page.close();
  });

  test('the window tour shows each screen, sends its text and returns', async () => {
    const page = await openPage(env.browser, env.server, { clock: true, answers: { window_tour: { value: true } } });
    for (let i = 0; i < 4; i += 1) await page.clock.runFor(2500);
    await page.waitForFunction(() => window.__bridge.called('window_text').length === 4);
    const texts = await calls(page, 'window_text');
    assert.deepEqual(
      texts.map((c) => c.args.id),
      ['library', 'releases', 'doctor', 'about'],
    );
    assert.match(texts[1].args.text, /Every version of the mod/);
    assert.equal(await page.getAttribute('#tab-library', 'class'), 'panel active');
    await page.close();
  });
});
