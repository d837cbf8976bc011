// The real screens at the window's smallest size, 860 x 600: each screen as it looks there, the More
// menu within the window, a result that lands below the fold brought into view, and the log button of
// Your setup when the screen first opens during a job.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { APP_INFO, CHANGELOG, NOT_INSTALLED, finding, notes, releases, report, row, status, updateStatus } from './fixtures/answers.mjs';
import { APP_VERSION, ENTRY, openPage, screenshot, useBrowser } from './harness.mjs';

const env = useBrowser();
const NARROW = { width: 860, height: 600 };

const release = (page, cmd, outcome) => page.evaluate(([c, o]) => window.__bridge.release(c, o), [cmd, outcome]);

// Two frames of the page: what it does before the next paint has been done.
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// The panel on view at rest. A click on a button that still moves with the panel's arrival is tried
// again, each time scrolled another way into view (at the end, centred, at the start): where the
// button ends up would depend on how busy the machine is.
const arrived = (page) => page.$eval('.panel.active', (panel) => Promise.all(panel.getAnimations().map((a) => a.finished)).then(() => true));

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

// What sticks out at the moment: the window, the rail, the panel on view or an open dialog scrolled
// sideways (scrollWidth past clientWidth), or a line of text wider than a box it stands in, up to the
// nearest that scrolls (cut at a card's edge, or pushing the card out). Empty when nothing does.
const sticksOut = (page) =>
  page.evaluate(() => {
    const out = [];
    const scrolls = (name, el) => {
      if (el && el.getClientRects().length && el.scrollWidth > el.clientWidth) out.push(`${name} scrolls ${el.scrollWidth - el.clientWidth} px sideways`);
    };
    scrolls('the window', document.scrollingElement);
    scrolls('the rail', document.querySelector('.rail'));
    const panel = document.querySelector('.panel.active');
    scrolls(panel?.id, panel);
    const dialogs = [...document.querySelectorAll('.modal:not([hidden])')];
    for (const d of dialogs) scrolls(d.id, d.querySelector('.modal-box'));
    for (const root of [panel, ...dialogs]) {
      const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walk.nextNode(); node; node = walk.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(node);
        const lines = [...range.getClientRects()].filter((r) => r.width > 0);
        for (let box = node.parentElement; lines.length && box; box = box.parentElement) {
          const style = getComputedStyle(box);
          if (['inline', 'contents'].includes(style.display)) continue;
          const edge = box.getBoundingClientRect();
          const wide = lines.find((r) => r.right > edge.right + 1 || r.left < edge.left - 1);
          if (wide) {
            out.push(`"${node.data.slice(0, 40)}" past ${box.tagName.toLowerCase()}.${box.className}: ${Math.round(wide.right - edge.right)} px`);
            break;
          }
          if (box === root || ['auto', 'scroll'].includes(style.overflowX)) break;
        }
      }
    }
    return out;
  });

// Texts from outside the program holding long unbroken words: a real line of release notes, and a
// single word of 5,000 characters.
const NOTE_LINE = 'Reworked mods/vr_transit_morvil/scripts/zm/zm_transit_depot_lights_flicker_fix_after_round_ten_power.gsc';
const LONG_WORD = 'Depotlights'.repeat(455).slice(0, 5000);

// Every answer a screen shows outside text from, with `word` in each such text and in a path that a
// failure quotes; the question box and the log box, which don't scroll, get the note line.
function outsideTexts(word) {
  const path = `C:\\Users\\Player\\AppData\\Local\\Plutonium\\storage\\t6\\mods\\${word}\\mod.ff`;
  const failed = (code) => ({ code, message: `Couldn't replace ${path}: the file is in use.`, fix: word, refused: false, details: null });
  const log = { summary: word, added: [word], fixed: [NOTE_LINE, word], changed: [word], known_issues: [word] };
  const other = { ...ENTRY, id: 'far', name: word, summary: word, kind: 'stack', owner: 'standin', installed: null, releases_page: null, feed: null };
  const rows = [
    row('1.5.0', { state: 'newest', newest: true, summary: word }),
    row('1.4.0', { state: 'installed', installed: true, summary: word }),
    row('1.3.0', { summary: word }),
  ];
  return {
    library_list: { value: [{ ...ENTRY, name: word }, other] },
    status: {
      byArg: 'modId',
      cases: {
        far: { error: failed('not_available') },
        '*': {
          value: updateStatus({
            mod_folder: path,
            state_line: word,
            note: word,
            latest_summary: word,
            latest_changelog: { ...CHANGELOG, ...log },
          }),
        },
      },
    },
    releases: { value: releases(rows, { mod: { id: 'ruel', name: word }, update_available: true }) },
    release_notes: {
      byArg: 'version',
      cases: {
        '1.3.0': { value: { version: '1.3.0', notes_state: 'missing', notes_error: failed('record_invalid') } },
        '*': { value: notes('1.5.0', { ...CHANGELOG, ...log }) },
      },
    },
    install: { error: failed('io') },
    run_doctor: {
      value: report(
        [
          finding('files', 'problem', word, `${path} is missing.`, 'repair'),
          finding('scripts', 'note', `Another mod has scripts in ${path}`, word, 'scripts_aside'),
          finding('plutonium', 'ok', word, path),
        ],
        { summary: word, exact: { files: `missing: ${path}` }, fix_confirm: { title: `Fix ${NOTE_LINE}?`, text: word, yes: 'Fix it' } },
      ),
    },
    save_logs: { value: { path, included: [NOTE_LINE], no_game_log: false, tail: word, message: `Saved ${NOTE_LINE}.zip in Downloads.` } },
    app_info: {
      value: {
        ...APP_INFO,
        plutonium: { ...APP_INFO.plutonium, using: path, looks_right: false, chosen: path, chosen_missing: true, found: [path, `D:\\${word}`] },
        app_home: path,
      },
    },
    app_version: {
      value: {
        ...APP_VERSION,
        newer: true,
        newest: { version: '0.2.0', date: '2026-12-01', summary: word, changes: [NOTE_LINE, word] },
        why: word,
        last: { state: 'failed', message: `Couldn't replace ${path}.` },
      },
    },
  };
}

