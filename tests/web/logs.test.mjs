// "Get my game log": the job, the log box's variants, copying the end and showing the file.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { calls, ENTRY, openPage, screenshot, useBrowser } from './harness.mjs';

// The frame alone: stand-in screens take the place of the real ones.
const env = useBrowser({ standIns: true });

const SAVED = {
  path: '/home/player/Downloads/Ruel-log-2026-12-14.zip',
  included: ['the app log', 'the game console log', '<i>your settings</i>'],
  no_game_log: false,
  tail: 'line 1\nline 2: <script>x</script>',
  message: 'Saved Ruel-log-2026-12-14.zip in Downloads. Drag it into the Discord chat.',
};

const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());

describe('Get my game log', () => {
  test('a saved log opens the box; copying and showing the file work', async () => {
    const page = await openPage(env.browser, env.server, { answers: { save_logs: { value: SAVED } } });
    await page.click('#fx-logs');
    await page.locator('#logbox').waitFor();
    assert.equal(await page.textContent('#logbox-title'), 'Your log is ready');
    assert.equal(await page.textContent('#logbox-text'), SAVED.message);
    assert.deepEqual(await page.$$eval('#logbox-list li', (els) => els.map((e) => e.textContent)), SAVED.included);
    assert.equal(await page.locator('#logbox-list i').count(), 0);
    assert.equal(await page.isVisible('#logbox-copy'), true);
    assert.equal(await page.isHidden('#logbox-copied'), true);
    assert.deepEqual((await calls(page, 'save_logs')).map((c) => c.args), [{}]);
    assert.equal(await page.isHidden('#fx-progress'), true);
    await screenshot(page, 'logbox-ready');

    await page.click('#logbox-copy');
    await page.locator('#logbox-copied').waitFor();
    assert.equal(await clipboard(page), `${ENTRY.name} game log (the end):\n\`\`\`\n${SAVED.tail}\n\`\`\``);
    await screenshot(page, 'logbox-copied');

    await page.click('#logbox-show');
    await page.waitForFunction(() => window.__bridge.called('show_file').length === 1);
    assert.deepEqual((await calls(page, 'show_file'))[0].args, { path: SAVED.path });

    await page.click('#logbox-done');
    assert.equal(await page.isHidden('#logbox'), true);
    await page.close();
  });

  test('no game log: other title, no copy button; a failing Show the file says nothing', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: {
        save_logs: { value: { ...SAVED, no_game_log: true, tail: '', included: ['the app log'] } },
        show_file: { error: "That file isn't there any more." },
      },
    });
    await page.click('#fx-logs');
    await page.locator('#logbox').waitFor();
    assert.equal(await page.textContent('#logbox-title'), 'Saved, but the game has no log yet');
    assert.equal(await page.isHidden('#logbox-copy'), true);
    await page.click('#logbox-show');
    await page.waitForFunction(() => window.__bridge.called('show_file').length === 1);
    assert.equal(await page.isVisible('#logbox'), true);
    assert.equal(await page.isHidden('#fx-result'), true);
    assert.deepEqual(page.errors, []);
    await screenshot(page, 'logbox-no-game-log');
    await page.close();
  });

  test('without a current entry the copy names the built-in mod; the fallback copy path works', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: { library_list: { value: [] }, save_logs: { value: SAVED } },
    });
    // The page's clipboard access fails here, so the text goes through a selected text area.
    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
    });
    await page.evaluate(() => window.zorvane.getLogs(null, null));
    await page.click('#logbox-copy');
    await page.locator('#logbox-copied').waitFor();
    assert.equal(await clipboard(page), `Embra of the Wakent game log (the end):\n\`\`\`\n${SAVED.tail}\n\`\`\``);
    assert.equal(await page.locator('body > textarea').count(), 0);
    await page.close();
  });

  test('a failed save reaches onError and the box stays closed; while busy nothing happens', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: { save_logs: { error: { code: 'logs_error', message: "Couldn't write the zip.", fix: 'Free some space.' } } },
    });
    await page.click('#fx-logs');
    await page.locator('#fx-result').waitFor();
    assert.equal(await page.textContent('#fx-result'), "Couldn't write the zip.");
    assert.equal(await page.isHidden('#logbox'), true);

    await page.evaluate(() => {
      window.__bridge.answers.install = { hold: true };
      window.__bridge.answers.save_logs = { value: {} };
      document.getElementById('fx-install').click();
    });
    const during = await page.evaluate(async () => {
      const errors = [];
      await window.zorvane.getLogs(null, (m) => errors.push(m));
      return { errors, saves: window.__bridge.called('save_logs').length, open: !document.getElementById('logbox').hidden };
    });
    assert.deepEqual(during, { errors: [], saves: 1, open: false });
    await page.evaluate(() => window.__bridge.release('install', { value: { message: 'Installed.' } }));
    await page.close();
  });
});
