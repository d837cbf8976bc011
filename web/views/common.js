// Shared by the screens: the art table, outside addresses, an element builder, byte sizes, progress
// boxes and bringing a box into view.

export const ART = {
  ruel: {
    hero: 'art/embra-hero.webp',
    card: 'art/embra-depot.webp',
    kicker: 'Black Ops II Zombies · TranZit',
  },
};

// Addresses the screens open in the player's browser (the program decides whether it may).
export const SITE = {
  client: 'https://plutonium.pw/',
  clientName: 'plutonium.pw',
  mod: 'https://zorvane.ai/ruel',
  report: 'https://zorvane.ai/ruel#report',
  chat: 'https://discord.gg/zorvane',
};

// h(tag, attrs, ...children): attributes by name (null and false skipped, true gives an empty
// attribute), `class`, `text`, `style` and on... handlers; children nest to any depth, null and false
// are skipped and anything else that is not a node becomes text.
export function h(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs ?? {})) {
    if (value === null || value === undefined || value === false) continue;
    if (name === 'class') e.className = value;
    else if (name === 'text') e.textContent = value;
    else if (name === 'style') e.style.cssText = value;
    else if (name.startsWith('on') && typeof value === 'function') e.addEventListener(name.slice(2), value);
    else e.setAttribute(name, value === true ? '' : String(value));
  }
  const add = (c) => {
    if (c === null || c === undefined || c === false) return;
    if (Array.isArray(c)) c.forEach(add);
    else e.append(c instanceof Node ? c : String(c));
  };
  children.forEach(add);
  return e;
}

// Adds a screen's own style element once.
export function addStyle(id, css) {
  if (document.getElementById(id)) return;
  document.head.append(h('style', { id, text: css }));
}

// The words of a failure: its message and fix for an error record, else its text.
export function words(e) {
  if (e !== null && typeof e === 'object') {
    const said = [e.message, e.fix].filter((t) => typeof t === 'string' && t !== '').join(' ');
    if (said) return said;
  }
  return String(e);
}

// A failure's message alone, else its text.
export function messageOf(e) {
  return e !== null && typeof e === 'object' && typeof e.message === 'string' && e.message !== '' ? e.message : String(e);
}

// Powers of 1000, as the program itself writes sizes.
export function gb(bytes) {
  if (!bytes) return '';
  if (bytes < 1e6) return `${Math.max(1, Math.round(bytes / 1e3))} KB`;
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  return `${Math.round(bytes / 1e6)} MB`;
}

// "1 file", "2 files".
export function count(n, one, many = `${one}s`) {
  return `${n} ${n === 1 ? one : many}`;
}

// A progress function for a box holding a text line and a bar (the fill's parent).
export function progressInto(box, text, fill) {
  return (p) => {
    if (p == null) {
      box.hidden = true;
      return;
    }
    box.hidden = false;
    text.textContent = p.text ?? '';
    const bar = fill.parentElement;
    if (p.total > 0) {
      bar.classList.remove('indeterminate');
      fill.style.width = `${Math.min(100, (100 * p.done) / p.total).toFixed(1)}%`;
    } else {
      bar.classList.add('indeterminate');
      fill.style.width = '';
    }
  };
}

// Scrolls a box that has just appeared into view once the page has laid it out (what it stands
// under may still change size in the same turn): at the window's smallest size a result can land
// below the fold.
export function reveal(el) {
  requestAnimationFrame(() => {
    if (el.isConnected && !el.hidden) el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  });
}

// A hidden progress box (text line and bar) and its progress function.
export function progressBox() {
  const text = h('div', { class: 'progress-text' });
  const fill = h('div', { class: 'bar-fill' });
  const box = h('div', { class: 'progress', hidden: true }, text, h('div', { class: 'bar' }, fill));
  return { box, progress: progressInto(box, text, fill) };
}

// Keeps the keyboard focus on a control that a redraw replaces or a job disables. The controls of
// `root` that keep it carry a name in `data-keep`; what stands in a control's place while it can't be
// used (a busy box) carries the same name and a tab index of -1. When the focus was inside `root`
// before a change (`redraw` runs the change), the new control of the same name takes it. While that
// one is there but disabled and `waits()` (a job runs), the control named `fallback` (else the first
// usable named one) holds the focus for it, and `settle`, run once controls are enabled again, gives
// it back. Without a control of that name the fallback takes the focus for good. The focus put
// elsewhere, or a pointer pressed anywhere, ends all this.
export function focusKeeper(root, { waits = () => false, fallback = null } = {}) {
  let owed = null; // the name of the control the focus belongs to ('' for a control without one)
  let parked = null; // what holds the focus for it meanwhile
  const usable = (el) => !el.disabled && el.getClientRects().length > 0;
  const lost = (at) => !at || at === document.body || !at.isConnected || at.disabled === true;
  const drop = () => {
    owed = parked = null;
  };
  document.addEventListener('focusin', (e) => root.contains(e.target) || drop(), true);
  document.addEventListener('pointerdown', drop, true);

  function settle() {
    if (owed === null) return;
    const at = document.activeElement;
    if (!lost(at) && at !== parked) {
      owed = parked = null;
      return;
    }
    const named = [...root.querySelectorAll('[data-keep]')];
    const same = named.filter((el) => el.dataset.keep === owed);
    const own = same.find(usable);
    const other = named.find((el) => el.dataset.keep === fallback && usable(el)) ?? named.find(usable);
    if (!own && same.length && waits()) {
      parked = other ?? null;
      if (other && at !== other) other.focus({ preventScroll: true });
      return;
    }
    owed = parked = null;
    (own ?? other)?.focus({ preventScroll: true });
  }

  function redraw(change) {
    const at = document.activeElement;
    if (at && at !== document.body && at !== parked && root.contains(at)) owed = at.dataset.keep ?? '';
    change();
    settle();
  }

  return { redraw, settle };
}

// ---- starting Plutonium ----

// Opening Plutonium answers once Wine is seen to run its launcher, seconds later when Wine starts
// cold. One start at a time for the whole page: while it runs, every Open Plutonium button says so
// and a press does nothing. The buttons stay enabled, so the keyboard stays on the one pressed.
let starting = null;

export const STARTING_PLUTONIUM = 'Starting Plutonium…';

export function plutoniumStarting() {
  return starting !== null;
}

// Calls open_plutonium and answers its promise; null while a start runs already. The screens hear
// "plutonium-starting" (true, then false) to show it on their buttons.
export function openPlutonium(app) {
  if (starting) return null;
  const call = app.call('open_plutonium');
  starting = call;
  app.emit('plutonium-starting', true);
  const done = () => {
    starting = null;
    app.emit('plutonium-starting', false);
  };
  call.then(done, done);
  return call;
}

// Shows on an Open Plutonium button whether Plutonium is starting, with its own label otherwise.
export function markStarting(button, label) {
  const on = plutoniumStarting();
  button.textContent = on ? STARTING_PLUTONIUM : label;
  if (on) {
    button.setAttribute('aria-disabled', 'true');
    button.setAttribute('aria-busy', 'true');
  } else {
    button.removeAttribute('aria-disabled');
    button.removeAttribute('aria-busy');
  }
  return button;
}
