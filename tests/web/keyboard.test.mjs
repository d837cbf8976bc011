// The page by keyboard at the window's smallest size: Tab stays inside the open log box, Escape on
// the More menu gives the focus back to More, and a job started from a button keeps the focus on
// what is drawn in the button's place, during the job and after it.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { APP_INFO, NOT_INSTALLED, finding, report, status, updateStatus } from './fixtures/answers.mjs';
import { ENTRY, openPage, useBrowser } from './harness.mjs';

const env = useBrowser();
const NARROW = { width: 860, height: 600 };

const release = (page, cmd, outcome) => page.evaluate(([c, o]) => window.__bridge.release(c, o), [cmd, outcome]);
const focusIs = (page, selector) => page.evaluate((s) => document.activeElement?.matches(s) === true, selector);
// The id of what has the focus, else its tag name.
const focusedId = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
// Waits until the focus stands on a usable element matching the selector (with that text, when given).
const focusComes = (page, selector, text) =>
  page.waitForFunction(([s, t]) => {
    const el = document.activeElement;
    return el?.matches(s) && !el.disabled && (t === null || el.textContent === t);
  }, [selector, text ?? null]);
// Presses a button by keyboard: the focus first, then Enter.
async function pressByKey(page, selector) {
  await page.focus(selector);
  await page.keyboard.press('Enter');
}

const SAVED = {
  path: '/home/player/Downloads/Ruel-log-2026-12-14.zip',
  included: ['the app log', 'the game console log'],
  no_game_log: false,
  tail: 'line 1\nline 2',
  message: 'Saved Ruel-log-2026-12-14.zip in Downloads. Drag it into the Discord chat.',
};

