// This app: which Plutonium folder the app uses and choosing another, the app's version and its
// update, and the app's own files.
import { SITE, addStyle, focusKeeper, gb, h, messageOf, progressBox } from './common.js';

export const UNREACHED = ['not_found', 'offline', 'server_error'];

const HOW = {
  given: 'This run of the app was told which folder to use (a test or the command line), so your choice applies to the next normal start.',
  chosen: 'You chose this folder.',
  found: 'The app found this folder by itself.',
  guess: "The app didn't find Plutonium, so this is where it looks first. Choose your Plutonium folder below if it is somewhere else.",
};

const STYLE = `
.ab-grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(320px, 1fr)); gap: var(--s4); align-items: start; max-width: 1100px; }
.ab-card { background: var(--bg-1); border: 1px solid var(--edge); border-radius: var(--r-l); padding: 20px 22px; min-width: 0; }
.ab-card h3 { font: 600 var(--t-s) var(--display); letter-spacing: 0.12em; text-transform: uppercase; color: var(--text-3); margin: 0 0 12px; }
.ab-big { font: 700 var(--t-xl) var(--display); }
.ab-path { display: block; font: 12.5px ui-monospace, Consolas, monospace; color: var(--bone); overflow-wrap: anywhere; }
.ab-muted { font-size: 13px; color: var(--text-3); margin-top: 6px; }
.ab-ok { font-size: 13px; color: var(--ok); margin-top: 8px; }
.ab-bad { font-size: 13px; color: #ff8a7a; margin-top: 8px; }
.ab-row { display: flex; flex-wrap: wrap; gap: 8px; margin-top: 10px; }
.ab-found { display: flex; flex-direction: column; gap: 6px; margin-top: 10px; }
.ab-found .btn { justify-content: flex-start; text-align: left; font: 500 12px ui-monospace, Consolas, monospace; overflow-wrap: anywhere; }
.ab-input { flex: 1 1 260px; min-width: 0; background: var(--char); color: var(--bone); border: 1px solid var(--line); border-radius: 8px;
  padding: 7px 10px; font: 13px ui-monospace, Consolas, monospace; user-select: text; -webkit-user-select: text; }
.ab-input:focus { outline: none; border-color: var(--fire); }
.ab-new { margin-top: 14px; padding-top: 12px; border-top: 1px solid var(--line); }
.ab-head { font-weight: 600; color: var(--bone); }
.ab-new ul { margin: 6px 0 0; padding-left: 18px; font-size: 13.5px; color: var(--bone); }
.ab-new li + li { margin-top: 3px; }
/* Messages and the newer app's notes come from outside the page: a long word in them wraps. */
.ab-big, .ab-muted, .ab-ok, .ab-bad, .ab-head, .ab-new ul { overflow-wrap: anywhere; }
`;

// A path with a break opportunity after every slash and backslash, so it wraps at folder boundaries.
function pathEl(path) {
  const pieces = String(path ?? '').split(/(?<=[\\/])/);
  const out = h('span', { class: 'ab-path' });
  pieces.forEach((piece, i) => {
    if (i > 0) out.append(document.createElement('wbr'));
    out.append(piece);
  });
  return out;
}

