// Screens that fail: one that does not load is skipped, one that is no screen is passed over, one
// that throws in mount shows its failure; the rest of the page works on.
import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { calls, openPage, screenshot, useBrowser } from './harness.mjs';

// The frame alone: stand-in screens take the place of the real ones.
const env = useBrowser({ standIns: true });
afterEach(() => env.server.overrides.clear());

const tabIds = (page) => page.$$eval('#tabs .tab', (els) => els.map((t) => t.dataset.tab));
const notes = async (page) => (await calls(page, 'window_note')).map((c) => c.args);

describe('screens that fail', () => {
  test('a screen module that does not load is skipped and reported; the others work', async () => {
    env.server.overrides.set('/views/releases.js', { status: 404, body: 'not here', type: 'text/plain' });
    const page = await openPage(env.browser, env.server);
    assert.deepEqual(await tabIds(page), ['library', 'doctor', 'about']);
    assert.equal(await page.locator('#tab-releases').count(), 0);
    assert.deepEqual((await notes(page)).slice(0, 2), [
      { what: 'views', ids: ['library', 'doctor', 'about'] },
      { what: 'skipped', ids: ['1'] },
    ]);
    await page.click('.tab[data-tab=doctor]');
    assert.equal(await page.getAttribute('#tab-doctor', 'class'), 'panel active');
    // The module's section never existed, so showing it does nothing.
    await page.evaluate(() => window.zorvane.show('releases'));
    assert.equal(await page.getAttribute('#tab-doctor', 'class'), 'panel active');
    await screenshot(page, 'screens-one-skipped');
    await page.close();
  });

  test('without Home the first screen in the rail is shown; broken modules and non-screens', async () => {
    env.server.overrides.set('/views/library.js', { body: 'export const view = {;' });
    env.server.overrides.set('/views/doctor.js', { body: "export const view = { id: 'doctor', title: 'No mount' };" });
    env.server.overrides.set('/views/about.js', { body: "export const view = { id: 'releases', title: 'Twin', mount() {} };" });
    const page = await openPage(env.browser, env.server);
    assert.deepEqual(await tabIds(page), ['releases']);
    assert.equal(await page.textContent('.tab[data-tab=releases]'), "What's new");
    assert.equal(await page.getAttribute('#tab-releases', 'class'), 'panel active');
    assert.equal(await page.locator('.nav-group.foot').count(), 0);
    // Only the load failure counts as skipped; the other two are passed over.
    assert.deepEqual((await notes(page)).slice(0, 3), [
      { what: 'views', ids: ['releases'] },
      { what: 'skipped', ids: ['0'] },
      { what: 'mounted', ids: ['releases'] },
    ]);
    await page.close();
  });

  test('a screen that throws in mount shows its failure; the others work', async () => {
    const page = await openPage(env.browser, env.server, { fixture: { throwIn: ['doctor'] } });
    await page.click('.tab[data-tab=doctor]');
    assert.equal(
      await page.textContent('#tab-doctor'),
      "This part of the app didn't start (fixture says no).",
    );
    assert.deepEqual((await notes(page)).at(-1), { what: 'view_failed', ids: ['doctor'] });
    await screenshot(page, 'screens-mount-failed');
    // It is never mounted again, and the other screens still work.
    await page.click('.tab[data-tab=about]');
    await page.click('.tab[data-tab=doctor]');
    assert.equal((await notes(page)).filter((n) => n.what === 'view_failed').length, 1);
    await page.click('.tab[data-tab=releases]');
    assert.match(await page.textContent('#tab-releases'), /Every version/);
    await page.close();
  });
});
