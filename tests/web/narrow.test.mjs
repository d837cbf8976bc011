// The real screens at the window's smallest size, 860 x 600: each screen as it looks there, the More
// menu within the window, a result that lands below the fold brought into view, and the log button of
// Your setup when the screen first opens during a job.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { APP_INFO, NOT_INSTALLED, finding, releases, report, row, status } from './fixtures/answers.mjs';
import { ENTRY, openPage, screenshot, useBrowser } from './harness.mjs';

const env = useBrowser();
const NARROW = { width: 860, height: 600 };

const release = (page, cmd, outcome) => page.evaluate(([c, o]) => window.__bridge.release(c, o), [cmd, outcome]);

// Two frames of the page: what it does before the next paint has been done.
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Where an element stands against the window and against the panel that scrolls it.
const place = (page, selector) =>
  page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    const panel = el.closest('.panel');
    const p = panel.getBoundingClientRect();
    return {
      left: r.left,
      right: r.right,
      top: r.top,
      bottom: r.bottom,
      panelLeft: p.left,
      panelRight: p.left + panel.clientLeft + panel.clientWidth,
      panelTop: p.top,
      panelBottom: p.top + panel.clientTop + panel.clientHeight,
      sideways: panel.scrollWidth > panel.clientWidth,
    };
  });

// Fully visible in its panel, which itself is not scrolled sideways.
async function inView(page, selector) {
  const at = await place(page, selector);
  const ok = at.top >= at.panelTop && at.bottom <= at.panelBottom && at.left >= at.panelLeft && at.right <= at.panelRight;
  return ok && !at.sideways ? true : at;
}

const INSTALL_FAILED = {
  code: 'offline',
  message: "Couldn't reach Zorvane to download Embra of the Wakent.",
  fix: 'Check your internet connection, then try again.',
  refused: false,
  details: null,
};

// Home with the mod not installed, its install started and held until the test answers it.
async function installing() {
  const page = await openPage(env.browser, env.server, {
    viewport: NARROW,
    answers: { library_list: { value: [{ ...ENTRY, installed: null }] }, status: { value: NOT_INSTALLED }, install: { hold: true } },
  });
  await page.locator('#lib-main .btn-big').waitFor();
  await page.click('#lib-main .btn-big');
  await page.locator('#lib-main .mod-working').waitFor();
  return page;
}

describe('at 860 x 600', () => {
  test('every real screen fits the window and never scrolls sideways', async () => {
    const rows = ['1.5.0', '1.4.0', '1.3.0'].map((v, i) => row(v, i === 0 ? { state: 'newest', newest: true } : {}));
    const page = await openPage(env.browser, env.server, {
      viewport: NARROW,
      answers: {
        status: { value: status() },
        releases: { value: releases(rows) },
        release_notes: { error: { code: 'offline', message: "Couldn't reach Zorvane." } },
        run_doctor: { value: report([finding('plutonium', 'ok', 'Plutonium is on this PC'), finding('bo2', 'ok', 'Black Ops II is where Plutonium looks')]) },
        app_info: { value: APP_INFO },
      },
    });
    const screens = [
      // screen, name of the shot, what shows it has been drawn
      ['library', 'home', '#lib-main .btn-big'],
      ['releases', 'whats-new', '.wn-card'],
      ['doctor', 'your-setup', '#btn-check'],
      ['about', 'this-app', '#ab-folder'],
    ];
    for (const [id, name, drawn] of screens) {
      await page.click(`.tab[data-tab=${id}]`);
      await page.locator(`#tab-${id} ${drawn}`).first().waitFor();
      // The shot settles the panel's arrival, which moves it a few pixels on the way.
      await screenshot(page, `narrow-860x600-real-${name}`);
      const fit = await page.$eval(`#tab-${id}`, (panel) => ({
        sideways: panel.scrollWidth > panel.clientWidth,
        page: document.scrollingElement.scrollHeight <= innerHeight && document.scrollingElement.scrollWidth <= innerWidth,
      }));
      assert.deepEqual(fit, { sideways: false, page: true }, id);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test("Home's More menu opens within the window", async () => {
    const page = await openPage(env.browser, env.server, { viewport: NARROW, answers: { status: { value: status() } } });
    await page.locator('.mod-more-btn').waitFor();
    await page.click('.mod-more-btn');
    assert.equal(await inView(page, '.mod-menu'), true);
    // It stands over the hero, still opens from the More button's row, and its items are whole.
    const button = await place(page, '.mod-more-btn');
    const menu = await place(page, '.mod-menu');
    const hero = await place(page, '#lib-panel');
    assert.ok(menu.left >= hero.left && menu.right <= hero.right, `menu ${menu.left}-${menu.right}, hero ${hero.left}-${hero.right}`);
    assert.ok(menu.top >= button.bottom || menu.bottom <= button.top, 'the menu stands below or above the button');
    assert.ok(menu.right - menu.left >= 230, `menu ${menu.right - menu.left} px wide`);
    await screenshot(page, 'narrow-860x600-more-menu');

    // Open across a redraw of the hero, the new menu is placed the same way.
    await page.evaluate((s) => {
      window.__bridge.answers.status = { value: s };
      window.zorvane.changed('mods', {});
    }, status({ state_line: 'Version 1.4.0, checked again.' }));
    await page.locator('#lib-state >> text=checked again').waitFor();
    assert.equal(await page.isVisible('.mod-menu'), true);
    assert.equal(await inView(page, '.mod-menu'), true);
    await page.close();
  });

  test('a failed install on Home brings its result into view', async () => {
    const page = await installing();
    await release(page, 'install', { error: INSTALL_FAILED });
    await page.locator('#lib-result.error').waitFor();
    await frames(page);
    assert.equal(await inView(page, '#lib-result'), true);
    await screenshot(page, 'narrow-860x600-install-failed');
    await page.close();
  });

  test("a failed install on What's new brings its result into view", async () => {
    const rows = ['1.5.0', '1.4.0', '1.3.0', '1.2.0', '1.1.0', '1.0.0'].map((v, i) =>
      row(v, i === 0 ? { state: 'newest', newest: true } : i === 1 ? { state: 'installed', installed: true } : {}));
    const page = await openPage(env.browser, env.server, {
      viewport: NARROW,
      answers: {
        status: { value: status() },
        releases: { value: releases(rows, { update_available: true }) },
        release_notes: { error: { code: 'offline', message: "Couldn't reach Zorvane." } },
        install: { hold: true },
      },
    });
    await page.click('.tab[data-tab=releases]');
    await page.locator('.wn-act button').waitFor();
    await page.click('.wn-act button');
    // The player reads on down the list while it runs.
    await page.$eval('#tab-releases', (panel) => {
      panel.scrollTop = panel.scrollHeight;
    });
    await release(page, 'install', { error: INSTALL_FAILED });
    await page.locator('#tab-releases .result.error').waitFor();
    await frames(page);
    assert.equal(await inView(page, '#tab-releases .result'), true);
    await page.close();
  });

  test('Your setup opened for the first time during a job keeps its log button off until the job ends', async () => {
    const page = await installing();
    await page.click('.tab[data-tab=doctor]');
    for (const b of ['#btn-logs-2', '#btn-check']) assert.equal(await page.isDisabled(b), true, b);
    await screenshot(page, 'narrow-860x600-your-setup-during-a-job');

    await release(page, 'install', { value: { message: 'Installed.' } });
    await page.waitForFunction(() => !document.getElementById('btn-logs-2').disabled);
    assert.equal(await page.isEnabled('#btn-check'), true);
    await page.close();
  });
});
