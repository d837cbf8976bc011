// This app: choosing the Plutonium folder (the typed path survives redraws), only the newest folder
// answer drawn, and the update box in each of its states.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { APP_INFO } from './fixtures/answers.mjs';
import { APP_VERSION, calls, openPage, screenshot, useBrowser } from './harness.mjs';

const env = useBrowser();

const text = (page, sel) => page.textContent(sel);
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));

async function openAbout(answers, options = {}) {
  const page = await openPage(env.browser, env.server, { answers: { app_info: { value: APP_INFO }, ...answers }, ...options });
  await page.click('.tab[data-tab=about]');
  await page.locator('#ab-folder').waitFor();
  return page;
}

const withPlutonium = (over) => ({ ...APP_INFO, plutonium: { ...APP_INFO.plutonium, ...over } });

describe('This app', () => {
  test('choosing a folder: a refusal keeps what was typed, a choice takes it, Forget drops it', async () => {
    const guess = withPlutonium({
      how: 'guess',
      looks_right: false,
      found: [APP_INFO.plutonium.using, 'D:\\Games\\Plutonium'],
    });
    const page = await openAbout({ app_info: { value: guess } });
    assert.equal(
      await text(page, '#ab-folder .ab-bad'),
      "Plutonium isn't in this folder. The app didn't find Plutonium, so this is where it looks first. Choose your Plutonium folder below if it is somewhere else.",
    );
    assert.deepEqual(await texts(page, '.ab-found .btn'), ['D:\\Games\\Plutonium']);
    assert.equal(await page.locator('#ab-forget').count(), 0);
    assert.equal(await page.locator('#ab-folder .ab-path wbr').count(), 5);

    // Only spaces: nothing is asked.
    await page.fill('.ab-input', '   ');
    await page.click('#ab-use');
    assert.equal((await calls(page, 'choose_plutonium')).length, 0);

    await page.evaluate(() => {
      window.__bridge.answers.choose_plutonium = {
        error: { code: 'not_plutonium', message: "Plutonium's launcher isn't in that folder.", fix: 'Choose the folder that holds bin.', refused: true },
      };
    });
    await page.fill('.ab-input', '  E:\\Old\\Plutonium  ');
    // A redraw in between (the app-version notice) keeps the typed text and its focus.
    await page.evaluate(() => window.zorvane.checkAppVersion());
    await page.waitForFunction(() => window.__bridge.called('app_version').length === 2);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 250)));
    assert.equal(await page.inputValue('.ab-input'), '  E:\\Old\\Plutonium  ');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'ab-input');
    await page.click('#ab-use');
    await page.locator('#ab-folder .ab-bad >> text=launcher').waitFor();
    assert.deepEqual((await calls(page, 'choose_plutonium')).map((c) => c.args), [{ path: 'E:\\Old\\Plutonium' }]);
    assert.equal(await page.inputValue('.ab-input'), '  E:\\Old\\Plutonium  ');
    assert.equal(await text(page, '#ab-folder .ab-path'), APP_INFO.plutonium.using);

    const chosen = withPlutonium({ using: 'D:\\Games\\Plutonium', how: 'chosen', chosen: 'D:\\Games\\Plutonium', found: [] });
    await page.evaluate((c) => {
      window.__bridge.answers.choose_plutonium = { value: c };
    }, chosen);
    await page.click('.ab-found .btn');
    await page.locator('#ab-forget').waitFor();
    assert.equal(await text(page, '#ab-folder .ab-ok'), 'Using that folder now. Every screen shows what is in it.');
    assert.equal(await text(page, '#ab-folder .ab-muted'), 'You chose this folder.');
    assert.equal(await page.inputValue('.ab-input'), '');
    await screenshot(page, 'this-app-chosen');

    await page.evaluate((c) => {
      window.__bridge.answers.choose_plutonium = { value: { ...c, plutonium: { ...c.plutonium, how: 'found', chosen: null } } };
    }, APP_INFO);
    await page.click('#ab-forget');
    await page.locator('#ab-folder .ab-ok >> text=forgotten').waitFor();
    assert.equal(await text(page, '#ab-folder .ab-ok'), 'Your choice is forgotten: the app uses the folder it finds by itself.');
    assert.deepEqual((await calls(page, 'choose_plutonium')).at(-1).args, { path: null });
    // Each choice told the other screens; this one did not load again for its own notice.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 250)));
    assert.equal((await calls(page, 'app_info')).length, 1);
    await page.close();
  });

  test('only the newest folder answer asked for is drawn', async () => {
    const page = await openAbout({});
    await page.evaluate(() => {
      window.__bridge.answers.app_info = { hold: true };
    });
    await page.evaluate(() => window.zorvane.changed('plutonium-folder', { path: 'A' }));
    await page.waitForFunction(() => window.__bridge.held.length === 1);
    await page.evaluate(() => window.zorvane.changed('plutonium-folder', { path: 'B' }));
    await page.waitForFunction(() => window.__bridge.held.length === 2);
    const info = (using) => ({ ...APP_INFO, plutonium: { ...APP_INFO.plutonium, using, found: [] } });
    // The newer answer arrives first, the older one after it.
    await page.evaluate((v) => {
      const [older, newer] = window.__bridge.held.splice(0, 2);
      newer.resolve(v.newer);
      setTimeout(() => older.resolve(v.older), 20);
    }, { newer: info('B:\\Plutonium'), older: info('A:\\Plutonium') });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    assert.equal(await text(page, '#ab-folder .ab-path'), 'B:\\Plutonium');
    await page.close();
  });

  test('the update box in each state', async () => {
    const newer = { version: '0.2.0', date: '', summary: 'A faster window.', changes: ['Loads quicker', 'Remembers the folder'] };
    const page = await openAbout({
      app_version: { value: { ...APP_VERSION, problem: { code: 'offline', message: "Couldn't reach Zorvane." } } },
      open_link: { error: "That link isn't one the app opens." },
    });
    const box = '#ab-new';
    // Unreached: only the quiet button, until the player asks.
    assert.deepEqual(await texts(page, `${box} > *`), ['Check for a newer app']);
    await page.click(`${box} >> text=Check for a newer app`);
    await page.locator(`${box} >> text=Couldn't reach Zorvane.`).waitFor();
    assert.deepEqual(await texts(page, `${box} > *`), ["Couldn't reach Zorvane.", 'Check again']);

    const states = [
      // app_version answer, the box's lines
      [
        { ...APP_VERSION, last: { state: 'failed', from: '0.1.0', to: '0.2.0', message: 'The download was cut off.' } },
        ['You have the newest version (0.1.0).', 'Check again', "The last update didn't happen: The download was cut off."],
      ],
      [
        { ...APP_VERSION, newer: true, newest: newer, how: 'page', why: "This copy can't replace itself.", page: 'https://zorvane.ai/ruel/releases' },
        ['Zorvane 0.2.0 is out. You have 0.1.0.', 'A faster window.', 'Loads quickerRemembers the folder', 'Get 0.2.0 from ZorvaneCheck again', "This copy can't replace itself. The button opens the releases page in your browser.", ''],
      ],
      [
        { ...APP_VERSION, newer: true, newest: { ...newer, date: '2026-12-01' }, how: 'here', file: { size: 9400000 } },
        ['Zorvane 0.2.0 is out (2026-12-01). You have 0.1.0.', 'A faster window.', 'Loads quickerRemembers the folder', 'Update to 0.2.0Check again', "Downloads 9 MB, checks it against Zorvane's fingerprint, and opens the new version; this window then closes. Your copy stays as it is until the new one has opened.", ''],
      ],
    ];
    for (const [value, lines] of states) {
      await page.evaluate((v) => {
        window.__bridge.answers.app_version = { value: v };
      }, value);
      await page.click(`${box} >> text=Check again`);
      await page.waitForFunction((first) => document.querySelector('#ab-new > *')?.textContent === first, lines[0]);
      assert.deepEqual(await texts(page, `${box} > *`), lines);
      if (value.newer && value.how === 'page') {
        // A link the program won't open says so where its button is.
        await page.click('#ab-get');
        await page.locator(`${box} .ab-bad`).waitFor();
        assert.equal(await text(page, `${box} .ab-bad`), "That link isn't one the app opens.");
        assert.equal((await calls(page, 'open_link')).at(-1).args.url, 'https://zorvane.ai/ruel/releases');
      }
    }
    await screenshot(page, 'this-app-update');

    // A job elsewhere disables the update; a refused update says why and checks again.
    await page.evaluate(() => {
      window.__bridge.answers.install = { hold: true };
      window.__job = window.zorvane.job(null, () => window.zorvane.call('install', {}));
    });
    assert.equal(await page.isDisabled('#ab-update'), true);
    await page.evaluate(() => window.__bridge.release('install', { value: {} }));
    await page.waitForFunction(() => !document.getElementById('ab-update').disabled);
    await page.evaluate(() => {
      window.__bridge.answers.app_update = { hold: true };
    });
    const checks = (await calls(page, 'app_version')).length;
    await page.click('#ab-update');
    assert.equal(await page.isDisabled('#ab-update'), true);
    assert.equal(await page.isVisible(`${box} .progress`), true);
    await page.evaluate(() =>
      window.__bridge.release('app_update', { error: { code: 'fingerprint_mismatch', message: "The download doesn't match Zorvane's fingerprint.", fix: '', refused: false } }));
    await page.locator(`${box} .ab-bad`).waitFor();
    assert.equal(await text(page, `${box} .ab-bad`), "The download doesn't match Zorvane's fingerprint.");
    await page.waitForFunction((n) => window.__bridge.called('app_version').length === n + 1, checks);
    await page.close();
  });

  test('after a finished update the box says so and does not repeat an older failure', async () => {
    const page = await openAbout({
      app_started: { value: { updated: { from: '0.1.0', to: '0.1.1' } } },
      app_version: { value: { ...APP_VERSION, have: '0.1.1', last: { state: 'failed', from: '0.1.0', to: '0.1.1', message: 'Old.' } } },
    });
    await page.locator('#ab-new .ab-ok >> nth=1').waitFor();
    assert.deepEqual(await texts(page, '#ab-new > *'), [
      'Updated from 0.1.0 to 0.1.1. Your old copy is kept until this one has started once more.',
      'You have the newest version (0.1.1).',
      'Check again',
    ]);
    await screenshot(page, 'this-app');
    await page.close();
  });
});