describe('at 860 x 600', () => {
  test('text from outside with long words wraps on every screen, which never scrolls sideways', async () => {
    for (const [name, word] of [['note line', NOTE_LINE], ['5,000-character word', LONG_WORD]]) {
      const page = await openPage(env.browser, env.server, { viewport: NARROW, answers: outsideTexts(word) });
      const fits = async (where) => assert.deepEqual(await sticksOut(page), [], `${name}: ${where}`);

      // Home: the mod with its news, its failed update, and the other mod whose status failed.
      await page.locator('#lib-changes.since').waitFor();
      await fits('Home');
      await page.click('#lib-main .btn-big');
      await page.locator('#lib-result.error').waitFor();
      await page.click('#lib-exact summary');
      await fits('Home after a failed update');
      await page.click('.lib-card[data-mod=far]');
      await page.locator('#lib-why .mod-alert').waitFor();
      await fits('Home with a failed status');
      await page.click('.lib-card[data-mod=ruel]');

      // What's new with every fold open, and its failed install.
      await page.click('.tab[data-tab=releases]');
      await page.locator('.wn-notes').first().waitFor();
      await page.waitForFunction(() => !document.querySelector('#tab-releases .wn-card .wn-muted:only-child'));
      for (const fold of await page.$$('#tab-releases details')) await fold.evaluate((d) => { d.open = true; });
      await fits("What's new");
      await screenshot(page, `narrow-860x600-whats-new-${word === LONG_WORD ? 'long-word' : 'note-line'}`);
      await page.click('.wn-act button');
      await page.locator('#tab-releases .result.error').waitFor();
      await fits("What's new after a failed install");

      // Your setup: the findings and their folds, the fix's question, and the log box.
      await page.click('.tab[data-tab=doctor]');
      await page.click('#btn-check');
      await page.locator('.finding.problem').waitFor();
      for (const fold of await page.$$('#tab-doctor details')) await fold.evaluate((d) => { d.open = true; });
      await fits('Your setup');
      await page.click('#btn-check');
      await page.locator('#modal').waitFor();
      await fits("the fix's question");
      await page.click('#modal-no');
      await page.click('#btn-logs-2');
      await page.locator('#logbox').waitFor();
      await fits('the log box');
      await page.click('#logbox-done');

      // This app.
      await page.click('.tab[data-tab=about]');
      await page.locator('#ab-new .ab-head').waitFor();
      await fits('This app');
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });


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
    await arrived(page);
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

  test("Home's More menu opened near the window's top stays within the window", async () => {
    const page = await openPage(env.browser, env.server, { viewport: NARROW, answers: { status: { value: status() } } });
    await page.locator('.mod-more-btn').waitFor();
    await arrived(page);
    // Scrolled to the end, More stands near the top, and the hero's top lies far above the window.
    await page.$eval('#tab-library', (panel) => {
      panel.scrollTop = panel.scrollHeight;
    });
    const button = await place(page, '.mod-more-btn');
    assert.ok(button.top - button.panelTop < 150, `More stands ${button.top - button.panelTop} px under the top`);
    assert.ok((await place(page, '#lib-panel')).top < 0, "the hero's top is above the window");
    await page.click('.mod-more-btn');
    assert.equal(await inView(page, '.mod-menu'), true);
    const menu = await place(page, '.mod-menu');
    assert.ok(menu.top >= button.bottom || menu.bottom <= button.top, 'the menu stands below or above the button');
    await screenshot(page, 'narrow-860x600-more-menu-near-the-top');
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
