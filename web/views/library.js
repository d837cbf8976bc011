// Home: the library list and the selected mod's card. The program's status answer says what state the
// mod is in and which actions exist; this screen draws that and turns each action id into a command.
import { ART, SITE, addStyle, count, focusKeeper, gb, h, markStarting, messageOf, openPlutonium, reveal } from './common.js';
import { changeLists, news, waiting, waitsOnPlutonium, watch } from './home_public.js';

const LOOK_MS = 3000;
const KINDS = { release: 'Black Ops II Zombies mod' };
const MODES = { online: 'Online' };
const DOING = { install: 'Installing', update: 'Updating', check: 'Checking files', remove: 'Removing', play: 'Starting' };
const UPKEEP = new Set(['check', 'remove', 'open_folder']);
const CANT_PLAY = "It can't be played now.";

const STYLE = `
.lib { display: grid; grid-template-columns: 236px minmax(0, 1fr); gap: var(--s5); max-width: 1240px; align-items: start; }
.lib.solo { grid-template-columns: minmax(0, 1fr); }
.lib.solo .lib-list { display: none; }
.lib-list { position: sticky; top: 0; display: flex; flex-direction: column; gap: var(--s2); min-width: 0; }
.lib-h { font: 600 var(--t-xs) var(--display); letter-spacing: 0.14em; text-transform: uppercase; color: var(--text-3); padding-left: 2px; }
.lib-cards + .lib-h { margin-top: var(--s3); }
.lib-cards { display: flex; flex-direction: column; gap: var(--s2); }
.lib-empty { font-size: var(--t-s); padding: 2px 2px 0; }
.lib-card { display: block; width: 100%; padding: 0; text-align: left; background: var(--bg-1); border: 1px solid var(--edge);
  border-radius: var(--r-m); overflow: hidden; cursor: pointer; transition: border-color var(--quick), background-color var(--quick); }
.lib-card:hover { border-color: var(--edge-2); background: var(--bg-2); }
.lib-card.active { border-color: var(--accent); }
.lib-card-pic { display: block; height: 74px; background: linear-gradient(135deg, var(--bg-3), var(--bg-2)); background-size: cover; background-position: center; }
.lib-card-body { display: block; padding: 8px 12px 10px; }
.lib-card-name { display: block; font-weight: 600; font-size: var(--t-m); color: var(--text); }
.lib-card-sub { display: block; font-size: var(--t-xs); color: var(--text-3); margin-top: 1px; }
.lib-tag { display: inline-block; margin-top: 6px; padding: 1px 8px; border-radius: 99px; font: 600 10.5px var(--display);
  letter-spacing: 0.1em; text-transform: uppercase; color: var(--accent); background: rgba(255, 177, 92, 0.14);
  border: 1px solid rgba(255, 177, 92, 0.35); }

.lib-pane { min-width: 0; }
.mod-hero { position: relative; display: flex; align-items: flex-end; min-height: 440px; border-radius: var(--r-xl);
  border: 1px solid var(--edge); background: var(--bg-1); }
.mod-art { position: absolute; inset: 0; border-radius: inherit; background-size: cover; background-position: right center; }
.mod-art::after { content: ""; position: absolute; inset: 0; border-radius: inherit;
  background: linear-gradient(90deg, rgba(12, 8, 7, 0.95) 0%, rgba(12, 8, 7, 0.82) 32%, rgba(12, 8, 7, 0.2) 68%, rgba(12, 8, 7, 0) 100%),
    linear-gradient(0deg, rgba(12, 8, 7, 0.9) 0%, rgba(12, 8, 7, 0) 55%); }
.mod-hero.no-art { min-height: 0; background: radial-gradient(120% 140% at 100% 0%, #3a1d12 0%, var(--bg-1) 58%); }
.mod-hero.no-art .mod-art { display: none; }
.mod-body { position: relative; padding: var(--s6); width: 100%; max-width: min(600px, 52%); }
.mod-hero.no-art .mod-body { max-width: 680px; }
.mod-name { font: 700 var(--t-hero) / 0.95 var(--display); text-transform: uppercase; letter-spacing: 0.01em;
  max-width: 6.2em; margin: 8px 0 12px; overflow-wrap: anywhere; }
.lib:not(.solo) .mod-name { font-size: 52px; }
.mod-line { display: flex; flex-wrap: wrap; align-items: center; gap: 6px 10px; }
.mod-state { color: var(--text-2); }
.mod-state:empty { display: none; }
.mod-badge { padding: 2px 9px; border-radius: 99px; border: 1px solid var(--edge-2); font: 600 11px var(--display);
  letter-spacing: 0.1em; text-transform: uppercase; color: var(--text-2); white-space: nowrap; }
.mod-badge.bad { color: #ff8a7a; border-color: #5a2416; background: rgba(122, 19, 11, 0.3); }
.mod-badge.warn { color: var(--warn); border-color: rgba(242, 184, 75, 0.45); }
.mod-badge.update { color: var(--accent); border-color: rgba(255, 177, 92, 0.45); background: rgba(255, 177, 92, 0.14); }
.mod-go:has(> .mod-main:empty):has(> .mod-quiet:empty) { display: none; }
.mod-go { display: flex; flex-wrap: wrap; align-items: flex-start; gap: var(--s3) var(--s4); margin-top: var(--s5); }
.mod-main { display: flex; flex-direction: column; align-items: flex-start; gap: 8px; }
.mod-main:empty { display: none; }
.mod-starts { font-size: var(--t-s); color: var(--text-2); max-width: 52ch; }
.mod-quiet { position: relative; display: flex; flex-wrap: wrap; align-items: center; gap: 2px; padding-top: 13px; }
.mod-quiet:empty { display: none; }
.mod-menu { position: absolute; left: 0; top: calc(100% + 4px); z-index: 5; min-width: 230px; max-width: 320px;
  display: flex; flex-direction: column; gap: 2px; padding: 6px; overflow-y: auto; background: var(--bg-1);
  border: 1px solid var(--edge-2); border-radius: var(--r-m); box-shadow: 0 18px 50px rgba(0, 0, 0, 0.55); }
.mod-menu.up { top: auto; bottom: calc(100% + 4px); }
.mod-menu .btn { justify-content: flex-start; width: 100%; text-align: left; }
.mod-menu .why { font-size: var(--t-xs); color: var(--text-3); padding: 0 12px 6px; }
.mod-sep { height: 1px; background: var(--edge); margin: 4px 2px; }
.mod-hint { min-height: 1.5em; margin-top: var(--s2); font-size: var(--t-s); color: var(--text-2); }
.mod-hint:empty { min-height: 0; margin: 0; }
.mod-why:not(:empty) { margin-top: var(--s3); color: var(--text-2); font-size: var(--t-m); }
.mod-alert { padding: 10px 12px; border-radius: var(--r-m); border: 1px solid #6a2216; background: #1c0b08; color: #ffc9bd; }
.mod-note { margin-top: var(--s3); font-size: var(--t-m); color: var(--text-2); max-width: 62ch; }
.mod-working { position: relative; display: grid; place-items: center; min-width: 260px; min-height: 58px; padding: 0 24px;
  overflow: hidden; border-radius: var(--r-l); background: var(--bg-3); border: 1px solid var(--edge-2);
  font: 700 var(--t-xl) / 1 var(--display); letter-spacing: 0.06em; text-transform: uppercase; }
.mod-working::before { content: ""; position: absolute; left: 0; top: 0; bottom: 0; width: var(--p, 0%);
  background: linear-gradient(90deg, rgba(122, 19, 11, 0.9), rgba(255, 106, 51, 0.85)); transition: width 0.3s; }
.mod-working.indeterminate::before { width: 34%; animation: slide 1.4s ease-in-out infinite; }
.mod-working > span { position: relative; }
.mod-working.waits { font-size: var(--t-l); color: var(--text-2); }
.mod-skel { min-width: 260px; height: 58px; border-radius: var(--r-l);
  background: linear-gradient(90deg, var(--bg-2) 0%, var(--bg-3) 50%, var(--bg-2) 100%); background-size: 200% 100%;
  animation: lib-shimmer 1.4s linear infinite; }
@keyframes lib-shimmer { from { background-position: 100% 0; } to { background-position: -100% 0; } }
.mod-detail { font-size: var(--t-s); color: var(--text-2); max-width: 52ch; }
.mod-wait-acts { display: flex; flex-wrap: wrap; gap: 8px; }
.mod-main > .btn-small { align-self: flex-start; }
.mod-hero .result { max-width: 600px; }

.mod-below { display: grid; grid-template-columns: minmax(0, 1.5fr) minmax(260px, 1fr); gap: var(--s4); margin-top: var(--s4); align-items: start; }
.mod-below:has(> .card[hidden]) { grid-template-columns: minmax(0, 1fr); }
.mod-new ul { margin: 4px 0 0; padding-left: 18px; font-size: var(--t-m); color: var(--text-2); }
.mod-new-h { margin-top: 12px; font: 600 var(--t-xs) var(--display); letter-spacing: 0.12em; text-transform: uppercase; color: var(--accent); }
.mod-more { margin-top: 2px; font-size: var(--t-s); color: var(--text-3); }
.mod-known { margin-top: 12px; font-size: var(--t-s); color: var(--text-2); }
.mod-known summary { color: var(--text-3); cursor: pointer; }
.mod-links { margin-top: 12px; }
#lib-all { margin-top: 14px; }
.setup { list-style: none; margin: 0; padding: 0; display: flex; flex-direction: column; gap: 10px; }
.setup li { display: grid; grid-template-columns: 24px minmax(0, 1fr); gap: 10px; align-items: center; }
.setup .dot { display: grid; place-items: center; width: 22px; height: 22px; border-radius: 50%; border: 1px solid var(--edge-2);
  font: 600 11px var(--ui); color: var(--text-3); }
.setup .k { display: block; font-size: var(--t-m); font-weight: 600; }
.setup .v { display: block; font-size: var(--t-s); color: var(--text-2); }
.setup .yes .dot { background: #1a2716; border-color: #34502b; color: var(--good); }
.setup .no .dot { background: var(--blood); border-color: #7a2a1b; color: var(--text); }
.setup .now .dot { border-color: var(--accent); color: var(--accent); }
.setup .now .k { color: var(--accent); }
.setup .next { opacity: 0.72; }
#lib-doctor { margin-top: 14px; }
details.lib-exact { margin-top: var(--s4); font-size: var(--t-s); color: var(--text-2); }
details.lib-exact summary { color: var(--text-3); cursor: pointer; }
.lib-exact-row { margin-top: 6px; }
.lib-exact-row code { font-size: var(--t-xs); overflow-wrap: anywhere; }
/* Names, states and messages come from outside the page: a long word in them wraps. */
.lib-h, .lib-card-name, .lib-card-sub, .mod-state, .mod-starts, .mod-hint, .mod-why, .mod-note, .mod-detail, .mod-menu .why,
.setup .k, .setup .v { overflow-wrap: anywhere; }

@container views (max-width: 1100px) {
  .lib:not(.solo) .mod-hero { flex-direction: column; align-items: stretch; min-height: 0; }
  .lib:not(.solo) .mod-art { position: relative; inset: auto; height: 230px; border-radius: var(--r-xl) var(--r-xl) 0 0; }
  .lib:not(.solo) .mod-art::after { background: linear-gradient(0deg, var(--bg-1) 0%, rgba(20, 14, 11, 0) 60%); }
  .lib:not(.solo) .mod-body { max-width: none; padding-top: var(--s3); }
}
@container views (max-width: 900px) {
  .lib { grid-template-columns: minmax(0, 1fr); }
  .lib-list { position: static; }
  .lib-cards { flex-direction: row; overflow-x: auto; padding-bottom: 4px; }
  .lib-card { flex: 0 0 auto; width: clamp(200px, 30%, 240px); }
  .mod-below { grid-template-columns: minmax(0, 1fr); }
}
@container views (max-width: 820px) {
  .mod-hero { flex-direction: column; align-items: stretch; min-height: 0; }
  .mod-art { position: relative; inset: auto; height: 230px; border-radius: var(--r-xl) var(--r-xl) 0 0; }
  .mod-art::after { background: linear-gradient(0deg, var(--bg-1) 0%, rgba(20, 14, 11, 0) 60%); }
  .mod-body { max-width: none; padding-top: var(--s3); }
  .mod-name, .lib:not(.solo) .mod-name { font-size: 48px; }
}
`;

