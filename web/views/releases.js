// What's new: every version the maker's list of releases names, newest first, with each one's notes,
// read three at a time; the newest card can install or update when the releases page named it.
import { ART, addStyle, gb, h, messageOf, progressBox, reveal } from './common.js';

const WORKERS = 3;
const FALLBACK_NAME = 'Embra of the Wakent';

const SECTIONS = [
  ['fixed', 'Fixed', 'fixed'],
  ['added', 'Added', 'added'],
  ['changed', 'Changed', ''],
  ['known_issues', 'Known issues', 'known'],
];
const COUNT_WORDS = {
  fixed: (n) => `${n} fixed`,
  added: (n) => `${n} added`,
  changed: (n) => `${n} changed`,
  known_issues: (n) => (n === 1 ? '1 known issue' : `${n} known issues`),
};

const STYLE = `
.wn-head { display: flex; flex-wrap: wrap; align-items: flex-end; justify-content: space-between; gap: 20px; margin-bottom: 14px; }
.wn-head > :first-child { flex: 1 1 380px; min-width: 0; }
.wn-head h2 { font: 700 var(--t-2xl) / 1.05 var(--display); letter-spacing: 0.01em; margin: 0 0 6px; }
.wn-head p { margin: 0; max-width: 76ch; }
.wn-head.art { position: relative; min-height: 170px; align-items: flex-end; padding: var(--s5) var(--s5) 20px;
  border-radius: var(--r-xl); border: 1px solid var(--edge); overflow: hidden;
  background-image: linear-gradient(90deg, var(--bg) 0%, rgba(12, 8, 7, 0.9) 34%, rgba(12, 8, 7, 0.25) 70%, rgba(12, 8, 7, 0.1) 100%),
    linear-gradient(0deg, rgba(12, 8, 7, 0.92) 0%, rgba(12, 8, 7, 0.72) 48%, rgba(12, 8, 7, 0) 85%), var(--band);
  background-size: cover; background-position: right 38%; }
.wn-head.art p { color: var(--text-2); }
.wn-strip { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 18px; font-size: 14px; color: var(--bone-dim); margin-bottom: 14px; }
.wn-strip b { font-weight: 600; color: var(--bone); }
.wn-strip:empty { display: none; }
.wn-list { display: flex; flex-direction: column; gap: 12px; }
.wn-card { background: var(--char-2); border: 1px solid var(--line); border-radius: 14px; padding: 16px 18px; }
.wn-card.newest { border-color: rgba(255, 177, 92, 0.45); background: linear-gradient(160deg, var(--char-3), var(--char-2)); }
.wn-card.pulled { opacity: 0.6; }
.wn-notice { margin-top: 12px; margin-bottom: 12px; font-size: 14px; color: var(--bone); border-color: #5a3a16; }
.wn-top { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 12px; }
.wn-ver { font: 700 28px / 1.1 var(--cond); letter-spacing: 0.02em; }
.wn-date { font-size: 13px; color: var(--muted); }
.wn-tag { border-radius: 99px; padding: 2px 9px; border: 1px solid var(--line); font: 600 11px var(--cond); letter-spacing: 0.1em;
  text-transform: uppercase; color: var(--bone-dim); }
.wn-tag.newest { background: rgba(255, 177, 92, 0.14); color: var(--fire-hot); }
.wn-tag.installed { background: var(--ok); color: var(--char); border-color: var(--ok); }
.wn-tag.bad { border-color: #5a2416; color: #ff8a7a; }
.wn-act { margin-left: auto; }
.wn-act .muted { font-size: 13px; }
.wn-actcol { display: flex; flex-direction: column; align-items: flex-end; gap: 6px; }
.wn-why { font-size: 12.5px; color: var(--muted); max-width: 34ch; text-align: right; }
.wn-sum { font-size: 15px; color: var(--bone); max-width: 90ch; margin-top: 8px; }
.wn-counts { display: flex; flex-wrap: wrap; gap: 6px; margin-top: 10px; }
.wn-count { font-size: 12.5px; padding: 1px 9px; border-radius: 99px; background: var(--char); border: 1px solid var(--line); color: var(--bone-dim); }
.wn-count.fixed { color: var(--ok); border-color: #3d5a32; }
.wn-count.added { color: var(--fire-hot); border-color: #5a3a16; }
.wn-count.known { color: var(--muted); }
.wn-muted { font-size: 13px; color: var(--muted); }
.wn-notes { margin-top: 10px; }
.wn-notes summary { font-size: 13.5px; color: var(--fire-hot); cursor: pointer; }
.wn-sec { margin-top: 10px; font: 600 13px var(--cond); letter-spacing: 0.1em; text-transform: uppercase; color: var(--fire-hot); }
.wn-sec.known { color: var(--muted); }
.wn-notes ul { margin: 4px 0 0; padding-left: 18px; font-size: 14px; color: var(--bone-dim); }
.wn-src { margin-top: 14px; }
.wn-src summary { font-size: 12.5px; color: var(--muted); cursor: pointer; }
.wn-src p { font-size: 13px; color: var(--muted); max-width: 90ch; }
.wn-src code { display: block; margin-top: 4px; font: 12px ui-monospace, Consolas, monospace; color: var(--bone-dim); overflow-wrap: anywhere; }
/* The mod's name, the versions and their notes come from outside the page: a long word in them wraps. */
.wn-head p, .wn-strip, .wn-card { overflow-wrap: anywhere; }
`;