export const view = {
  id: 'about',
  title: 'This app',
  modes: ['online', 'lan'],
  where: 'any',
  mount(section, app) {
    addStyle('ab-style', STYLE);

    let info = null;
    let note = null;
    let upd = null;
    let asked = false;
    let asking = 0;
    // A link that didn't open, and where its button stands ("links" or "update").
    let linkTrouble = null;

    const grid = h('div', { class: 'ab-grid' });
    section.append(
      h('div', { class: 'screen-head' },
        h('div', null,
          h('h2', { text: 'This app' }),
          h('p', { text: 'Which Plutonium folder the app uses, where its own files are, and where to find us.' }))),
      grid,
    );
    const input = h('input', {
      type: 'text',
      class: 'ab-input',
      placeholder: 'Paste the full path of your Plutonium folder',
      'aria-label': 'Plutonium folder',
      'data-keep': 'path',
      spellcheck: 'false',
      onkeydown: (e) => {
        if (e.key === 'Enter') useTyped();
      },
    });
    const { box: progressEl, progress } = progressBox();

    const muted = (text) => h('div', { class: 'ab-muted', text });
    const good = (text) => h('div', { class: 'ab-ok', text });
    const bad = (text) => h('div', { class: 'ab-bad', text });

    function open(url, where) {
      linkTrouble = null;
      app.openLink(url).catch((e) => {
        linkTrouble = { where, text: messageOf(e) };
        draw();
      });
    }

    // ---- loading and choosing ----
    async function load() {
      const n = ++asking;
      let answer;
      try {
        answer = await app.call('app_info');
      } catch (e) {
        answer = { error: messageOf(e) };
      }
      if (n !== asking) return;
      info = answer ?? { error: 'No answer.' };
      draw();
    }

    async function choose(path) {
      note = null;
      const n = ++asking;
      try {
        const answer = await app.call('choose_plutonium', { path });
        if (n === asking) info = answer;
        note = { ok: path === null ? 'Your choice is forgotten: the app uses the folder it finds by itself.' : 'Using that folder now. Every screen shows what is in it.' };
        input.value = '';
        app.changed('plutonium-folder', { path });
      } catch (e) {
        note = { bad: messageOf(e) };
      }
      draw();
    }

    function useTyped() {
      const path = input.value.trim();
      if (path) choose(path);
    }

    // ---- drawing ----
    // Every draw builds the cards anew: the control of the same name (the input too) keeps the focus.
    const keep = focusKeeper(grid, { waits: () => app.busy || upd?.busy === true, fallback: 'again' });
    const draw = () => keep.redraw(drawNow);
    function drawNow() {
      grid.replaceChildren();
      if (!info) {
        grid.append(h('div', { class: 'muted', text: 'Reading…' }));
        return;
      }
      if (info.error !== undefined) {
        grid.append(bad(String(info.error)));
        return;
      }
      grid.append(folderCard(), appCard(), filesCard());
    }

    function folderCard() {
      const pl = info.plutonium ?? {};
      const how = HOW[pl.how] ?? '';
      const line = pl.looks_right ? muted(how) : bad(`Plutonium isn't in this folder. ${how}`.trim());
      const others = (Array.isArray(pl.found) ? pl.found : []).filter((f) => String(f) !== String(pl.using));
      return h('div', { class: 'ab-card', id: 'ab-folder' },
        h('h3', { text: 'Plutonium folder' }),
        pathEl(pl.using),
        line,
        pl.chosen_missing
          ? bad(`The folder you chose can't be used (it isn't there any more, or it is the app's own folder): ${pl.chosen ?? ''}`)
          : null,
        others.length
          ? [
            muted('Other Plutonium folders on this PC:'),
            h('div', { class: 'ab-found' }, others.map((f) =>
              h('button', { type: 'button', class: 'btn btn-small', 'data-keep': `found:${f}`, title: 'Use this folder', text: String(f), onclick: () => choose(String(f)) }))),
          ]
          : null,
        h('div', { class: 'ab-row' }, input, h('button', { type: 'button', class: 'btn btn-small', id: 'ab-use', 'data-keep': 'use', text: 'Use this folder', onclick: useTyped })),
        pl.chosen
          ? h('div', { class: 'ab-row' }, h('button', { type: 'button', class: 'btn btn-small btn-ghost', id: 'ab-forget', 'data-keep': 'forget', text: 'Forget my choice', onclick: () => choose(null) }))
          : null,
        note?.ok ? good(note.ok) : note?.bad ? bad(note.bad) : null);
    }

    function appCard() {
      return h('div', { class: 'ab-card', id: 'ab-app' },
        h('h3', { text: 'The app' }),
        h('div', { class: 'ab-big', text: `Zorvane ${info.version ?? ''}` }),
        muted('Unofficial. Not affiliated with or endorsed by Activision or Treyarch.'),
        h('div', { class: 'ab-row' },
          h('button', { type: 'button', class: 'btn btn-small', 'data-keep': 'site', text: 'Zorvane', onclick: () => open(SITE.mod, 'links') }),
          h('button', { type: 'button', class: 'btn btn-small', 'data-keep': 'report', text: 'Report a bug', onclick: () => open(SITE.report, 'links') }),
          h('button', { type: 'button', class: 'btn btn-small', 'data-keep': 'chat', text: 'Discord', onclick: () => open(SITE.chat, 'links') })),
        muted('These open in your browser.'),
        linkTrouble?.where === 'links' ? bad(linkTrouble.text) : null,
        updateBox());
    }

    function updateBox() {
      const v = app.appVersion;
      const j = app.appJustUpdated;
      const box = h('div', { class: 'ab-new', id: 'ab-new' });
      if (j) box.append(good(`Updated from ${j.from} to ${j.to}. Your old copy is kept until this one has started once more.`));
      if (!v) {
        box.append(muted('Checking for a newer app…'));
        return box;
      }
      const checkAgain = (label = 'Check again') => h('button', {
        type: 'button',
        class: 'btn btn-small btn-ghost',
        'data-keep': 'again',
        text: label,
        onclick: () => {
          upd = null;
          linkTrouble = null;
          asked = true;
          app.checkAppVersion();
        },
      });
      if (v.problem) {
        if (UNREACHED.includes(v.problem.code) && !asked) box.append(h('div', { class: 'ab-row' }, checkAgain('Check for a newer app')));
        else box.append(muted(String(v.problem.message ?? '')), h('div', { class: 'ab-row' }, checkAgain()));
        return box;
      }
      if (!v.newer) {
        box.append(good(`You have the newest version (${v.have}).`), h('div', { class: 'ab-row' }, checkAgain()));
        if (v.last?.state === 'failed' && !j) box.append(muted(`The last update didn't happen: ${v.last.message ?? ''}`));
        return box;
      }
      const newest = v.newest ?? {};
      box.append(h('div', { class: 'ab-head', text: `Zorvane ${newest.version} is out${newest.date ? ` (${newest.date})` : ''}. You have ${v.have}.` }));
      if (newest.summary) box.append(muted(newest.summary));
      if (Array.isArray(newest.changes) && newest.changes.length) box.append(h('ul', null, newest.changes.map((c) => h('li', { text: String(c) }))));
      if (v.how === 'here') {
        box.append(
          h('div', { class: 'ab-row' },
            h('button', { type: 'button', class: 'btn btn-fire', id: 'ab-update', 'data-keep': 'update', text: `Update to ${newest.version}`, disabled: app.busy || upd?.busy === true, onclick: () => takeUpdate() }),
            checkAgain()),
          muted(`Downloads ${gb(v.file?.size)}, checks it against Zorvane's fingerprint, and opens the new version; this window then closes. Your copy stays as it is until the new one has opened.`),
        );
      } else {
        box.append(
          h('div', { class: 'ab-row' },
            h('button', { type: 'button', class: 'btn', id: 'ab-get', 'data-keep': 'get', text: `Get ${newest.version} from Zorvane`, onclick: () => open(v.page, 'update') }),
            checkAgain()),
          muted(`${v.why ?? ''} The button opens the releases page in your browser.`.trim()),
        );
      }
      if (linkTrouble?.where === 'update') box.append(bad(linkTrouble.text));
      if (v.last?.state === 'failed' && !upd?.bad) box.append(muted(`The last try didn't happen: ${v.last.message ?? ''}`));
      box.append(progressEl);
      if (upd?.ok) box.append(good(upd.ok));
      else if (upd?.bad) box.append(bad(upd.bad));
      return box;
    }

    function filesCard() {
      return h('div', { class: 'ab-card', id: 'ab-files' },
        h('h3', { text: "The app's own files" }),
        muted("Downloads in progress, files the app moved aside while fixing your setup, and the app's log:"),
        pathEl(info.app_home),
        muted('The log:'),
        pathEl(info.log),
        muted("The window's own data (what its screens remember between starts):"),
        pathEl(info.window_data),
        h('div', { class: 'ab-row' },
          h('button', { type: 'button', class: 'btn btn-small', 'data-keep': 'app-folder', text: "Show the app's folder", onclick: () => app.call('show_app_folder').catch(() => {}) })));
    }

    // ---- self-update ----
    async function takeUpdate() {
      upd = { busy: true };
      draw();
      let failed = false;
      try {
        const r = await app.job(progress, () => app.call('app_update'));
        if (r === null) {
          upd = null;
        } else {
          upd = { ok: `Zorvane ${r?.to ?? ''} is open in its own window and has taken this one's place. This window closes now.` };
        }
      } catch (e) {
        upd = { bad: messageOf(e) };
        failed = true;
      }
      draw();
      if (failed) app.checkAppVersion();
    }

    // ---- triggers ----
    app.onChanged('plutonium-folder', () => {
      if (!note) load();
    });
    app.onChanged('app-version', () => {
      if (!upd?.busy) draw();
    });
    app.on('busy', () => {
      if (info && !upd?.busy) draw();
    });

    draw();
    load();
  },
};