const isFailure = (s) => Boolean(s) && s.error !== undefined;

// The badge: its text and style, or null.
function badgeOf(status) {
  if (!status) return null;
  if (isFailure(status)) return ['Problem', 'bad'];
  const pl = status.plutonium ?? {};
  if (pl.installed && pl.signed_in && pl.bo2_folder_set && !pl.bo2_folder_ok && status.installed) return ['Needs a fix', 'warn'];
  if (!pl.installed && status.plutonium_was) return ['Needs a fix', 'warn'];
  if (status.developer_copy) return ['Developer copy', ''];
  if (status.update_available) return ['Update ready', 'update'];
  if (status.game_running) return ['Running', ''];
  return null;
}

// The install answer's notes, in the order the player reads them.
function installNotes(r) {
  const notes = [];
  const fetch = r?.fetch ?? {};
  const files = (n) => count(n, 'file');
  if (fetch.downloaded_files > 0) {
    notes.push(`Downloaded ${files(fetch.downloaded_files)}, ${gb(fetch.downloaded_bytes)}, each checked against the release.`);
  }
  if (fetch.copied_files > 0) notes.push(`Reused ${files(fetch.copied_files)} already on your PC.`);
  if (r?.kept_files > 0 && r.previous) {
    notes.push(r.kept_files === 1
      ? `${files(1)} was already right and stayed as it was.`
      : `${files(r.kept_files)} were already right and stayed as they were.`);
  }
  if (r?.removed_extras > 0) {
    notes.push(r.removed_extras === 1
      ? `Took out ${files(1)} that doesn't belong to this version.`
      : `Took out ${files(r.removed_extras)} that don't belong to this version.`);
  }
  if (Array.isArray(r?.settings)) notes.push(...r.settings.map(String));
  return notes;
}