// A date in the player's language with year, short month and day, or '' when it doesn't read as one.
export function dateOf(published) {
  if (!published) return '';
  const d = new Date(published);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' });
}

export function noticeText(answer) {
  const problems = answer?.problems ?? {};
  const feed = problems.feed ?? null;
  const page = problems.page ?? null;
  const mine = answer?.installed ? ' Your installed version is below.' : '';
  if (feed && page) {
    if (feed.code === 'offline' || page.code === 'offline') {
      return `Couldn't reach Zorvane, so the releases can't be shown right now.${mine} Check your internet connection, then press Check again.`;
    }
    return `Zorvane couldn't be read just now, so the releases can't be shown.${mine} Press Check again in a moment.`;
  }
  if (feed) {
    const both = answer.installed && answer.installed !== answer.newest;
    return `Only the newest version${both ? ' and the installed one are' : ' is'} shown: Zorvane's list of releases couldn't be read just now.`;
  }
  if (page) {
    return "The releases page couldn't be reached, so the app can't install or update from here right now. The list below is Zorvane's list of releases. Press Check again in a moment.";
  }
  return '';
}

function mainTag(row) {
  if (row.pulled) return ['Taken back', 'bad'];
  if (row.newest) return ['Newest', 'newest'];
  if (row.installed) return ['Installed', 'installed'];
  if (row.state === 'later') return ['Not offered yet', ''];
  return ['Earlier', ''];
}

