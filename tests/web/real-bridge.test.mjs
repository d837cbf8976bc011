// The page against the program's real dispatcher (build/tests/command_host): answer and error shapes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { hostPath, openRealPage, screenshot, startBrowser, startHost, startServer } from './harness.mjs';

const missing = fs.existsSync(hostPath)
  ? false
  : `command_host is not built (${hostPath}); build the project first to run the real-bridge tests`;

let server;
let browser;
let host;
before(async () => {
  if (missing) return;
  server = await startServer();
  browser = await startBrowser(server);
  host = startHost();
});
after(async () => {
  await browser?.close();
  server?.close();
  await host?.stop();
});

describe('real bridge', { skip: missing }, () => {
  test('the page starts on the real dispatcher; Home shows what it answers', async () => {
    const page = await openRealPage(browser, server, host);
    const seen = await page.evaluate(() => window.__hostCalls);
    for (const cmd of ['library_list', 'app_started', 'app_version', 'window_tour', 'window_note']) {
      assert.ok(seen.includes(cmd), `${cmd} was called`);
    }
    assert.equal(await page.evaluate(() => window.__realBridge.core.invoke('window_tour')), false);
    // The library answers, and so does the mod's status: this host's Plutonium folder is empty, so
    // the card's main button gets Plutonium.
    await page.locator('#lib-main button[data-action=get_plutonium]').waitFor();
    assert.equal(await page.textContent('#lib-name'), 'Embra of the Wakent');
    assert.equal(await page.textContent('#lib-state'), "Plutonium isn't on this PC yet.");
    assert.equal(await page.textContent('#lib-main button'), 'Get Plutonium');
    assert.equal(await page.isHidden('#lib-badge'), true);
    assert.equal(await page.evaluate(() => window.zorvane.mod.id), 'ruel');
    assert.deepEqual(page.errors, []);
    await screenshot(page, 'real-bridge-home');
    await page.close();
  });

  test("What's new reads the real releases answer", async () => {
    const page = await openRealPage(browser, server, host);
    await page.click('.tab[data-tab=releases]');
    // Whatever the network allows, the answer comes and names where it comes from.
    await page.locator('.wn-src').waitFor({ timeout: 60000 });
    const codes = await page.$$eval('.wn-src code', (els) => els.map((e) => e.textContent));
    assert.deepEqual(codes.slice(1), ['https://files.zorvane.ai/t6/ruel-<version>/release.json', 'https://zorvane.ai/ruel/download']);
    assert.match(await page.textContent('.wn-strip'), /^Installed: not installedNewest: /);
    assert.deepEqual(page.errors, []);
    await screenshot(page, 'real-bridge-whats-new');
    await page.close();
  });

  test('Your setup shows the real check; This app shows its real answer', async () => {
    const page = await openRealPage(browser, server, host);
    await page.click('.tab[data-tab=doctor]');
    await page.click('#btn-check');
    await page.locator('#doctor-summary:not([hidden])').waitFor();
    // The host's Plutonium folder is empty: the one finding says to get Plutonium.
    assert.equal(await page.textContent('#doctor-summary'), 'Found 1 problem: each says what to do.');
    assert.equal(await page.textContent('.finding.problem[data-id=plutonium] .t'), "Plutonium isn't installed");
    assert.equal(await page.textContent('.finding.problem[data-id=plutonium] .su-act'), 'Get Plutonium');
    await screenshot(page, 'real-bridge-your-setup');
    await page.click('.tab[data-tab=about]');
    await page.locator('#ab-folder .ab-bad').waitFor();
    // The host names an empty Plutonium folder through the environment.
    assert.match(await page.textContent('#ab-folder .ab-bad'), /^Plutonium isn't in this folder\. This run of the app was told which folder to use/);
    assert.match(await page.textContent('#ab-folder .ab-path'), /[\\/]plutonium$/);
    assert.match(await page.textContent('#ab-files .ab-path'), /[\\/]app$/);
    assert.deepEqual(page.errors, []);
    await screenshot(page, 'real-bridge-this-app');
    await page.close();
  });

  test('a stand-in entry: two cards, and its status comes from its file', async () => {
    const standin = {
      entry: {
        id: 'nerk-test', name: 'Nerk Test Stack', summary: 'Three small mods.', kind: 'stack', owner: 'standin',
        game: 't6zm', slot: 'nerk_test', modes: ['online', 'lan'],
      },
      answers: {
        status: { state_line: 'Ready when you are.', note: '', actions: [{ id: 'play', label: 'Play the stack', can: false, why: 'Nothing to play yet.', primary: true }] },
      },
    };
    const own = startHost({ files: { 'standin.json': JSON.stringify(standin) }, env: { ZORVANE_STANDIN: '{home}/standin.json' } });
    try {
      const page = await openRealPage(browser, server, own);
      // Nothing is installed in the host's empty folders, so both stand under "More mods".
      await page.locator('.lib-card[data-mod=nerk-test]').waitFor();
      assert.deepEqual(await page.$$eval('#lib-more .lib-card-name', (els) => els.map((e) => e.textContent)), [
        'Embra of the Wakent',
        'Nerk Test Stack',
      ]);
      assert.equal(await page.textContent('#lib-installed'), 'Nothing installed yet.');
      await page.click('.lib-card[data-mod=nerk-test]');
      await page.locator('#lib-main .btn-big').waitFor();
      assert.equal(await page.textContent('#lib-state'), 'Ready when you are.');
      assert.equal(await page.isDisabled('#lib-main .btn-big'), true);
      assert.equal(await page.textContent('#lib-note'), 'Nothing to play yet.');
      assert.equal(await page.textContent('#lib-exact .lib-exact-row'), 'plays in: Online');
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      await own.stop();
    }
  });

  test('a wrong argument type rejects with the error value, which the core keeps as it is', async () => {
    const page = await openRealPage(browser, server, host);
    const r = await page.evaluate(async () => {
      const raw = await window.__realBridge.core
        .invoke('status', { online: 'yes', modId: 'ruel' })
        .then(() => 'answered', (e) => e);
      const viaCore = await window.zorvane.call('status', { online: 'yes', modId: 'ruel' }).then(
        () => null,
        (e) => ({ name: e.name, message: e.message, code: e.code, fix: e.fix, refused: e.refused, details: e.details, text: String(e) }),
      );
      return { raw, viaCore };
    });
    assert.equal(typeof r.raw, 'string', `raw rejection: ${JSON.stringify(r.raw)}`);
    assert.match(r.raw, /online/);
    assert.deepEqual(r.viaCore, {
      name: 'CallError', message: r.raw, code: 'error', fix: '', refused: false, details: null, text: r.raw,
    });

    // A missing required argument is refused the same way.
    const notes = await page.evaluate(() =>
      window.zorvane.call('release_notes', { modId: 'ruel' }).then(() => null, (e) => ({ code: e.code, message: e.message })),
    );
    assert.equal(notes.code, 'error');
    assert.match(notes.message, /version/);
    await page.close();
  });

  test("an error record's fields reach the screens unchanged", async () => {
    const page = await openRealPage(browser, server, host);
    const r = await page.evaluate(async () => {
      const args = { path: 'not/a/full/path' };
      const raw = await window.__realBridge.core.invoke('choose_plutonium', args).then(() => null, (e) => e);
      const e = await window.zorvane.call('choose_plutonium', args).then(() => null, (x) => x);
      return { raw, e: e && { message: e.message, code: e.code, fix: e.fix, refused: e.refused, details: e.details } };
    });
    assert.equal(typeof r.raw, 'object', `raw rejection: ${JSON.stringify(r.raw)}`);
    assert.equal(typeof r.raw.code, 'string');
    assert.deepEqual(r.e, {
      message: r.raw.message,
      code: r.raw.code,
      fix: r.raw.fix ?? '',
      refused: r.raw.refused === true,
      details: r.raw.details ?? null,
    });
    assert.equal(r.e.refused, true);
    await page.close();
  });
});