// The four rows of the set-up card and its title.
function setupRows(entry, status, version) {
  const pl = status.plutonium;
  const dev = status.developer_copy === true;
  const wrongFolder = pl.bo2_folder_set && !pl.bo2_folder_ok;
  const gone = !pl.installed && Boolean(status.plutonium_was);
  const later = 'Once Plutonium is found';
  const fc = status.files_check;
  const bad = fc ? (Array.isArray(fc.missing) ? fc.missing.length : 0) + (Array.isArray(fc.changed) ? fc.changed.length : 0) : 0;
  const filesWrong = Boolean(version) && !dev && Boolean(fc) && (fc.unfinished === true || bad > 0);
  let repair = '';
  if (filesWrong) {
    if (status.files_wrong) {
      repair = `${String(status.files_wrong).replace(/\.$/, '')}: ${status.update_available && !dev ? 'Update' : 'Repair'}`;
    } else if (fc.unfinished) {
      repair = "Putting it in place didn't finish: Repair";
    } else {
      repair = `${bad} ${bad === 1 ? 'file is' : 'files are'} missing or changed: Repair`;
    }
  }
  const rows = [
    {
      done: Boolean(pl.installed),
      key: 'Plutonium',
      yes: 'On this PC',
      no: gone ? 'Not in the folder it was in' : `Get it from ${SITE.clientName} (free)`,
      bad: gone,
    },
    {
      done: Boolean(version) && !filesWrong,
      key: entry.name,
      yes: `Version ${version}${status.update_available && !dev && status.latest ? `, ${status.latest} is out` : ''}`,
      no: filesWrong ? repair : gone ? later : 'Install it here',
      bad: filesWrong,
    },
    { done: Boolean(pl.signed_in), key: 'Signed in', yes: 'Your Plutonium account', no: gone ? later : 'Sign in to Plutonium', bad: false },
    {
      done: Boolean(pl.bo2_folder_ok),
      key: 'Black Ops II',
      yes: 'Plutonium knows your game folder',
      no: gone ? later : wrongFolder ? 'Plutonium points at the wrong folder' : 'Show Plutonium your game folder',
      bad: wrongFolder,
    },
  ];
  let nowGiven = false;
  for (const [i, row] of rows.entries()) {
    if (row.done) row.cls = 'yes';
    else if (row.bad) row.cls = 'no';
    else if (gone) row.cls = 'next';
    else if (!nowGiven) {
      row.cls = 'now';
      nowGiven = true;
    } else row.cls = 'next';
    row.dot = row.cls === 'yes' ? '✓' : row.cls === 'no' ? '!' : gone ? '·' : String(i + 1);
  }
  const open = rows.some((row, i) => !row.done && !(i === 1 && filesWrong));
  return { rows, title: !gone && open ? 'Getting set up' : 'Your setup' };
}

