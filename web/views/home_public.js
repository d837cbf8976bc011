// Home's additions: the waiting line and the watch on Plutonium while the player signs in or shows it
// the game folder, and the changes card with the notes of the versions an update brings.
import { addStyle } from './common.js';

export const WATCH_MS = 3000;
export const SHOWN = 3;
const RETRY_FAILED_MS = 60000;

const STYLE = `
.mod-new.since .card-title { color: var(--accent); }
.mod-new-v { display: flex; gap: 10px; align-items: baseline; font-size: var(--t-b); margin-top: 10px; }
.mod-new-v:first-child { margin-top: 0; }
.mod-new-v b { font: 700 var(--t-l) var(--display); color: var(--accent); white-space: nowrap; }
.mod-new, .mod-new li, .mod-new-v span { overflow-wrap: anywhere; }
.mod-working.waits { cursor: default; }
`;

// ---- waiting on Plutonium ----

export function waitsOnPlutonium(status) {
  if (!status || status.error !== undefined) return false;
  const pl = status.plutonium;
  if (!pl || pl.installed !== true) return false;
  if (!status.installed && !status.developer_copy) return false;
  if (status.game_running) return false;
  return !pl.signed_in || !pl.bo2_folder_ok;
}

export function waiting(box, action, h) {
  box.append(
    h('div', { class: 'mod-working waits', role: 'status', 'aria-label': action.label, title: action.label },
      h('span', { text: `${action.label}…` })),
  );
}

// One watch for the whole page: the selected mod's, while it waits on Plutonium.
const watched = { timer: null, key: '', looking: false, look: null, following: false };

function stopWatch() {
  clearInterval(watched.timer);
  watched.timer = null;
  watched.key = '';
  watched.look = null;
}

export function watch(app, entry, status, primary, isHere, reload) {
  const waits = Boolean(entry) && waitsOnPlutonium(status);
  const seen = waits ? JSON.stringify(status.plutonium) : '';
  const key = waits ? `${entry.id} ${seen}` : '';
  if (key === watched.key) return;
  stopWatch();
  if (!waits) return;

  watched.key = key;
  if (!watched.following) {
    watched.following = true;
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden && watched.look) watched.look();
    });
  }
  let last = seen;
  const look = async () => {
    if (watched.looking || document.hidden || !isHere() || app.busy) return;
    watched.looking = true;
    let answer = null;
    try {
      answer = await app.call('status', { online: false, modId: entry.id });
    } catch {
      answer = null;
    }
    watched.looking = false;
    if (watched.key !== key || !answer?.plutonium) return;
    const now = JSON.stringify(answer.plutonium);
    if (now === last) return;
    last = now;
    reload();
  };
  watched.look = look;
  watched.timer = setInterval(() => {
    if (watched.look === look) look();
  }, WATCH_MS);
}

// ---- the changes card ----

const LISTS = [
  ['added', 'Added'],
  ['fixed', 'Fixed'],
  ['changed', 'Changed'],
];

// The Added, Fixed and Changed lists of some notes, three items each; with `known`, their known issues.
export function changeLists(notes, h, known) {
  const out = [];
  for (const [key, word] of LISTS) {
    const items = Array.isArray(notes?.[key]) ? notes[key] : [];
    if (items.length === 0) continue;
    out.push(h('div', { class: 'mod-new-h', text: word }));
    out.push(h('ul', null, items.slice(0, 3).map((t) => h('li', { text: String(t) }))));
    if (items.length > 3) out.push(h('div', { class: 'mod-more', text: `and ${items.length - 3} more on What's new` }));
  }
  const issues = Array.isArray(notes?.known_issues) ? notes.known_issues : [];
  if (known && issues.length > 0) {
    out.push(
      h('details', { class: 'mod-known' },
        h('summary', { text: `${issues.length} known ${issues.length === 1 ? 'issue' : 'issues'}` }),
        h('ul', null, issues.map((t) => h('li', { text: String(t) })))),
    );
  }
  return out;
}

// Drops "{name} {version}: " from the front of a summary and starts it with a capital.
export function shortSummary(summary, name, version) {
  let text = typeof summary === 'string' ? summary : '';
  const lead = `${name} ${version}: `;
  if (text.startsWith(lead)) text = text.slice(lead.length);
  return text ? text[0].toUpperCase() + text.slice(1) : '';
}

// Records of the versions an update brings, by mod, installed and newest version.
const records = new Map();

async function askNews(app, entry, status, record) {
  try {
    const answer = await app.call('releases', { modId: entry.id });
    const rows = Array.isArray(answer?.releases) ? answer.releases : [];
    const newest = rows.findIndex((r) => r?.version === status.latest);
    const have = newest < 0 ? -1 : rows.findIndex((r, i) => i > newest && r?.version === status.installed);
    if (newest < 0 || have < 0) throw new Error('versions not listed');
    const skipped = rows.slice(newest, have).filter((r) => r.pulled !== true);
    record.older = Math.max(0, skipped.length - SHOWN);
    record.versions = await Promise.all(
      skipped.slice(0, SHOWN).map(async (row) => {
        let notes = null;
        try {
          const n = await app.call('release_notes', { modId: entry.id, version: row.version });
          if (n?.notes_state === 'ok' && n.notes) notes = n.notes;
        } catch {
          notes = null;
        }
        return { version: row.version, summary: notes?.summary || row.summary || '', notes };
      }),
    );
    record.state = record.versions.length > 0 ? 'done' : 'failed';
  } catch {
    record.state = 'failed';
    record.versions = [];
    record.older = 0;
  }
  record.at = Date.now();
}

// Turns Home's changes card into the news of an update once the notes of its versions are in.
export function news(app, card, entry, status, redraw, h) {
  const counts =
    status?.update_available === true && status.developer_copy !== true && Boolean(status.installed) && Boolean(status.latest);
  let record = null;
  if (counts) {
    const key = `${entry.id} ${status.installed}>${status.latest}`;
    record = records.get(key) ?? null;
    if (record?.state === 'failed' && Date.now() - record.at > RETRY_FAILED_MS) {
      records.delete(key);
      record = null;
    }
    if (!record) {
      record = { state: 'asking', versions: [], older: 0, at: 0 };
      records.set(key, record);
      askNews(app, entry, status, record).then(() => {
        if (record.state === 'done') redraw();
      });
    }
  }

  const shows = record?.state === 'done';
  addStyle('home-public-style', STYLE);
  card.classList.toggle('since', shows);
  const title = card.querySelector('.card-title');
  const version = card.querySelector('#lib-changes-v');
  const summary = card.querySelector('#lib-changes-summary');
  const lists = card.querySelector('#lib-changes-lists');
  title.firstChild.textContent = shows ? 'New since ' : 'New in ';
  if (!shows) {
    summary.hidden = false;
    return;
  }
  version.textContent = status.installed;
  summary.hidden = true;
  lists.replaceChildren();
  record.versions.forEach((v, i) => {
    lists.append(h('div', { class: 'mod-new-v' }, h('b', { text: v.version }), h('span', { text: shortSummary(v.summary, entry.name, v.version) })));
    if (v.notes) lists.append(...changeLists(v.notes, h, i === 0));
  });
  if (record.older > 0) {
    const n = record.older;
    lists.append(
      h('div', { class: 'mod-links mod-new-older' },
        h('button', {
          type: 'button',
          class: 'link quiet',
          id: 'lib-older',
          text: `and ${n} earlier ${n === 1 ? 'version' : 'versions'}: see What's new`,
          onclick: () => app.show('releases'),
        })),
    );
  }
}
