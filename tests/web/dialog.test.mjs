// The question box, driven by the keyboard as a player would.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openPage, screenshot, useBrowser } from './harness.mjs';

// The frame alone: stand-in screens take the place of the real ones.
const env = useBrowser({ standIns: true });

const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

describe('question box', () => {
  test('Tab wraps over the buttons both ways, Escape answers false and focus comes back', async () => {
    const page = await openPage(env.browser, env.server);
    await page.focus('#fx-remove');
    await page.keyboard.press('Enter');
    await page.locator('#modal').waitFor();
    assert.equal(await page.getAttribute('#modal', 'role'), 'dialog');
    assert.equal(await page.getAttribute('#modal', 'aria-modal'), 'true');
    assert.equal(await page.getAttribute('#modal', 'aria-labelledby'), 'modal-title');
    assert.equal(await page.textContent('#modal-title'), 'Remove the mod?');
    assert.equal(await page.textContent('#modal-yes'), 'Remove');
    assert.equal(await page.textContent('#modal-no'), 'Cancel');
    assert.equal(await focused(page), 'modal-no');
    await screenshot(page, 'dialog-question');

    const seen = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Tab');
      seen.push(await focused(page));
    }
    assert.deepEqual(seen, ['modal-yes', 'modal-no', 'modal-yes']);
    const back = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Shift+Tab');
      back.push(await focused(page));
    }
    assert.deepEqual(back, ['modal-no', 'modal-yes', 'modal-no']);

    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#modal'), true);
    assert.equal(await page.evaluate(() => window.__fixture.lastAnswer), false);
    assert.equal(await focused(page), 'fx-remove');

    // Enter on OK answers true; keys go back to the page once the box is gone.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'modal-yes');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.__fixture.lastAnswer), true);
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'fx-logs');
    await page.close();
  });

  test('a one-button notice keeps Tab on OK and Escape answers false', async () => {
    const page = await openPage(env.browser, env.server);
    await page.click('.tab[data-tab=about]');
    await page.focus('#fx-about-button');
    await page.keyboard.press('Enter');
    await page.locator('#modal').waitFor();
    assert.equal(await page.isHidden('#modal-no'), true);
    assert.equal(await page.textContent('#modal-yes'), 'OK');
    assert.equal(await focused(page), 'modal-yes');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'modal-yes');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'modal-yes');
    await page.keyboard.press('Escape');
    assert.equal(await page.isHidden('#modal'), true);
    assert.equal(await focused(page), 'fx-about-button');

    const told = page.evaluate(() => window.zorvane.tell('Saved', 'Done.'));
    await page.locator('#modal').waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await told, false);
    await page.close();
  });

  test('a long text joins the Tab order and outside text stays text', async () => {
    const page = await openPage(env.browser, env.server, { viewport: { width: 860, height: 600 } });
    const long = `<b>not bold</b> ${'A line of text that goes on. '.repeat(200)}`;
    const answer = page.evaluate((t) => window.zorvane.ask('Long', t, 'Go', 'Stop'), long);
    await page.locator('#modal').waitFor();
    assert.equal(await page.getAttribute('#modal-text', 'tabindex'), '0');
    assert.equal(await page.locator('#modal-text b').count(), 0);
    assert.equal(await focused(page), 'modal-no');
    const seen = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Tab');
      seen.push(await focused(page));
    }
    assert.deepEqual(seen, ['modal-yes', 'modal-text', 'modal-no']);
    await screenshot(page, 'dialog-long-text');
    await page.click('#modal-yes');
    assert.equal(await answer, true);

    // A short text after it is no stop of its own.
    const short = page.evaluate(() => window.zorvane.ask('Short', 'One line.', 'Go'));
    await page.locator('#modal').waitFor();
    assert.equal(await page.getAttribute('#modal-text', 'tabindex'), '-1');
    await page.click('#modal-no');
    assert.equal(await short, false);
    await page.close();
  });

  test('focus goes to a button nearby when the asking button is disabled or gone', async () => {
    const page = await openPage(env.browser, env.server);
    for (const [what, expected] of [
      ['disable', 'fx-install'],
      ['remove', 'fx-install'],
    ]) {
      await page.focus('#fx-logs');
      const answer = page.evaluate((w) => {
        const asked = window.zorvane.ask('Question', 'Sure?', 'Yes');
        const b = document.getElementById('fx-logs');
        if (w === 'disable') b.disabled = true;
        else b.remove();
        return asked;
      }, what);
      await page.locator('#modal').waitFor();
      await page.keyboard.press('Escape');
      assert.equal(await answer, false);
      assert.equal(await focused(page), expected, what);
    }
    await page.close();
  });
});
