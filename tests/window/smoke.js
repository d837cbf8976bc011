// Injected by the window smoke test into the real page. Reports each check to the test through
// window.webkit.messageHandlers.zorvaneTest, then "done".
(() => {
  const port = window.webkit.messageHandlers.zorvaneTest;
  const report = (message) => port.postMessage(JSON.stringify(message));
  const result = (name, ok, detail) => report({ type: 'result', name, ok: !!ok, detail: String(detail ?? '') });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const timed = (promise, ms, what) =>
    Promise.race([promise, sleep(ms).then(() => { throw new Error(what + ' timed out'); })]);
  // Taken at document start, before the page may replace window.zorvane with its own object.
  const bridge = window.zorvane;
  // Answers the page gets in place of the program's, by command name ({value} or {error}), for texts
  // the program can't be made to give here; every other call goes through.
  const scripted = new Map();
  const passOn = bridge.core.invoke;
  bridge.core.invoke = (name, args) => {
    const a = scripted.get(name);
    if (!a) return passOn(name, args);
    return 'error' in a ? Promise.reject(a.error) : Promise.resolve(a.value);
  };
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));

  const check = async (name, body, ms = 8000) => {
    try {
      const [ok, detail] = await timed(body(), ms, name);
      result(name, ok, detail);
    } catch (error) {
      result(name, false, error && error.message ? error.message : error);
    }
  };

  const run = async () => {
    await check('bridge', async () => [
      bridge && typeof bridge.core.invoke === 'function' && typeof bridge.event.listen === 'function',
      typeof bridge]);

    await check('page', async () => {
      const response = await fetch('/index.html');
      const policy = response.headers.get('content-security-policy') || '';
      const module = await import(new URL('/app.js', location.href).href);
      return [location.href.startsWith('zorvane://app/') && policy.includes("script-src 'self' 'sha256-") &&
              typeof module === 'object' && document.styleSheets.length > 0,
              location.href + ' | ' + policy];
    });

    await check('size', async () => [window.innerWidth === 1180 && window.innerHeight === 780,
      window.innerWidth + 'x' + window.innerHeight]);

    await check('inline-script', async () => {
      window.__smokeInlineRan = false;
      const script = document.createElement('script');
      script.textContent = 'window.__smokeInlineRan = true;';
      document.body.appendChild(script);
      for (let i = 0; i < 40 && violations.length === 0; i++) await sleep(25);
      return [window.__smokeInlineRan === false && violations.some((d) => d.startsWith('script-src')),
              'ran=' + window.__smokeInlineRan + ' violations=' + violations.join(',')];
    });

    await check('policy-details', async () => {
      const settle = () => sleep(300);
      const style = document.createElement('style');
      style.textContent = '#smoke-styled { width: 123px; }';
      document.head.appendChild(style);
      const styled = document.createElement('div');
      styled.id = 'smoke-styled';
      document.body.appendChild(styled);
      const frame = document.createElement('iframe');
      frame.src = '/index.html';
      document.body.appendChild(frame);
      const picture = (src) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(true);
        img.onerror = () => resolve(false);
        img.src = src;
      });
      const dataPicture = await picture('data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7');
      const foreignPicture = await picture('https://example.com/picture.png');
      await settle();
      const width = styled.getBoundingClientRect().width;
      const framed = violations.some((d) => d.startsWith('frame-src'));
      styled.remove();
      frame.remove();
      return [width === 123 && dataPicture && !foreignPicture && framed,
              'style ' + width + ' data ' + dataPicture + ' foreign ' + foreignPicture + ' violations ' + violations.join(',')];
    });

    await check('clipboard', async () => {
      const answer = await bridge.core.invoke('smoke_clipboard', { text: 'Zorvane clipboard check' });
      return [answer.set === true && answer.read === 'Zorvane clipboard check', JSON.stringify(answer)];
    });

    await check('clipboard-from-job', async () => {
      const set = await bridge.core.invoke('smoke_clipboard_job', { text: 'Zorvane clipboard from a job' });
      const read = await bridge.core.invoke('smoke_clipboard_read', {});
      return [set.set === true && read.read === 'Zorvane clipboard from a job', JSON.stringify([set, read])];
    });

    await check('message-box', async () => {
      const answer = await bridge.core.invoke('smoke_fatal', {});
      return [answer.closed_first === true, JSON.stringify(answer)];
    });

    await check('real-command', async () => {
      const answer = await bridge.core.invoke('window_tour', {});
      return [answer === false, JSON.stringify(answer)];
    });

    await check('unknown-command', async () => {
      try {
        const answer = await bridge.core.invoke('no_such_command', {});
        return [false, 'answered ' + JSON.stringify(answer)];
      } catch (error) {
        return [error === 'Command no_such_command not found', JSON.stringify(error)];
      }
    });

    await check('argument-error', async () => {
      try {
        await bridge.core.invoke('status', { online: 'yes' });
        return [false, 'answered'];
      } catch (error) {
        return [typeof error === 'string' && error.length > 0, JSON.stringify(error)];
      }
    });

    await check('progress-order', async () => {
      const seen = [];
      const unlisten = await bridge.event.listen('ruel-progress', (event) => seen.push(event.payload));
      const answer = await bridge.core.invoke('run_doctor', { fix: false });
      const atAnswer = seen.length;
      unlisten();
      const inOrder = seen.every((p, i) => p.done === i + 1 && p.total === 30 && !('doing' in p));
      return [answer && answer.problems === 30 && atAnswer === 30 && inOrder,
              'events before answer: ' + atAnswer + ' answer ' + JSON.stringify(answer)];
    });

    await check('download', async () => {
      const link = document.createElement('a');
      link.href = '/edition.json';
      link.download = 'edition.json';
      document.body.appendChild(link);
      link.click();
      link.remove();
      await sleep(700);
      return [location.href.startsWith('zorvane://app/'), location.href];
    });

    await check('navigation', async () => {
      const before = location.href;
      location.href = 'https://example.com/';
      await sleep(500);
      return [location.href === before, location.href];
    });

    await check('new-window', async () => {
      const opened = window.open('https://example.com/', '_blank');
      const own = window.open('/index.html', '_blank');
      await sleep(300);
      return [opened === null && own === null, String(opened) + ' ' + String(own)];
    });

    await check('permission', async () => {
      const outcome = await new Promise((resolve) => {
        if (!navigator.geolocation) return resolve('no geolocation');
        navigator.geolocation.getCurrentPosition(() => resolve('granted'), (e) => resolve('error ' + e.code),
                                                 { timeout: 5000 });
      });
      return [outcome !== 'granted', outcome];
    });

    await check('fonts-and-pictures', async () => {
      const faces = ['700 16px "Plex Condensed"', '600 16px "Plex Condensed"', '400 16px "Plex Sans"',
                     '400 16px "Plex Mono"'];
      const loaded = await Promise.all(faces.map((face) => document.fonts.load(face)));
      const fontsOk = loaded.every((list) => list.length > 0) && faces.every((face) => document.fonts.check(face));
      const pictures = [['art/embra-hero.webp', 1600, 900], ['art/embra-depot.webp', 960, 540]];
      const sizes = await Promise.all(pictures.map(async ([src]) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        return [img.naturalWidth, img.naturalHeight];
      }));
      const picturesOk = sizes.every(([w, h], i) => w === pictures[i][1] && h === pictures[i][2]);
      return [fontsOk && picturesOk, 'fonts ' + loaded.map((l) => l.length).join(',') + ' pictures ' +
              sizes.map((s) => s.join('x')).join(',')];
    });

    // Home as the page draws it from the real dispatcher: the library's entry, and the mod's status
    // for an empty Plutonium folder, whose main button gets Plutonium. The snapshot shows this screen.
    await check('home', async () => {
      const main = () => document.querySelector('#lib-main button[data-action=get_plutonium]');
      for (let i = 0; i < 120 && !main(); i++) await sleep(50);
      const name = document.querySelector('#lib-name')?.textContent;
      const state = document.querySelector('#lib-state')?.textContent;
      const button = main()?.textContent;
      const shown = document.getElementById('tab-library')?.classList.contains('active');
      const styled = document.getElementById('lib-style') !== null;
      const hero = document.getElementById('lib-panel')?.getBoundingClientRect().height ?? 0;
      const badge = document.getElementById('lib-badge');
      return [name === 'Embra of the Wakent' && shown && styled && hero >= 300 && badge?.hidden === true &&
              state === "Plutonium isn't on this PC yet." && button === 'Get Plutonium',
              'name ' + name + ' shown ' + shown + ' styled ' + styled + ' hero ' + hero + ' badge hidden ' +
              badge?.hidden + ' state ' + state + ' button ' + button];
    });

    // Opening Plutonium watches the started `wine` until Wine runs the launcher, which takes
    // seconds when Wine starts cold: the window goes on drawing meanwhile. The test's `wine` runs
    // until the check lets it end.
    await check('plutonium-watch', async () => {
      await bridge.core.invoke('smoke_wine', { step: 'ready' });
      let answered = false;
      const opened = bridge.core.invoke('open_plutonium', {}).then(
        (value) => { answered = true; return { value }; },
        (error) => { answered = true; return { error }; });
      let frames = 0;
      const frame = () => {
        frames += 1;
        if (frames < 30 && !answered) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      await until(() => frames >= 30 || answered, 'thirty frames or the answer');
      const drawnWhileWatched = frames >= 30 && !answered;
      await bridge.core.invoke('smoke_wine', { step: 'go' });
      const outcome = await opened;
      await bridge.core.invoke('smoke_wine', { step: 'clean' });
      return [drawnWhileWatched && outcome.value === '',
              'frames ' + frames + ' before the answer: ' + drawnWhileWatched + ', answer ' + JSON.stringify(outcome)];
    }, 20000);

    await longWords();

    // Let the page settle so the snapshot shows it drawn.
    await sleep(800);
    report({ type: 'done' });
  };

  // ---- long words at the window's smallest size ----

  const until = async (test, what) => {
    for (let i = 0; !test(); i++) {
      if (i >= 200) throw new Error('never ' + what);
      await sleep(50);
    }
  };
  const sized = (width, height) => async () => {
    const answer = await bridge.core.invoke('smoke_resize', { width, height });
    await until(() => window.innerWidth === width && window.innerHeight === height,
                'sized ' + width + 'x' + height + ' (' + window.innerWidth + 'x' + window.innerHeight + ')');
    return answer.resized === true;
  };

  // What sticks out: the window, the rail, the panel on view or an open dialog scrolled sideways, or a
  // line of text wider than a box it stands in, up to the nearest that scrolls.
  const sticksOut = () => {
    const out = [];
    const scrolls = (name, el) => {
      if (el && el.getClientRects().length && el.scrollWidth > el.clientWidth)
        out.push(name + ' scrolls ' + (el.scrollWidth - el.clientWidth) + ' px sideways');
    };
    scrolls('the window', document.scrollingElement);
    scrolls('the rail', document.querySelector('.rail'));
    const panel = document.querySelector('.panel.active');
    scrolls(panel.id, panel);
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
          if (style.display === 'inline' || style.display === 'contents') continue;
          const edge = box.getBoundingClientRect();
          const wide = lines.find((r) => r.right > edge.right + 1 || r.left < edge.left - 1);
          if (wide) {
            out.push('"' + node.data.slice(0, 30) + '" past ' + box.tagName + '.' + box.className + ': ' +
                     Math.round(wide.right - edge.right) + ' px');
            break;
          }
          if (box === root || style.overflowX === 'auto' || style.overflowX === 'scroll') break;
        }
      }
    }
    return out;
  };

  const NOTE_LINE = 'Reworked mods/vr_transit_morvil/scripts/zm/zm_transit_depot_lights_flicker_fix_after_round_ten_power.gsc';
  const LONG_WORD = 'Depotlights'.repeat(455).slice(0, 5000);
  const pathWith = (word) => 'C:\\Users\\Player\\AppData\\Local\\Plutonium\\storage\\t6\\mods\\' + word + '\\mod.ff';
  const failure = (word) => ({ code: 'io', message: "Couldn't replace " + pathWith(word) + ': the file is in use.',
                               fix: word, refused: false, details: null });
  const release = (version, word, over) => Object.assign({ version, published: '2026-11-02T18:00:00Z', channel: 'stable',
    state: 'earlier', newest: false, installed: false, pulled: false, summary: word, listed_by: 'feed' }, over);

  // Each screen: the answers that carry `word`, how to have it read them again, and when it has.
  const screens = {
    "What's new": {
      id: 'releases',
      answers: (word) => ({
        releases: { value: { mod: { id: 'ruel', name: word }, feed: true, installed: null, newest: '1.5.0', newest_from: 'feed',
          update_available: false, releases: [release('1.5.0', word, { newest: true }), release('1.4.0', word)],
          problems: { feed: null, page: null }, sources: { releases: pathWith(word), notes: '', newest: '' } } },
        release_notes: { value: { version: '1.5.0', notes_state: 'ok', summary: word, notes_error: null,
          notes: { fixed: [NOTE_LINE, word], added: [word], changed: [], known_issues: [word] },
          counts: { fixed: 2, added: 1, changed: 0, known_issues: 1 } } },
      }),
      again: () => document.querySelector('#tab-releases .wn-actions .btn').click(),
      drawn: (word) => document.querySelector('#tab-releases .wn-head p')?.textContent.includes(word) &&
        document.querySelectorAll('#tab-releases .wn-notes').length === 2,
    },
    'Your setup': {
      id: 'doctor',
      answers: (word) => ({
        run_doctor: { value: { mod_id: 'ruel', checked: true, summary: failure(word).message, fixed: [], set_aside: 0, aside: [],
          your_files_kept: false, exact: { files: 'missing: ' + pathWith(word) },
          findings: [{ id: 'files', state: 'problem', title: word, detail: pathWith(word) + ' is missing.', action: 'repair' },
                     { id: 'plutonium', state: 'ok', title: word, detail: pathWith(word), action: 'none' }] } },
      }),
      again: () => window.zorvane.emit('doctor:run', false),
      drawn: (word) => document.querySelector('#findings .finding .t')?.textContent === word,
    },
    Home: {
      id: 'library',
      answers: (word) => ({ status: { error: failure(word) } }),
      again: () => window.zorvane.changed('mods', {}),
      drawn: (word) => document.querySelector('#lib-why .mod-alert')?.textContent.includes(word),
    },
    'This app': {
      id: 'about',
      answers: (word) => ({ app_info: { value: { version: '0.1.0', app_home: pathWith(word), log: pathWith(word),
        window_data: pathWith(word), plutonium: { using: pathWith(word), looks_right: false, how: 'chosen',
          chosen: pathWith(word), chosen_missing: true, found: [pathWith(word)] } } } }),
      again: () => window.zorvane.changed('plutonium-folder', {}),
      drawn: (word) => document.querySelector('#ab-folder .ab-path')?.textContent.includes(word),
    },
  };

  const longWords = async () => {
    await check('smallest-size', async () => [await sized(860, 600)(), window.innerWidth + 'x' + window.innerHeight], 20000);
    for (const [name, screen] of Object.entries(screens)) {
      await check('long-words ' + name, async () => {
        const seen = [];
        for (const word of [NOTE_LINE, LONG_WORD]) {
          scripted.clear();
          for (const [cmd, a] of Object.entries(screen.answers(word))) scripted.set(cmd, a);
          window.zorvane.show(screen.id);
          screen.again();
          await until(() => screen.drawn(word), name + ' drawn');
          for (const fold of document.querySelectorAll('.panel.active details')) fold.open = true;
          seen.push(...sticksOut().map((s) => word.length + ' characters: ' + s));
        }
        return [seen.length === 0, seen.join('; ')];
      }, 20000);
    }
    await check('long-words the log box', async () => {
      scripted.clear();
      scripted.set('save_logs', { value: { path: pathWith(NOTE_LINE), included: [NOTE_LINE], no_game_log: false, tail: LONG_WORD,
        message: 'Saved ' + NOTE_LINE + '.zip in Downloads.' } });
      await window.zorvane.getLogs(null, null);
      const seen = sticksOut();
      document.getElementById('logbox-done').click();
      return [seen.length === 0, seen.join('; ')];
    }, 20000);
    // Tab pressed on the keyboard in the open log box: every stop the focus comes to is one of the
    // box's own, never the rail or the screen behind it.
    await check('log-box-tab', async () => {
      scripted.clear();
      scripted.set('save_logs', { value: { path: pathWith('log'), included: ['the app log'], no_game_log: false,
        tail: 'line', message: 'Saved Ruel-log.zip in Downloads.' } });
      await window.zorvane.getLogs(null, null);
      const box = document.getElementById('logbox');
      // Where the focus stands after each Tab (taken as the next key comes, and once after the last).
      const seen = [];
      let tabs = 0;
      const take = () => seen.push(document.activeElement);
      const key = (e) => {
        if (e.key !== 'Tab') return;
        if (tabs > 0) take();
        tabs += 1;
      };
      window.addEventListener('keydown', key, true);
      let answer;
      try {
        answer = await bridge.core.invoke('smoke_keys', { keys: ['Tab', 'Tab', 'Tab', 'Tab', 'Tab'] });
        await until(() => tabs >= 5, 'five Tabs (' + tabs + ')');
        await sleep(300);
        take();
      } finally {
        window.removeEventListener('keydown', key, true);
      }
      const names = seen.map((el) => (el && (el.id || el.className || el.tagName)) || 'nothing');
      const inBox = seen.length === 5 && seen.every((el) => el && box.contains(el));
      document.getElementById('logbox-done').click();
      return [answer.pressed === 5 && inBox, names.join(', ')];
    }, 20000);
    // Back to the start: the program's own answers, the first size and Home.
    scripted.clear();
    try {
      await timed(sized(1180, 780)(), 20000, 'the first size');
      window.zorvane.show('library');
      window.zorvane.changed('mods', {});
    } catch (error) {
      result('back-to-start', false, error.message);
    }
  };

  if (document.readyState === 'complete') run();
  else window.addEventListener('load', () => run(), { once: true });
})();
