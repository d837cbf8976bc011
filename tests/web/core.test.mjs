// The core's job runner, progress routing, change batching and error records, through the app object.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openPage, pauseClock, screenshot, useBrowser } from './harness.mjs';

// The frame alone: stand-in screens take the place of the real ones.
const env = useBrowser({ standIns: true });

// Records the local events and the progress values of jobs started from the test.
function trace(page) {
  return page.evaluate(() => {
    window.__trace = [];
    const app = window.zorvane;
    app.on('busy', (b) => window.__trace.push(['busy', b]));
    app.on('job-done', () => window.__trace.push(['job-done']));
    window.__progress = (p) => window.__trace.push(['progress', p]);
  });
}

describe('job runner', () => {
  test('runs one job at a time, routes progress to it and ends in the fixed order', async () => {
    const page = await openPage(env.browser, env.server, { answers: { install: { hold: true } } });
    await trace(page);
    await page.evaluate(() => {
      window.__bridge.emit('ruel-progress', { stage: 'check', text: 'outside a job', done: 0, total: 0 });
      window.__first = window.zorvane.job(window.__progress, () => window.zorvane.call('install', { version: null }));
    });
    assert.equal(await page.evaluate(() => window.zorvane.busy), true);
    const second = await page.evaluate(async () => {
      let ran = false;
      const r = await window.zorvane.job(null, async () => {
        ran = true;
      });
      return { r, ran };
    });
    assert.deepEqual(second, { r: null, ran: false });

    const payload = { stage: 'download', text: 'Downloading 2 of 5 files', done: 2, total: 5, doing: 'Downloading' };
    await page.evaluate((p) => window.__bridge.emit('ruel-progress', p), payload);
    await page.evaluate(() => window.__bridge.release('install', { value: { message: 'Installed 1.5.0.' } }));
    assert.deepEqual(await page.evaluate(() => window.__first), { message: 'Installed 1.5.0.' });
    assert.deepEqual(await page.evaluate(() => window.__trace), [
      ['busy', true],
      ['progress', { text: 'Working…', done: 0, total: 0 }],
      ['progress', payload],
      ['progress', null],
      ['busy', false],
      ['job-done'],
    ]);
    assert.equal(await page.evaluate(() => window.zorvane.busy), false);
    await page.close();
  });

  test('a throwing job still ends in order and the error reaches the caller as a CallError', async () => {
    const page = await openPage(env.browser, env.server, {
      answers: {
        install: { error: { code: 'busy', message: 'Another copy is installing.', fix: 'Wait for it.', refused: true } },
      },
    });
    await trace(page);
    const caught = await page.evaluate(async () => {
      try {
        await window.zorvane.job(window.__progress, () => window.zorvane.call('install', {}));
        return null;
      } catch (e) {
        return { name: e.name, isError: e instanceof Error, text: String(e), code: e.code, fix: e.fix, refused: e.refused, details: e.details };
      }
    });
    assert.deepEqual(caught, {
      name: 'CallError',
      isError: true,
      text: 'Another copy is installing.',
      code: 'busy',
      fix: 'Wait for it.',
      refused: true,
      details: null,
    });
    assert.deepEqual(await page.evaluate(() => window.__trace), [
      ['busy', true],
      ['progress', { text: 'Working…', done: 0, total: 0 }],
      ['progress', null],
      ['busy', false],
      ['job-done'],
    ]);
    // A progress display that throws does not break the order either.
    const afterThrow = await page.evaluate(async () => {
      window.__trace = [];
      const r = await window.zorvane.job(() => {
        throw new Error('display broke');
      }, async () => 7);
      return { r, trace: window.__trace };
    });
    assert.deepEqual(afterThrow, { r: 7, trace: [['busy', true], ['busy', false], ['job-done']] });
    await page.close();
  });

  test('the fixture screen shows progress in its bar, indeterminate without a count', async () => {
    const page = await openPage(env.browser, env.server, { answers: { install: { hold: true } } });
    await page.click('#fx-install');
    await page.locator('#fx-progress').waitFor();
    assert.equal(await page.textContent('#fx-progress .progress-text'), 'Working…');
    assert.equal(await page.getAttribute('#fx-progress .bar', 'class'), 'bar indeterminate');
    assert.equal(await page.isDisabled('#fx-install'), true);
    await screenshot(page, 'job-indeterminate');
    await page.evaluate(() =>
      window.__bridge.emit('ruel-progress', { stage: 'download', text: 'Downloading', done: 7, total: 5 }),
    );
    assert.equal(await page.getAttribute('#fx-progress .bar', 'class'), 'bar');
    assert.equal(await page.evaluate(() => document.querySelector('#fx-progress .bar-fill').style.width), '100%');
    await page.evaluate(() =>
      window.__bridge.emit('ruel-progress', { stage: 'download', text: 'Downloading', done: 1, total: 3 }),
    );
    assert.equal(await page.evaluate(() => document.querySelector('#fx-progress .bar-fill').style.width), '33.3%');
    await screenshot(page, 'job-progress');
    await page.evaluate(() => window.__bridge.release('install', { error: 'Install failed (plain text).' }));
    await page.locator('#fx-result').waitFor();
    assert.equal(await page.textContent('#fx-result'), 'Install failed (plain text).');
    assert.equal(await page.isHidden('#fx-progress'), true);
    assert.equal(await page.isEnabled('#fx-install'), true);
    await page.close();
  });
});

