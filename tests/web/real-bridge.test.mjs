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
  test('the page starts on the real dispatcher and its notes are accepted', async () => {
    const page = await openRealPage(browser, server, host);
    const seen = await page.evaluate(() => window.__hostCalls);
    assert.deepEqual(
      seen.filter((c) => c !== 'window_note'),
      ['library_list', 'app_started', 'app_version', 'window_tour'],
    );
    assert.ok(seen.includes('window_note'));
    assert.equal(await page.evaluate(() => window.__realBridge.core.invoke('window_tour')), false);
    assert.deepEqual(page.errors, []);
    assert.doesNotMatch(await page.textContent('#tab-library'), /didn't start/);
    await screenshot(page, 'real-bridge-start');
    await page.close();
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