export const view = {
  id: 'releases',
  title: "What's new",
  modes: ['online', 'lan'],
  where: 'any',
  mount(section, app) {
    addStyle('wn-style', STYLE);

    let answer = null;
    let flags = null;
    let flagsRead = false;
    let error = null;
    let asking = 0;
    let notes = new Map();
    let lastMod = app.mod?.id ?? null;

    const modId = () => app.mod?.id ?? null;
    const releaseMod = () => (answer ? answer.feed === true : !app.mod || app.mod.kind === 'release');
    const modName = () => answer?.mod?.name || app.mod?.name || FALLBACK_NAME;
    const devCopy = () => flags?.developer_copy === true;

    const lead = h('p', { class: 'muted' });
    const again = h('button', { type: 'button', class: 'btn', text: 'Check again', onclick: () => load(true) });
    const head = h('div', { class: 'wn-head' },
      h('div', null, h('h2', { text: "What's new" }), lead),
      h('div', { class: 'wn-actions' }, again));
    const strip = h('div', { class: 'wn-strip' });
    const noticeHolder = h('div');
    const { box: progressEl, progress } = progressBox();
    const resultBox = h('div', { class: 'result', hidden: true });
    const list = h('div', { class: 'wn-list' });
    const sources = h('div');
    section.append(head, strip, noticeHolder, progressEl, resultBox, list, sources);

    function say(kind, text) {
      resultBox.className = `result ${kind}`;
      resultBox.textContent = text;
      resultBox.hidden = !text;
      if (text) reveal(resultBox);
    }

    // ---- the install button ----
    function action(row) {
      if (!row.newest || row.pulled || !answer || answer.feed !== true || answer.newest_from !== 'page') return null;
      if (row.installed) return h('span', { class: 'muted', text: 'You have this one.' });
      if (answer.installed && answer.update_available === false) {
        return h('span', { class: 'muted', text: `Your copy (${answer.installed}) is newer than this one.` });
      }
      let why = '';
      if (!flagsRead) why = 'Reading your setup…';
      else if (!flags) why = "Your setup couldn't be read. Press Check again.";
      else if (flags.developer_copy) why = 'This is your developer copy, so the app leaves it alone: it never updates it.';
      else if (flags.game_running) why = 'Close Black Ops II first.';
      else if (!answer.installed && flags.plutonium?.installed === false) why = "Plutonium isn't on this PC yet: Home says how to get it.";
      const off = why !== '';
      return h('div', { class: 'wn-actcol' },
        h('button', {
          type: 'button',
          class: 'btn btn-fire',
          'data-off': off ? '1' : '',
          disabled: off || app.busy,
          text: answer.installed ? `Update to ${row.version}` : 'Install',
          onclick: () => install(),
        }),
        off ? h('div', { class: 'wn-why', text: why }) : null);
    }

    // ---- one card ----
    function notesLine(n) {
      if (!n || n.notes_state !== 'missing' || !n.notes_error) return null;
      const offline = n.notes_error.code === 'offline';
      if (offline && answer?.problems?.feed?.code === 'offline') return null;
      return h('div', {
        class: 'wn-muted',
        style: 'margin-top: 6px',
        text: offline ? 'Its notes couldn\'t be downloaded just now.' : String(n.notes_error.message ?? ''),
      });
    }

    function card(row) {
      const n = notes.get(row.version);
      const full = n?.notes_state === 'ok' ? n : null;
      const [tag, tagClass] = mainTag(row);
      const date = dateOf(row.published);
      const summary = full?.summary || row.summary || '';
      const sections = full ? SECTIONS.filter(([key]) => Array.isArray(full.notes?.[key]) && full.notes[key].length > 0) : [];
      const chips = full ? SECTIONS.filter(([key]) => Number(full.counts?.[key]) > 0) : [];
      let cls = 'wn-card';
      if (row.newest) cls += ' newest';
      if (row.pulled) cls += ' pulled';
      return h('article', { class: cls, 'data-version': row.version },
        h('div', { class: 'wn-top' },
          h('span', { class: 'wn-ver', text: row.version }),
          date ? h('span', { class: 'wn-date', text: date }) : null,
          h('span', { class: tagClass ? `wn-tag ${tagClass}` : 'wn-tag', text: tag }),
          row.installed && tag !== 'Installed' ? h('span', { class: 'wn-tag installed', text: 'Installed' }) : null,
          row.channel && row.channel !== 'stable' ? h('span', { class: 'wn-tag', text: row.channel }) : null,
          h('div', { class: 'wn-act' }, action(row))),
        summary ? h('div', { class: 'wn-sum', text: summary }) : null,
        chips.length
          ? h('div', { class: 'wn-counts' }, chips.map(([key, , c]) =>
            h('span', { class: c ? `wn-count ${c}` : 'wn-count', text: COUNT_WORDS[key](Number(full.counts[key])) })))
          : null,
        n ? null : h('div', { class: 'wn-muted', style: 'margin-top: 4px', text: 'Reading its notes…' }),
        sections.length
          ? h('details', { class: 'wn-notes' },
            h('summary', { text: 'Read the full notes' }),
            sections.map(([key, heading, c]) => [
              h('div', { class: c ? `wn-sec ${c}` : 'wn-sec', text: heading }),
              h('ul', null, full.notes[key].map((t) => h('li', { text: String(t) }))),
            ]))
          : null,
        notesLine(n),
        row.installed && row.listed_by === 'installed' && !row.newest
          ? h('div', {
            class: 'wn-muted',
            style: 'margin-top: 6px',
            text: answer?.problems?.feed
              ? 'This is the version in your mods folder.'
              : "This is the version in your mods folder. Zorvane's list of releases doesn't name it.",
          })
          : null);
    }

    function redrawCard(version) {
      const row = (answer?.releases ?? []).find((r) => r.version === version);
      const old = [...list.children].find((c) => c.dataset.version === version);
      if (row && old) old.replaceWith(card(row));
    }

    // ---- drawing ----
    function draw() {
      const art = ART[modId()];
      head.classList.toggle('art', Boolean(art));
      head.style.setProperty('--band', art ? `url("${art.card}")` : 'none');
      lead.textContent = releaseMod()
        ? `Every version of ${modName()}, newest first, with what each one fixed, added and changed.`
        : '';
      strip.replaceChildren();
      noticeHolder.replaceChildren();
      list.replaceChildren();
      sources.replaceChildren();
      again.disabled = app.busy;

      if (releaseMod() && (answer || flagsRead)) {
        const installed = answer ? answer.installed : flags?.installed;
        let newest;
        if (answer?.newest) newest = h('b', { text: answer.newest });
        else if (answer) newest = h('b', { text: "couldn't check" });
        else newest = h('b', { text: 'checking…' });
        strip.append(
          h('span', null, 'Installed: ', h('b', { text: installed || 'not installed' })),
          h('span', null, 'Newest: ', newest),
        );
        if (answer?.update_available === true && answer.newest_from === 'page' && !devCopy()) {
          strip.append(h('span', { class: 'wn-tag newest', text: 'Update ready' }));
        }
        if (devCopy()) strip.append(h('span', { class: 'muted', text: 'your developer copy: the app leaves it alone' }));
      }

      if (error) {
        list.append(h('div', { class: 'wn-card' }, h('div', { class: 'wn-sum', text: "The releases couldn't be read just now. Press Check again." })));
        return;
      }
      if (!answer) {
        list.append(h('div', { class: 'wn-muted', text: 'Reading the releases…' }));
        return;
      }
      if (answer.feed !== true) {
        list.append(h('div', { class: 'wn-card' },
          h('div', { class: 'wn-sum', text: `${modName()} has no list of releases.` }),
          h('div', { class: 'wn-muted', text: answer.no_feed ?? '' })));
        return;
      }
      const notice = noticeText(answer);
      if (notice) noticeHolder.append(h('div', { class: 'wn-card wn-notice', text: notice }));
      for (const row of Array.isArray(answer.releases) ? answer.releases : []) list.append(card(row));
      const src = answer.sources ?? {};
      sources.append(h('details', { class: 'wn-src' },
        h('summary', { text: 'Where this comes from' }),
        h('p', {
          text: "The releases are Zorvane's public list of releases; each one's notes are its own release file, the same one an install checks; the newest is the one the releases page's Download button gives. The app reads them and never signs in.",
        }),
        ['releases', 'notes', 'newest'].filter((k) => src[k]).map((k) => h('code', { text: String(src[k]) }))));
    }

    // ---- loading ----
    async function load(fresh) {
      const n = ++asking;
      if (fresh) say('', '');
      error = null;
      answer = null;
      flags = null;
      flagsRead = false;
      notes = new Map();
      draw();
      const id = modId();

      if (releaseMod()) {
        let s = null;
        try {
          s = await app.call('status', { online: false, modId: id });
        } catch {
          s = null;
        }
        if (n !== asking) return;
        flags = s && typeof s === 'object' ? s : null;
        flagsRead = true;
        draw();
      }

      let a = null;
      try {
        a = await app.call('releases', { modId: id });
      } catch (e) {
        if (n !== asking) return;
        error = e;
      }
      if (n !== asking) return;
      answer = error ? null : a;
      draw();
      if (!answer || answer.feed !== true) return;

      const queue = (Array.isArray(answer.releases) ? answer.releases : []).map((r) => r.version);
      const worker = async () => {
        while (queue.length) {
          const version = queue.shift();
          let got;
          try {
            got = await app.call('release_notes', { modId: id, version });
          } catch (e) {
            got = { version, notes_state: 'missing', notes_error: { code: e?.code ?? 'error', message: "Its notes couldn't be read." } };
          }
          if (n !== asking) return;
          notes.set(version, got);
          redrawCard(version);
        }
      };
      await Promise.all(Array.from({ length: WORKERS }, worker));
    }

    // ---- install ----
    async function install() {
      if (app.busy) return;
      say('', '');
      const id = modId();
      try {
        const r = await app.job(progress, () => app.call('install', { version: null, modId: id }));
        if (r === null) return;
        let text = r?.message || 'Done.';
        const files = r?.fetch?.downloaded_files;
        if (files) text += ` Downloaded ${files} file(s), ${gb(r.fetch.downloaded_bytes)}.`;
        say('ok', text);
        app.changed('mods', { mod: id });
      } catch (e) {
        say('error', messageOf(e));
      }
    }

    // ---- triggers ----
    app.on('busy', (b) => {
      again.disabled = b;
      for (const btn of list.querySelectorAll('.wn-act button')) btn.disabled = b || btn.dataset.off === '1';
    });
    app.on('job-done', () => load(false));
    app.onChanged(['mods', 'plutonium-folder'], () => load(false));
    app.onMod((entry) => {
      const id = entry?.id ?? null;
      if (id === lastMod) return;
      lastMod = id;
      say('', '');
      load(true);
    });

    load(true);
  },
};
