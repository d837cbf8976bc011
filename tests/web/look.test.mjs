// The look at the window's sizes, reduced motion, and the page under the program's security policy.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openPage, screenshot, useBrowser } from './harness.mjs';

// The frame alone: stand-in screens take the place of the real ones.
const env = useBrowser({ standIns: true });

const box = (page, selector) =>
  page.$eval(selector, (el) => {
    const s = getComputedStyle(el);
    return { width: el.getBoundingClientRect().width, padTop: s.paddingTop, padLeft: s.paddingLeft, padBottom: s.paddingBottom };
  });

describe('look', () => {
  test('860 x 600 with reduced motion: narrow rail and panels, nothing moves', async () => {
    const page = await openPage(env.browser, env.server, { viewport: { width: 860, height: 600 }, reducedMotion: true });
    assert.equal((await box(page, '.rail')).width, 196);
    assert.deepEqual(await box(page, '#tab-library').then(({ padTop, padLeft, padBottom }) => [padTop, padLeft, padBottom]), [
      '24px',
      '24px',
      '32px',
    ]);
    const motion = await page.$eval('#tab-library', (el) => {
      const s = getComputedStyle(el);
      return { animation: s.animationName, duration: s.transitionDuration };
    });
    assert.equal(motion.animation, 'none');
    // The whole page never scrolls; the rail's foot is still within the window.
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollHeight <= innerHeight), true);
    const foot = await page.$eval('.rail-fine', (el) => el.getBoundingClientRect().bottom);
    assert.ok(foot <= 600, `rail foot ends at ${foot}`);
    await screenshot(page, 'narrow-860x600-home');

    // A job's indeterminate bar stands still at the left end.
    await page.evaluate(() => {
      window.__bridge.answers.install = { hold: true };
    });
    await page.click('#fx-install');
    const fill = await page.$eval('#fx-progress .bar-fill', (el) => {
      const s = getComputedStyle(el);
      return { animation: s.animationName, marginLeft: s.marginLeft, share: el.getBoundingClientRect().width / el.parentElement.clientWidth };
    });
    assert.equal(fill.animation, 'none');
    assert.equal(fill.marginLeft, '0px');
    assert.ok(Math.abs(fill.share - 0.3) < 0.01, `fill share ${fill.share}`);
    await screenshot(page, 'narrow-860x600-job');
    await page.evaluate(() => window.__bridge.release('install', { value: { message: 'Installed.' } }));

    await page.click('.tab[data-tab=about]');
    await screenshot(page, 'narrow-860x600-about');
    await page.close();
  });

  test('the rail narrows at 1040 px and panels at a 700 px main area', async () => {
    const page = await openPage(env.browser, env.server);
    const cases = [
      // window width, rail width, panel side padding
      [1041, 216, '32px'],
      [1040, 196, '32px'],
      [897, 196, '32px'],
      [896, 196, '24px'],
    ];
    for (const [width, rail, pad] of cases) {
      await page.setViewportSize({ width, height: 700 });
      assert.equal((await box(page, '.rail')).width, rail, `rail at ${width}`);
      assert.equal((await box(page, '#tab-library')).padLeft, pad, `panel at ${width}`);
    }
    await page.close();
  });

  test('buttons, hidden boxes and text selection', async () => {
    const page = await openPage(env.browser, env.server);
    const looks = await page.evaluate(() => {
      const make = (cls) => {
        const b = document.createElement('button');
        b.className = cls;
        b.disabled = true;
        b.textContent = 'x';
        document.getElementById('tab-library').append(b);
        const s = getComputedStyle(b);
        return { opacity: s.opacity, background: s.backgroundColor, color: s.color };
      };
      return {
        fire: make('btn btn-fire'),
        plain: make('btn'),
        modal: getComputedStyle(document.getElementById('modal')).display,
        select: getComputedStyle(document.body).userSelect,
        family: getComputedStyle(document.body).fontFamily,
      };
    });
    assert.deepEqual(looks.fire, { opacity: '1', background: 'rgb(29, 21, 17)', color: 'rgb(138, 125, 112)' });
    assert.equal(looks.plain.opacity, '0.42');
    assert.equal(looks.modal, 'none');
    assert.equal(looks.select, 'none');
    assert.match(looks.family, /^"Plex Sans"/);
    const faces = await page.evaluate(() =>
      [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family} ${f.weight}`).sort(),
    );
    assert.deepEqual(faces, ['Plex Condensed 600', 'Plex Condensed 700', 'Plex Mono 400', 'Plex Sans 100 700']);
    await page.close();
  });

  test('under the page policy: screen styles apply, inline script and frames do not run', async () => {
    const page = await openPage(env.browser, env.server);
    const r = await page.evaluate(async () => {
      const style = document.createElement('style');
      style.textContent = '#tab-library { outline-color: rgb(1, 2, 3); }';
      document.head.append(style);
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.append(script);
      const frame = document.createElement('iframe');
      frame.src = location.origin + '/index.html';
      const loaded = new Promise((resolve) => {
        frame.addEventListener('load', () => resolve(true));
        setTimeout(() => resolve(false), 1500);
      });
      document.body.append(frame);
      let frameLoaded = await loaded;
      try {
        frameLoaded = frameLoaded && Boolean(frame.contentDocument && frame.contentDocument.body.childElementCount);
      } catch {
        frameLoaded = false;
      }
      frame.remove();
      return {
        styled: getComputedStyle(document.getElementById('tab-library')).outlineColor,
        inline: window.__inlineRan === true,
        frameLoaded,
      };
    });
    assert.deepEqual(r, { styled: 'rgb(1, 2, 3)', inline: false, frameLoaded: false });
    await page.close();
  });
});