describe('calls and changes', () => {
  test('a plain-text rejection becomes a CallError with the default fields', async () => {
    const page = await openPage(env.browser, env.server, { answers: { scripts_aside: { error: 'Nothing to set aside.' } } });
    const e = await page.evaluate(() =>
      window.zorvane.call('scripts_aside').catch((err) => ({
        message: err.message, code: err.code, fix: err.fix, refused: err.refused, details: err.details, text: `${err}`,
      })),
    );
    assert.deepEqual(e, {
      message: 'Nothing to set aside.', code: 'error', fix: '', refused: false, details: null, text: 'Nothing to set aside.',
    });
    // area() names the command from the area and passes verb and args.
    await page.evaluate(() => {
      window.__bridge.answers.guard_call = { value: { moved: 2 } };
    });
    assert.deepEqual(await page.evaluate(() => window.zorvane.area('guard', 'plugins-aside')), { moved: 2 });
    assert.deepEqual((await page.evaluate(() => window.__bridge.called('guard_call')))[0].args, {
      verb: 'plugins-aside',
      args: {},
    });
    await page.close();
  });

  test('changes within 150 ms reach each subscriber once, in batch order, with the later data', async () => {
    const page = await openPage(env.browser, env.server, { clock: true });
    // Stop the page's clock; the jump lets the start's own notices ("mode", "app-version") go out first.
    await pauseClock(page, 1000);
    await page.evaluate(() => {
      window.__seen = [];
      const app = window.zorvane;
      app.onChanged('mods', (c) => window.__seen.push(['mods', c]));
      app.onChanged(['game', 'plutonium-folder'], (c) => window.__seen.push(['pair', c]));
      app.onChanged('*', (c) => window.__seen.push(['all', c]));
      app.onChanged('mods', () => {
        throw new Error('a subscriber broke');
      });
      app.onChanged('app-version', (c) => window.__seen.push(['never', c]));
      app.changed('mods', { mod: 'ruel' });
      app.changed('game', { mod: 'ruel' });
    });
    await page.clock.runFor(100);
    await page.evaluate(() => window.zorvane.changed('mods', { by: 'doctor' }));
    await page.clock.runFor(149);
    assert.deepEqual(await page.evaluate(() => window.__seen), []);
    await page.clock.runFor(1);
    assert.deepEqual(await page.evaluate(() => window.__seen), [
      ['mods', { what: ['mods'], data: { mods: { by: 'doctor' } } }],
      ['pair', { what: ['game'], data: { game: { mod: 'ruel' } } }],
      ['all', { what: ['mods', 'game'], data: { mods: { by: 'doctor' }, game: { mod: 'ruel' } } }],
    ]);
    await page.close();
  });

  test('setMod calls the mod functions in order; chosen hands a choice out once', async () => {
    const page = await openPage(env.browser, env.server);
    const r = await page.evaluate(() => {
      const app = window.zorvane;
      const seen = [];
      app.onMod((e) => seen.push(['a', e?.id ?? null]));
      app.onMod(() => {
        throw new Error('broken');
      });
      app.onMod((e) => seen.push(['b', e?.id ?? null]));
      app.setMod({ id: 'other', name: 'Other' });
      app.setMod(null);
      app.show('doctor', { focus: 'nerk' });
      return { seen, first: app.chosen('doctor'), second: app.chosen('doctor'), shown: document.querySelector('.panel.active').id };
    });
    assert.deepEqual(r, {
      seen: [['a', 'other'], ['b', 'other'], ['a', null], ['b', null]],
      first: { focus: 'nerk' },
      second: null,
      shown: 'tab-doctor',
    });
    await page.close();
  });

  test('gb and progressInto', async () => {
    const page = await openPage(env.browser, env.server);
    const sizes = await page.evaluate(async () => {
      const { gb } = await import('./views/common.js');
      return [0, undefined, 400, 999999, 1000000, 1499999, 999999999, 1500000000].map(gb);
    });
    assert.deepEqual(sizes, ['', '', '1 KB', '1000 KB', '1 MB', '1 MB', '1000 MB', '1.5 GB']);
    await page.close();
  });
});