describe('by keyboard at 860 x 600', () => {
  test('Tab and Shift+Tab go round the open log box and never reach the rail behind it', async () => {
    const page = await openPage(env.browser, env.server, { viewport: NARROW, answers: { save_logs: { value: SAVED } } });
    await page.click('.tab[data-tab=doctor]');
    await pressByKey(page, '#btn-logs-2');
    await page.locator('#logbox').waitFor();
    assert.equal(await focusedId(page), 'logbox-done');
    const round = async (key, times) => {
      const seen = [];
      for (let i = 0; i < times; i += 1) {
        await page.keyboard.press(key);
        seen.push(await focusedId(page));
      }
      return seen;
    };
    assert.deepEqual(await round('Tab', 7),
      ['logbox-copy', 'logbox-show', 'logbox-done', 'logbox-copy', 'logbox-show', 'logbox-done', 'logbox-copy']);
    assert.deepEqual(await round('Shift+Tab', 4), ['logbox-done', 'logbox-show', 'logbox-copy', 'logbox-done']);
    // Enter where the rail's Home would have been reached does what the box's button does.
    await round('Tab', 2);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__bridge.called('show_file').length === 1);
    assert.equal(await page.getAttribute('.tab.active', 'data-tab'), 'doctor');
    assert.equal(await page.isVisible('#logbox'), true);

    // Without a copy button the round has two stops.
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#logbox'), true);
    assert.equal(await focusIs(page, '#btn-logs-2'), true);
    await page.evaluate(() => {
      window.__bridge.answers.save_logs = { value: { ...window.__bridge.answers.save_logs.value, tail: '' } };
    });
    await pressByKey(page, '#btn-logs-2');
    await page.locator('#logbox').waitFor();
    assert.deepEqual(await round('Tab', 3), ['logbox-show', 'logbox-done', 'logbox-show']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('Escape on the open More menu closes it and gives the focus back to More', async () => {
    const page = await openPage(env.browser, env.server, { viewport: NARROW, answers: { status: { value: status() } } });
    await pressByKey(page, '.mod-more-btn');
    await page.locator('.mod-menu').waitFor();
    assert.equal(await focusIs(page, '.mod-more-btn'), true);
    await page.keyboard.press('Tab');
    assert.equal(await focusIs(page, '.mod-menu [role=menuitem]'), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('.mod-menu'), true);
    assert.equal(await focusIs(page, '.mod-more-btn'), true);
    assert.equal(await page.getAttribute('.mod-more-btn', 'aria-expanded'), 'false');
    await page.close();
  });

  test("Home's main action and a menu's action keep the focus on the busy box, then on the new main button", async () => {
    const page = await openPage(env.browser, env.server, {
      viewport: NARROW,
      answers: { library_list: { value: [{ ...ENTRY, installed: null }] }, status: { value: NOT_INSTALLED }, install: { hold: true } },
    });
    await page.locator('#lib-main .btn-big').waitFor();
    await pressByKey(page, '#lib-main .btn-big');
    await page.locator('#lib-main .mod-working').waitFor();
    assert.equal(await focusIs(page, '#lib-main .mod-working'), true);
    // Each progress report draws the busy box anew.
    await page.evaluate(() => window.__bridge.emit('ruel-progress', { stage: 'download', text: 'Downloading', done: 1, total: 4 }));
    assert.equal(await page.textContent('#lib-main .mod-working'), 'Installing · 25%');
    assert.equal(await focusIs(page, '#lib-main .mod-working'), true);

    await page.evaluate((s) => {
      window.__bridge.answers.status = { value: s };
    }, status());
    await release(page, 'install', { value: { message: 'Embra of the Wakent 1.4.0 is installed.' } });
    await focusComes(page, '#lib-main .btn-big', 'Play');

    // "Check every file" from the menu: its button is hidden with the menu, so the main box takes over.
    await pressByKey(page, '.mod-more-btn');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Check every file');
    await page.keyboard.press('Enter');
    await page.locator('#lib-main .mod-working').waitFor();
    assert.equal(await focusIs(page, '#lib-main .mod-working'), true);
    await release(page, 'install', { value: { message: 'Every file of Embra of the Wakent 1.4.0 is right.' } });
    await focusComes(page, '#lib-main .btn-big', 'Play');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a quiet button lends the focus to the busy box while its job runs and has it back after', async () => {
    const page = await openPage(env.browser, env.server, {
      viewport: NARROW,
      answers: { status: { value: updateStatus() }, launch: { hold: true } },
    });
    const quiet = '#lib-quiet [data-action=play]';
    await page.locator(quiet).waitFor();
    await pressByKey(page, quiet);
    await page.locator('#lib-main .mod-working').waitFor();
    await page.waitForFunction(() => document.activeElement?.matches('#lib-main .mod-working'));
    await page.evaluate(() => window.__bridge.emit('ruel-progress', { stage: 'wait', text: 'Waiting for Plutonium', done: 0, total: 0 }));
    assert.equal(await focusIs(page, '#lib-main .mod-working'), true);
    await release(page, 'launch', { value: { started: true, message: 'Plutonium is starting.', settings: [] } });
    await focusComes(page, quiet, 'Play 1.4.0 anyway');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('"Check my setup" keeps the focus on its busy box, then on the button drawn after the check', async () => {
    const page = await openPage(env.browser, env.server, { viewport: NARROW, answers: { run_doctor: { hold: true } } });
    await page.click('.tab[data-tab=doctor]');
    await pressByKey(page, '#btn-check');
    await page.locator('#su-main .su-working').waitFor();
    assert.equal(await focusIs(page, '#su-main .su-working'), true);
    await release(page, 'run_doctor', {
      value: report([finding('files', 'problem', 'Some of the mod\'s files are wrong', 'mod.ff is missing.', 'repair')], { summary: 'Found 1 problem; Fix takes care of it.' }),
    });
    await focusComes(page, '#btn-check', 'Fix 1 problem');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('This app\'s "Check again" keeps the focus when the answer draws the box anew', async () => {
    const page = await openPage(env.browser, env.server, {
      viewport: NARROW,
      answers: { app_info: { value: APP_INFO }, app_version: { error: { code: 'offline', message: "Couldn't reach Zorvane." } } },
    });
    await page.click('.tab[data-tab=about]');
    const check = '#ab-new .ab-row button';
    await page.locator(`${check} >> text=Check for a newer app`).waitFor();
    await page.$eval(check, (b) => {
      b.dataset.before = '1';
    });
    await pressByKey(page, check);
    await page.locator(`${check} >> text=Check again`).waitFor();
    assert.equal(await page.locator('[data-before]').count(), 0, 'the button was drawn anew');
    assert.equal(await focusIs(page, check), true);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
