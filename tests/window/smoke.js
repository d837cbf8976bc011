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
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));

  const check = async (name, body) => {
    try {
      const [ok, detail] = await timed(body(), 8000, name);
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

    // Let the page settle so the snapshot shows it drawn.
    await sleep(800);
    report({ type: 'done' });
  };

  if (document.readyState === 'complete') run();
  else window.addEventListener('load', () => run(), { once: true });
})();