export const view = {
  id: 'library',
  title: 'Library',
  modes: ['online', 'lan'],
  where: 'any',
  mount(section, app) {
    addStyle('lib-style', STYLE);

    let entries = [];
    const statuses = new Map();
    let selected = app.mod?.id ?? null;
    let asking = 0;
    let working = null;
    let menuOpen = false;
    let saidCopy = false;
    let here = false;
    let lastLook = Date.now();

    // ---- structure ----
    const $ = {};
    const mark = (name, el) => {
      $[name] = el;
      return el;
    };
    const allLink = h('button', { type: 'button', class: 'link', id: 'lib-all', hidden: true, text: 'Every version and what it fixed →', onclick: () => app.show('releases') });
    const doctorLink = h('button', {
      type: 'button',
      class: 'link',
      id: 'lib-doctor',
      text: 'Something not right? Check your whole setup →',
      onclick: () => {
        app.show('doctor');
        app.emit('doctor:run', false);
      },
    });
    const lib = h('div', { id: 'lib', class: 'lib' },
      h('div', { class: 'lib-list' },
        h('div', { class: 'lib-h', text: 'Installed' }),
        mark('installed', h('div', { id: 'lib-installed', class: 'lib-cards' })),
        mark('moreHead', h('div', { class: 'lib-h', text: 'More mods' })),
        mark('more', h('div', { id: 'lib-more', class: 'lib-cards' }))),
      h('div', { class: 'lib-pane' },
        mark('hero', h('div', { id: 'lib-panel', class: 'mod-hero' },
          mark('art', h('div', { id: 'lib-art', class: 'mod-art' })),
          h('div', { class: 'mod-body' },
            mark('kicker', h('div', { id: 'lib-kicker', class: 'hero-kicker' })),
            mark('name', h('h1', { id: 'lib-name', class: 'mod-name', text: '…' })),
            h('div', { class: 'mod-line' },
              mark('state', h('span', { id: 'lib-state', class: 'mod-state' })),
              mark('badge', h('span', { id: 'lib-badge', class: 'mod-badge', hidden: true }))),
            h('div', { class: 'mod-go' },
              mark('main', h('div', { id: 'lib-main', class: 'mod-main' })),
              mark('quiet', h('div', { id: 'lib-quiet', class: 'mod-quiet' }))),
            mark('hint', h('div', { id: 'lib-hint', class: 'mod-hint', 'aria-live': 'polite' })),
            mark('why', h('div', { id: 'lib-why', class: 'mod-why' })),
            mark('note', h('div', { id: 'lib-note', class: 'mod-note', hidden: true })),
            mark('result', h('div', { id: 'lib-result', class: 'result', hidden: true }))))),
        mark('below', h('div', { id: 'lib-below', class: 'mod-below' },
          mark('changes', h('div', { id: 'lib-changes', class: 'card mod-new', hidden: true },
            h('div', { class: 'card-title' }, 'New in ', mark('changesV', h('span', { id: 'lib-changes-v' }))),
            mark('changesSummary', h('div', { id: 'lib-changes-summary', class: 'news' })),
            mark('changesLists', h('div', { id: 'lib-changes-lists' })),
            allLink)),
          mark('setup', h('div', { id: 'lib-setup', class: 'card', hidden: true },
            mark('setupTitle', h('div', { class: 'card-title', text: 'Your setup' })),
            mark('setupList', h('ol', { id: 'lib-setup-list', class: 'setup' })),
            doctorLink)))),
        mark('exact', h('div', { id: 'lib-exact' }))));
    section.append(lib);
    // A redraw replaces the buttons: the one of the same name (or the main box) keeps the focus.
    const keep = focusKeeper(lib, { waits: () => app.busy, fallback: 'main' });

    const entryOf = (id) => entries.find((e) => e.id === id) ?? null;
    const versionOf = (entry) => {
      const s = statuses.get(entry.id);
      return (s && !isFailure(s) && s.installed) || entry.installed || null;
    };

    // ---- the result box ----
    function result(kind, message, lines = [], extra = null) {
      saidCopy = false;
      const box = $.result;
      box.className = kind ? `result ${kind}` : 'result';
      box.replaceChildren();
      box.hidden = !message;
      if (!message) return;
      box.append(h('div', { class: 'result-text', text: message }));
      if (lines.length) box.append(h('ul', null, lines.map((t) => h('li', { text: t }))));
      if (extra) box.append(extra);
      reveal(box);
    }
    const clearResult = () => result('', '');
    function failure(e) {
      const message = messageOf(e);
      const fix = typeof e?.fix === 'string' ? e.fix : '';
      if (e?.code === 'nerk_in_online') {
        const more = h('div', { class: 'result-more' },
          fix ? h('div', { text: fix }) : null,
          h('button', {
            type: 'button',
            class: 'btn btn-small',
            text: 'Open Your setup',
            onclick: () => {
              app.show('doctor');
              app.emit('doctor:run', false);
            },
          }));
        result('error', message, [], more);
      } else {
        result('error', message, fix ? [fix] : []);
      }
    }
    const openSite = () => app.openLink(SITE.client).catch((e) => result('error', messageOf(e)));

    // ---- the list ----
    const drawList = () => keep.redraw(drawListNow);
    function drawListNow() {
      $.installed.replaceChildren();
      $.more.replaceChildren();
      for (const old of lib.querySelectorAll('.lib-shelf')) old.remove();
      const shelves = new Map();
      for (const entry of entries) {
        const s = statuses.get(entry.id);
        const fromStatus = s && !isFailure(s) && typeof s.shelf === 'string' && s.shelf !== '' ? s.shelf : null;
        const shelf = fromStatus ?? (typeof entry.shelf === 'string' && entry.shelf !== '' ? entry.shelf : null);
        const card = cardOf(entry, s);
        if (shelf) {
          if (!shelves.has(shelf)) {
            const row = h('div', { class: 'lib-cards lib-shelf' });
            $.moreHead.before(h('div', { class: 'lib-h lib-shelf', text: shelf }), row);
            shelves.set(shelf, row);
          }
          shelves.get(shelf).append(card);
        } else if (versionOf(entry)) {
          $.installed.append(card);
        } else {
          $.more.append(card);
        }
      }
      if (!$.installed.childElementCount) $.installed.append(h('div', { class: 'muted lib-empty', text: 'Nothing installed yet.' }));
      const noMore = $.more.childElementCount === 0;
      $.more.hidden = noMore;
      $.moreHead.hidden = noMore;
      lib.classList.toggle('solo', entries.length <= 1);
    }

    function cardOf(entry, s) {
      const art = ART[entry.id];
      const ok = s && !isFailure(s);
      const version = versionOf(entry);
      let sub;
      if (entry.kind === 'stack') sub = entry.summary ?? '';
      else if (version) sub = `Version ${version}`;
      else if (ok && s.latest) sub = `Not installed · ${s.latest} available`;
      else sub = 'Not installed';
      return h('button', {
        type: 'button',
        class: entry.id === selected ? 'lib-card active' : 'lib-card',
        'data-mod': entry.id,
        'data-keep': `card:${entry.id}`,
        'aria-pressed': String(entry.id === selected),
        onclick: () => select(entry.id),
      },
      h('span', { class: 'lib-card-pic', style: art ? `background-image: url("${art.card}")` : null }),
      h('span', { class: 'lib-card-body' },
        h('span', { class: 'lib-card-name', text: entry.name }),
        h('span', { class: 'lib-card-sub', text: sub }),
        ok && s.update_available && !s.developer_copy ? h('span', { class: 'lib-tag', text: 'Update ready' }) : null));
    }

    // ---- the hero ----
    function quietButton(entry, action, role) {
      const off = !action.can;
      const b = h('button', {
        type: 'button',
        class: `btn btn-quiet btn-small${action.id === 'remove' ? ' btn-danger' : ''}`,
        role,
        title: action.starts ?? null,
        'data-off': off ? '1' : '',
        'data-action': action.id,
        'data-keep': `action:${action.id}`,
        disabled: app.busy || off,
        text: action.label,
        onclick: (e) => {
          e.stopPropagation();
          closeMenu();
          act(entry, action);
        },
      });
      if (action.id === 'open_plutonium') markStarting(b, action.label);
      if (action.can && action.starts) {
        const say = () => {
          $.hint.textContent = action.starts;
        };
        const quiet = () => {
          $.hint.textContent = '';
        };
        b.addEventListener('mouseenter', say);
        b.addEventListener('focus', say);
        b.addEventListener('mouseleave', quiet);
        b.addEventListener('blur', quiet);
      }
      return b;
    }

    const drawHero = () => keep.redraw(drawHeroNow);
    function drawHeroNow() {
      const entry = entryOf(selected);
      if (!entry) return;
      const s = statuses.get(entry.id);
      const ok = s && !isFailure(s);
      const art = ART[entry.id];
      $.hero.classList.toggle('no-art', !art);
      $.art.style.backgroundImage = art ? `url("${art.hero}")` : '';
      $.kicker.textContent = art?.kicker ?? KINDS[entry.kind] ?? 'Mod';
      $.name.textContent = entry.name;

      let line = ok ? s.state_line ?? '' : '';
      if (!line) line = !s ? 'Checking…' : ok && entry.kind === 'stack' ? entry.summary ?? '' : '';
      $.state.textContent = line;
      $.hint.textContent = '';
      const badge = badgeOf(s);
      $.badge.hidden = !badge;
      $.badge.className = badge?.[1] ? `mod-badge ${badge[1]}` : 'mod-badge';
      $.badge.textContent = badge?.[0] ?? '';

      const main = h('div', { id: 'lib-main', class: 'mod-main' });
      $.main.replaceWith(main);
      $.main = main;
      $.quiet.replaceChildren();
      $.why.replaceChildren();

      const actions = ok && Array.isArray(s.actions) ? s.actions : null;
      let primary = null;
      if (!s) {
        main.append(h('div', { class: 'mod-skel', role: 'status', 'aria-label': 'Checking' }));
      } else if (!actions) {
        if (isFailure(s)) $.why.append(h('div', { class: 'mod-alert', role: 'alert', text: s.error }));
        else $.why.textContent = "The part of the app that made this hasn't said yet what can be done with it here.";
      } else {
        primary = actions.find((a) => a.primary === true) ?? null;
        const waits = waitsOnPlutonium(s);
        drawMain(entry, primary, waits);
        const rest = actions.filter((a) => a !== primary && !(waits && a.id === 'recheck'));
        const quiet = [];
        const menu = [];
        for (const a of rest) {
          if (quiet.length < 2 && a.can && !UPKEEP.has(a.id)) quiet.push(a);
          else menu.push(a);
        }
        const inMenu = [...menu.filter((a) => a.id !== 'remove'), ...menu.filter((a) => a.id === 'remove')];
        for (const a of quiet) $.quiet.append(quietButton(entry, a));
        if (inMenu.length) drawMenu(entry, inMenu);
      }

      let note = ok ? s.note ?? '' : '';
      if (primary && !primary.can && primary.why) note = note ? `${primary.why} ${note}` : primary.why;
      $.note.textContent = note;
      $.note.hidden = !note || working !== null;

      watch(app, entry, s, primary, () => here, load);
      drawChanges(entry, s);
      drawSetup(entry, s);
      $.below.hidden = $.changes.hidden && $.setup.hidden;
      doctorLink.hidden = entry.kind !== 'release';
      drawExact(entry, s);
    }

    function drawMain(entry, primary, waits) {
      const main = $.main;
      if (working && working.entry === entry.id) {
        drawWorking(entry, main);
        return;
      }
      if (!primary) return;
      if (primary.id === 'recheck' && waits) {
        waiting(main, primary, h);
        return;
      }
      const off = !primary.can;
      const button = h('button', {
        type: 'button',
        class: 'btn btn-fire btn-big',
        'data-off': off ? '1' : '',
        'data-action': primary.id,
        'data-keep': 'main',
        disabled: app.busy || off,
        text: primary.label,
        onclick: () => act(entry, primary),
      });
      if (primary.id === 'open_plutonium') markStarting(button, primary.label);
      main.append(button);
      if (primary.can && primary.starts) main.append(h('div', { class: 'mod-starts', text: primary.starts }));
    }

    function drawWorking(entry, main) {
      const p = working.p ?? null;
      const play = working.id === 'play';
      const waitingNow = p?.stage === 'wait';
      const pct = !play && !waitingNow && p?.total > 0 ? Math.min(100, Math.round((100 * p.done) / p.total)) : null;
      const doing = p?.doing || (play && p?.done > 0 ? 'Starting the game' : '') || working.doing || DOING[working.id] || 'Working';
      // It stands in for the main button while the action runs, and keeps the focus the button had.
      const box = h('div', {
        class: pct === null ? 'mod-working indeterminate' : 'mod-working',
        role: 'progressbar',
        'data-keep': 'main',
        tabindex: '-1',
        'aria-label': doing,
        title: doing,
        'aria-valuenow': pct === null ? null : String(pct),
        'aria-valuemin': pct === null ? null : '0',
        'aria-valuemax': pct === null ? null : '100',
        style: pct === null ? null : `--p: ${pct}%`,
      }, h('span', { text: pct === null ? `${doing}…` : `${doing} · ${pct}%` }));
      main.append(box);
      if (p?.text) main.append(h('div', { class: 'mod-detail', text: p.text }));
      const stop = () => h('button', {
        type: 'button',
        id: 'lib-stop',
        class: 'btn btn-quiet btn-small',
        text: 'Stop waiting',
        disabled: working.stopping === true,
        onclick: (e) => {
          e.currentTarget.disabled = true;
          if (working) working.stopping = true;
          app.call('stop_launch', { modId: entry.id }).catch((err) => failure(err));
        },
      });
      const st = working.stoppable;
      if (play) {
        if ((st === true && !(p?.done > 0)) || (typeof st === 'string' && st === p?.stage)) main.append(stop());
      } else if (st && waitingNow) {
        main.append(h('div', { class: 'mod-wait-acts' },
          h('button', { type: 'button', id: 'lib-wait-get', class: 'btn btn-fire btn-small', text: 'Get Plutonium', onclick: openSite }),
          stop()));
      }
    }

    // ---- the More menu ----
    function drawMenu(entry, actions) {
      const menu = h('div', { class: 'mod-menu', role: 'menu', hidden: !menuOpen });
      actions.forEach((a, i) => {
        if (a.id === 'remove' && i > 0) menu.append(h('div', { class: 'mod-sep', role: 'separator' }));
        menu.append(quietButton(entry, a, 'menuitem'));
        if (!a.can && a.why) menu.append(h('div', { class: 'why', text: a.why }));
      });
      const more = h('button', {
        type: 'button',
        class: 'btn btn-quiet btn-small mod-more-btn',
        'aria-haspopup': 'menu',
        'aria-expanded': String(menuOpen),
        'data-keep': 'more',
        disabled: app.busy,
        text: 'More',
        onclick: (e) => {
          e.stopPropagation();
          menuOpen = !menuOpen;
          menu.hidden = !menuOpen;
          more.setAttribute('aria-expanded', String(menuOpen));
          if (menuOpen) placeMenu(menu);
        },
      });
      $.quiet.append(more, menu);
      if (menuOpen) placeMenu(menu);
    }

    function placeMenu(menu) {
      menu.classList.remove('up');
      menu.style.maxHeight = '';
      menu.style.left = '';
      const hero = $.hero.getBoundingClientRect();
      // Past the hero's right edge the menu would leave the window and scroll the panel sideways in
      // a narrow window: it moves left as far as it must, but never past the hero's left edge.
      const box = menu.getBoundingClientRect();
      const over = box.right - (hero.right - 10);
      if (over > 0) menu.style.left = `${-Math.max(0, Math.min(over, box.left - (hero.left + 10)))}px`;
      const needed = menu.scrollHeight + 4;
      const row = $.quiet.getBoundingClientRect();
      // Only the part of the hero the panel shows counts: scrolled, the hero's top can lie above
      // the window, and a menu opened up to it would too.
      const panel = lib.closest('.panel');
      const shown = panel?.getBoundingClientRect();
      const top = Math.max(hero.top, shown ? shown.top + panel.clientTop : 0, 0);
      const bottom = Math.min(hero.bottom, shown ? shown.top + panel.clientTop + panel.clientHeight : innerHeight, innerHeight);
      const below = bottom - row.bottom - 10;
      const above = row.top - top - 10;
      if (needed <= below) return;
      if (above > below) menu.classList.add('up');
      const room = Math.max(Math.max(above, below), 120);
      if (needed > room) menu.style.maxHeight = `${room - 4}px`;
    }

    function closeMenu() {
      if (!menuOpen) return;
      menuOpen = false;
      for (const menu of lib.querySelectorAll('.mod-menu')) menu.hidden = true;
      for (const b of lib.querySelectorAll('.mod-more-btn')) b.setAttribute('aria-expanded', 'false');
    }
    document.addEventListener('click', (e) => {
      if (!e.target.closest?.('.mod-menu')) closeMenu();
    });
    document.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      // Escape from the open menu hands the focus back to the button that opened it.
      const from = document.activeElement;
      const inMenu = menuOpen && lib.contains(from) && Boolean(from.closest('.mod-menu, .mod-more-btn'));
      closeMenu();
      if (inMenu) lib.querySelector('.mod-more-btn')?.focus();
    });

    // ---- the cards below ----
    function drawChanges(entry, s) {
      const log = s && !isFailure(s) ? s.latest_changelog : null;
      $.changes.hidden = !log;
      if (!log) return;
      $.changes.classList.remove('since');
      $.changes.querySelector('.card-title').firstChild.textContent = 'New in ';
      $.changesV.textContent = s.latest ?? '';
      $.changesSummary.textContent = log.summary ?? '';
      $.changesSummary.hidden = false;
      $.changesLists.replaceChildren(...changeLists(log, h, true));
      allLink.hidden = !entry.releases_page;
      news(app, $.changes, entry, s, drawHero, h);
    }

    function drawSetup(entry, s) {
      const show = Boolean(s) && !isFailure(s) && Boolean(s.plutonium);
      $.setup.hidden = !show;
      if (!show) return;
      const { rows, title } = setupRows(entry, s, versionOf(entry));
      $.setupTitle.textContent = title;
      $.setupList.replaceChildren(...rows.map((row) =>
        h('li', { class: row.cls, 'aria-current': row.cls === 'now' ? 'step' : null },
          h('span', { class: 'dot', 'aria-hidden': 'true', text: row.dot }),
          h('span', null, h('span', { class: 'k', text: row.key }), h('span', { class: 'v', text: row.done ? row.yes : row.no })))));
    }

    function drawExact(entry, s) {
      const rows = [];
      if (s && !isFailure(s) && s.mod_folder) rows.push(['its folder', s.mod_folder]);
      if (entry.kind !== 'release') {
        const modes = (Array.isArray(entry.modes) ? entry.modes : []).map((m) => MODES[m] ?? m).join(', ');
        rows.push(['plays in', modes]);
      }
      $.exact.replaceChildren();
      if (!rows.length) return;
      $.exact.append(h('details', { class: 'lib-exact' },
        h('summary', { text: 'Exact names and folders' }),
        rows.map(([k, v]) => h('div', { class: 'lib-exact-row' }, `${k}: `, h('code', { text: v })))));
    }

    // ---- loading ----
    async function load() {
      const n = ++asking;
      let list = [];
      let failed = null;
      try {
        const answer = await app.call('library_list');
        list = Array.isArray(answer) ? answer : [];
      } catch (e) {
        failed = e;
      }
      if (n !== asking) return;
      if (failed) failure(failed);
      const differs = JSON.stringify(list) !== JSON.stringify(entries);
      entries = list;
      if (!entryOf(selected) && entries.length) select(entries[0].id);
      else if (differs) {
        drawList();
        drawHero();
      }
      await Promise.all(entries.map(async (entry) => {
        let s;
        try {
          s = await app.call('status', { online: true, modId: entry.id });
        } catch (e) {
          s = { error: messageOf(e) };
        }
        if (n !== asking) return;
        if (s === null || typeof s !== 'object') s = { error: String(s) };
        const changed = JSON.stringify(s) !== JSON.stringify(statuses.get(entry.id));
        statuses.set(entry.id, s);
        if (saidCopy && entry.id === selected && !(Array.isArray(s.actions) && s.actions.some((a) => a.id === 'open_plutonium'))) {
          clearResult();
        }
        if (changed) {
          drawList();
          drawHero();
        }
      }));
    }

    // ---- acting ----
    async function act(entry, action) {
      switch (action.id) {
        case 'get_plutonium':
          openSite();
          return;
        case 'open_plutonium': {
          const call = openPlutonium(app);
          if (!call) return;
          try {
            const said = await call;
            if (said) {
              result('ok', String(said));
              saidCopy = true;
            }
          } catch (e) {
            result('error', messageOf(e));
          }
          return;
        }
        case 'choose_plutonium_folder':
          app.show('about');
          return;
        case 'open_folder':
        case 'open_your_files':
          try {
            await app.call(action.id, { modId: entry.id });
          } catch (e) {
            result('error', messageOf(e));
          }
          return;
        case 'recheck':
          clearResult();
          load();
          return;
        default:
          await runJob(entry, action);
      }
    }

    async function runJob(entry, action) {
      let a = action;
      if (a.id === 'play' && entry.owner !== 'core') {
        let fresh;
        try {
          fresh = await app.call('status', { online: true, modId: entry.id });
        } catch (e) {
          failure(e);
          return;
        }
        const found = Array.isArray(fresh?.actions) ? fresh.actions.find((x) => x.id === 'play') : undefined;
        if (!found || !found.can) {
          result('error', found?.why || CANT_PLAY);
          load();
          return;
        }
        a = found;
      }
      if (a.confirm && !(await app.ask(a.confirm.title, a.confirm.text, a.confirm.yes, 'Cancel'))) return;

      const status = statuses.get(entry.id);
      clearResult();
      working = { id: a.id, entry: entry.id, p: null, doing: a.doing ?? null, stoppable: a.stoppable ?? false };
      drawHero();
      const ran = await app.job(
        (p) => {
          if (!working) return;
          working.p = p;
          drawHero();
        },
        async () => {
          try {
            await runCommand(entry, a, status);
          } catch (e) {
            failure(e);
          } finally {
            working = null;
            drawHero();
          }
          return true;
        },
      );
      if (ran === null) {
        working = null;
        drawHero();
      }
    }

    async function runCommand(entry, a, status) {
      const modId = entry.id;
      switch (a.id) {
        case 'play': {
          const r = await app.call('launch', { modId });
          const kind = r?.started ? 'ok' : r?.stopped ? '' : 'error';
          result(kind, r?.message ?? '', Array.isArray(r?.settings) ? r.settings.map(String) : []);
          app.changed('game', { mod: modId });
          return;
        }
        case 'install':
        case 'update':
        case 'check': {
          const r = await app.call('install', { version: null, modId });
          const notes = installNotes(r);
          const summary = status && !isFailure(status) ? status.latest_changelog?.summary : '';
          if (a.id === 'update' && summary) notes.unshift(`What's new: ${summary}`);
          result('ok', r?.message || 'Done.', notes);
          app.changed('mods', { mod: modId });
          return;
        }
        case 'remove': {
          const r = await app.call('remove', { modId });
          result('ok', r?.message || 'Removed.');
          app.changed('mods', { mod: modId });
          return;
        }
        default:
          result('error', `This app doesn't know the action "${a.label}" yet. Get the newest app.`);
      }
    }

    // ---- selecting ----
    function select(id) {
      selected = id;
      menuOpen = false;
      const entry = entryOf(id);
      if (entry && app.mod?.id !== id) app.setMod(entry);
      clearResult();
      drawList();
      drawHero();
    }

    // ---- triggers ----
    const look = () => {
      if (!here || app.busy || Date.now() - lastLook < LOOK_MS) return;
      lastLook = Date.now();
      load();
    };
    app.on('job-done', () => load());
    app.on('plutonium-starting', () => drawHero());
    app.on('show', (id) => {
      here = id === 'library';
      look();
    });
    window.addEventListener('focus', look);
    app.onChanged(['mods', 'game', 'plutonium-folder'], () => load());
    app.on('busy', (b) => keep.redraw(() => {
      for (const btn of [...$.main.querySelectorAll('button'), ...$.quiet.querySelectorAll('button')]) {
        if (btn.id === 'lib-stop' || btn.id === 'lib-wait-get') continue;
        btn.disabled = b || btn.dataset.off === '1';
      }
    }));
    app.onMod((entry) => {
      if (entry && entry.id !== selected && entryOf(entry.id)) select(entry.id);
    });
    app.on('library:act', (data) => {
      const wanted = typeof data === 'string' ? data : data?.id;
      const mod = typeof data === 'object' && data !== null ? data.mod : null;
      if (mod && mod !== selected && entryOf(mod)) select(mod);
      const entry = entryOf(selected);
      const s = entry ? statuses.get(entry.id) : null;
      if (!entry || !s || isFailure(s) || !Array.isArray(s.actions)) return;
      const action = s.actions.find((a) => a.id === wanted || (wanted === 'install' && a.id === 'update'));
      if (action?.can) act(entry, action);
    });

    load();
  },
};
