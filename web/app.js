// The page core: connects the page to the program, loads the screens and runs jobs and dialogs.
import { views as loaders, groups, names } from './views/registry.js';

// The shell puts its bridge under the same global name the app object takes, so keep hold of it first.
const bridge = window.zorvane;
const invoke = (cmd, args) => {
  try {
    return Promise.resolve(bridge.core.invoke(cmd, args));
  } catch (e) {
    return Promise.reject(e);
  }
};
const listen = (name, handler) => {
  try {
    return Promise.resolve(bridge.event.listen(name, handler));
  } catch (e) {
    return Promise.reject(e);
  }
};

const $ = (id) => document.getElementById(id);
const DEFAULT_MODES = ['online', 'lan'];
const FALLBACK_TITLE = 'Embra of the Wakent';

// ---- failed commands ----

export class CallError extends Error {
  constructor(value) {
    const isObject = value !== null && typeof value === 'object';
    const message = isObject && typeof value.message === 'string' && value.message !== '' ? value.message : String(value);
    super(message);
    this.name = 'CallError';
    this.code = isObject && typeof value.code === 'string' && value.code !== '' ? value.code : 'error';
    this.fix = isObject && typeof value.fix === 'string' ? value.fix : '';
    this.refused = isObject ? Boolean(value.refused) : false;
    this.details = isObject && value.details !== undefined ? value.details : null;
  }

  toString() {
    return this.message;
  }
}

const errorText = (e) => (e instanceof Error ? e.message : String(e));

function call(cmd, args = {}) {
  return invoke(cmd, args).catch((e) => {
    throw new CallError(e);
  });
}

// Runs every handler even when one throws.
function each(fns, ...args) {
  for (const fn of fns) {
    try {
      fn(...args);
    } catch (e) {
      console.error('zorvane: a handler failed', e);
    }
  }
}

// ---- page state ----

const state = {
  mode: 'online',
  mod: null,
  busy: false,
  progress: null,
  loaded: [],
  mounted: new Set(),
  shown: null,
  lit: null,
  vesk: false,
  choices: new Map(),
  appVersion: null,
  appJustUpdated: null,
  logs: null,
};

const handlers = new Map();
const modeFns = [];
const modFns = [];

function on(name, fn) {
  if (!handlers.has(name)) handlers.set(name, []);
  handlers.get(name).push(fn);
}

function emit(name, data) {
  each([...(handlers.get(name) ?? [])], data);
}

function note(what, ids) {
  call('window_note', { what, ids }).catch(() => {});
}

// ---- change batching ----

const CHANGE_WAIT_MS = 150;
const subscribers = [];
let batch = new Map();
let batchTimer = null;

function changed(what, data) {
  batch.set(what, data);
  clearTimeout(batchTimer);
  batchTimer = setTimeout(flushChanges, CHANGE_WAIT_MS);
}

function flushChanges() {
  batchTimer = null;
  const taken = batch;
  batch = new Map();
  for (const sub of subscribers) {
    const what = [...taken.keys()].filter((name) => sub.all || sub.names.includes(name));
    if (what.length === 0) continue;
    const data = {};
    for (const name of what) data[name] = taken.get(name);
    each([sub.fn], { what, data });
  }
}

function onChanged(what, fn) {
  const all = what === '*';
  const list = all ? [] : Array.isArray(what) ? what : [what];
  subscribers.push({ all, names: list, fn });
}

// ---- screens and navigation ----

const byId = (id) => state.loaded.find((v) => v.id === id);
const visible = (v) => (v.modes ?? DEFAULT_MODES).includes(state.mode) && (v.where !== 'vesk' || state.vesk);
const inNav = (v) => v.nav !== false;
const section = (id) => $(`tab-${id}`);

function drawNav() {
  const tabs = $('tabs');
  tabs.replaceChildren();
  const grouped = new Set(groups.flatMap((g) => g.views));
  const more = state.loaded.filter((v) => inNav(v) && !grouped.has(v.id)).map((v) => v.id);
  const all = more.length ? [...groups, { title: 'More', views: more }] : groups;

  for (const group of all) {
    const entries = group.views.map(byId).filter((v) => v && visible(v) && inNav(v));
    const away = group.away?.[state.mode];
    if (entries.length === 0 && !away) continue;

    const box = document.createElement('div');
    box.className = 'nav-group';
    if (group.steps) box.classList.add('steps');
    if (group.foot) box.classList.add('foot');
    if (group.title) {
      const head = document.createElement('div');
      head.className = 'nav-head';
      head.textContent = group.title;
      box.append(head);
    }
    if (entries.length === 0) {
      const text = document.createElement('div');
      text.className = 'nav-away';
      text.textContent = away;
      box.append(text);
    } else {
      const list = document.createElement('div');
      list.setAttribute('role', 'tablist');
      list.setAttribute('aria-label', group.title || 'Places');
      list.setAttribute('aria-orientation', 'vertical');
      entries.forEach((v, i) => {
        const tab = document.createElement('button');
        tab.type = 'button';
        tab.className = 'tab';
        tab.dataset.tab = v.id;
        tab.setAttribute('role', 'tab');
        const lit = v.id === state.lit;
        tab.setAttribute('aria-selected', String(lit));
        if (lit) tab.classList.add('active');
        if (group.steps) {
          const num = document.createElement('span');
          num.className = 'nav-num';
          num.setAttribute('aria-hidden', 'true');
          num.textContent = String(i + 1);
          tab.append(num);
        }
        const name = document.createElement('span');
        name.className = 'nav-name';
        name.textContent = names[v.id] ?? v.title ?? v.id;
        tab.append(name);
        tab.addEventListener('click', () => show(v.id));
        list.append(tab);
      });
      box.append(list);
    }
    const ver = state.appVersion;
    if (group.views.includes('about') && ver?.newer === true && ver.newest) {
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'nav-note';
      btn.textContent = `A newer app is out: ${ver.newest.version}`;
      btn.addEventListener('click', () => show('about'));
      box.append(btn);
    }
    tabs.append(box);
  }

  const current = state.shown && byId(state.shown);
  if (!current || !visible(current)) {
    const first = state.loaded.find((v) => visible(v) && inNav(v));
    if (first) show(first.id);
  }
}

function show(id, choice) {
  if (choice !== undefined) state.choices.set(id, choice);
  const v = byId(id);
  if (!v || !visible(v)) return;
  if (!state.mounted.has(id)) {
    state.mounted.add(id);
    const place = section(id);
    try {
      v.mount(place, app);
      note('mounted', [id]);
    } catch (e) {
      console.error(`zorvane: screen ${id} didn't start`, e);
      place.replaceChildren();
      place.textContent = `This part of the app didn't start (${errorText(e)}).`;
      note('view_failed', [id]);
    }
  }
  state.shown = id;
  if (inNav(v)) state.lit = id;
  for (const tab of document.querySelectorAll('.tab')) {
    const lit = tab.dataset.tab === state.lit;
    tab.classList.toggle('active', lit);
    tab.setAttribute('aria-selected', String(lit));
  }
  for (const panel of document.querySelectorAll('.panel')) {
    panel.classList.toggle('active', panel.id === `tab-${id}`);
  }
  emit('show', id);
}

function setMode(mode) {
  state.mode = mode;
  document.body.dataset.mode = mode;
  for (const opt of document.querySelectorAll('.mode-opt')) {
    const on = opt.dataset.mode === mode;
    opt.classList.toggle('active', on);
    opt.setAttribute('aria-pressed', String(on));
  }
  drawNav();
  each(modeFns, mode);
  changed('mode', mode);
}

function setMod(entry) {
  state.mod = entry;
  each(modFns, entry);
}

// ---- job runner ----

const WORKING = { text: 'Working…', done: 0, total: 0 };

function report(p) {
  if (!state.progress) return;
  try {
    state.progress(p);
  } catch (e) {
    console.error('zorvane: a progress display failed', e);
  }
}

async function job(onProgress, fn) {
  if (state.busy) return null;
  state.busy = true;
  state.progress = typeof onProgress === 'function' ? onProgress : null;
  try {
    emit('busy', true);
    report(WORKING);
    return await fn();
  } finally {
    state.busy = false;
    report(null);
    state.progress = null;
    emit('busy', false);
    emit('job-done');
  }
}

// ---- question box ----

let asking = null;

function usable(el) {
  return Boolean(el && el.isConnected && el.getClientRects().length > 0 && !el.disabled);
}

function firstUsableButton(root) {
  if (!root) return null;
  return [...root.querySelectorAll('button')].find(usable) ?? null;
}

// Tab and Shift+Tab move the focus round the stops of an open box and never out of it; from outside
// them, the focus counts as standing before the first.
function cycleFocus(e, stops) {
  e.preventDefault();
  e.stopPropagation();
  if (!stops.length) return;
  const at = stops.indexOf(document.activeElement);
  let next;
  if (e.shiftKey) next = at <= 0 ? stops.length - 1 : at - 1;
  else next = at + 1 >= stops.length ? 0 : at + 1;
  stops[next].focus();
}

function restoreFocus(before) {
  let target = null;
  if (usable(before)) target = before;
  else if (before) target = firstUsableButton(before.closest('.mod-quiet, .mod-go, section, .panel'));
  target ??= firstUsableButton(document.querySelector('.panel.active'));
  target?.focus();
}

function ask(title, text, yes, cancel = 'Cancel') {
  if (asking) return Promise.resolve(false);
  const box = $('modal');
  const titleEl = $('modal-title');
  const textEl = $('modal-text');
  const yesBtn = $('modal-yes');
  const noBtn = $('modal-no');
  const before = document.activeElement;

  titleEl.textContent = title ?? '';
  textEl.textContent = text ?? '';
  yesBtn.textContent = yes ?? 'OK';
  const hasCancel = cancel !== '' && cancel !== null && cancel !== undefined;
  noBtn.textContent = hasCancel ? cancel : '';
  noBtn.hidden = !hasCancel;
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', 'modal-title');
  box.hidden = false;
  const scrolls = textEl.scrollHeight > textEl.clientHeight;
  textEl.tabIndex = scrolls ? 0 : -1;

  return new Promise((resolve) => {
    const stops = () => [scrolls ? textEl : null, noBtn, yesBtn].filter((el) => el && !el.hidden);
    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        answer(false);
      } else if (e.key === 'Tab') {
        cycleFocus(e, stops());
      }
    };
    const onYes = () => answer(true);
    const onNo = () => answer(false);
    function answer(value) {
      box.hidden = true;
      yesBtn.removeEventListener('click', onYes);
      noBtn.removeEventListener('click', onNo);
      document.removeEventListener('keydown', onKey, true);
      asking = null;
      restoreFocus(before);
      resolve(value);
    }
    asking = answer;
    yesBtn.addEventListener('click', onYes);
    noBtn.addEventListener('click', onNo);
    document.addEventListener('keydown', onKey, true);
    (hasCancel ? noBtn : yesBtn).focus();
  });
}

function tell(title, text) {
  return ask(title, text, 'OK', null);
}

// ---- support logs ----

// While the log box is open: its key handler and the element that had the focus before it.
let logKeys = null;
let logBefore = null;

function openLogBox(before) {
  const box = $('logbox');
  if (box.hidden) logBefore = before;
  box.hidden = false;
  if (!logKeys) {
    logKeys = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closeLogBox();
      } else if (e.key === 'Tab') {
        // As in the question box: the rail and the screen behind the box stay out of reach.
        cycleFocus(e, [...box.querySelectorAll('button')].filter(usable));
      }
    };
    document.addEventListener('keydown', logKeys, true);
  }
  firstUsableButton(box)?.focus();
}

function closeLogBox() {
  $('logbox').hidden = true;
  if (logKeys) document.removeEventListener('keydown', logKeys, true);
  logKeys = null;
  const before = logBefore;
  logBefore = null;
  restoreFocus(before);
}

async function getLogs(onProgress, onError) {
  // Taken before the job starts: the button that asked is disabled while it runs and loses the focus.
  const before = document.activeElement;
  let answer;
  try {
    answer = await job(onProgress, () => call('save_logs'));
  } catch (e) {
    if (typeof onError === 'function') onError(String(e));
    return;
  }
  if (answer == null) return;
  state.logs = answer;
  $('logbox-title').textContent = answer.no_game_log === true ? 'Saved, but the game has no log yet' : 'Your log is ready';
  $('logbox-text').textContent = answer.message ?? '';
  const list = $('logbox-list');
  list.replaceChildren();
  for (const item of Array.isArray(answer.included) ? answer.included : []) {
    const li = document.createElement('li');
    li.textContent = String(item);
    list.append(li);
  }
  $('logbox-copy').hidden = !answer.tail;
  $('logbox-copied').hidden = true;
  openLogBox(before);
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    document.body.append(area);
    area.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    area.remove();
    return ok;
  }
}

function wireLogBox() {
  $('logbox-done').addEventListener('click', closeLogBox);
  $('logbox-show').addEventListener('click', () => {
    const path = state.logs?.path;
    call('show_file', { path }).catch(() => {});
  });
  $('logbox-copy').addEventListener('click', async () => {
    const tail = state.logs?.tail ?? '';
    const title = state.mod?.name || FALLBACK_TITLE;
    const fence = '```';
    const ok = await copyText(`${title} game log (the end):\n${fence}\n${tail}\n${fence}`);
    $('logbox-copied').hidden = !ok;
  });
}

// ---- app version ----

async function checkAppVersion() {
  let value;
  try {
    value = await call('app_version');
  } catch (e) {
    value = { problem: { code: e?.code || 'crashed', message: e?.message || String(e) } };
  }
  state.appVersion = value;
  drawNav();
  changed('app-version', value);
  return value;
}

// ---- window tour ----

const TOUR_WAIT_MS = 2500;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function windowTour() {
  const back = state.shown;
  for (const v of [...state.loaded]) {
    if (!visible(v)) continue;
    show(v.id);
    await sleep(TOUR_WAIT_MS);
    call('window_text', { id: v.id, text: document.body.innerText || '' }).catch(() => {});
  }
  if (back) show(back);
}

// ---- the app object ----

function openLink(url) {
  return invoke('open_link', { url });
}

const app = {
  call,
  area: (name, verb, args = {}) => call(`${name}_call`, { verb, args }),
  get mode() {
    return state.mode;
  },
  onMode: (fn) => void modeFns.push(fn),
  get mod() {
    return state.mod;
  },
  onMod: (fn) => void modFns.push(fn),
  setMod,
  get vesk() {
    return state.vesk;
  },
  show,
  chosen(id) {
    if (!state.choices.has(id)) return null;
    const choice = state.choices.get(id);
    state.choices.delete(id);
    return choice;
  },
  on,
  emit,
  changed,
  onChanged,
  ask,
  tell,
  job,
  get busy() {
    return state.busy;
  },
  getLogs,
  openLink,
  get appVersion() {
    return state.appVersion;
  },
  get appJustUpdated() {
    return state.appJustUpdated;
  },
  checkAppVersion,
};

// ---- start ----

async function loadScreens() {
  const results = await Promise.allSettled(loaders.map((load) => load()));
  const skipped = [];
  const main = $('views');
  results.forEach((r, i) => {
    if (r.status === 'rejected') {
      console.warn(`zorvane: screen module ${i} didn't load`, r.reason);
      skipped.push(String(i));
      return;
    }
    const v = r.value?.view;
    if (!v || !v.id || typeof v.mount !== 'function' || byId(v.id)) {
      console.warn(`zorvane: module ${i} is not a screen; passed over`);
      return;
    }
    state.loaded.push(v);
    const place = document.createElement('section');
    place.id = `tab-${v.id}`;
    place.className = 'panel';
    main.append(place);
  });
  return skipped;
}

async function start() {
  const skipped = await loadScreens();
  note('views', state.loaded.map((v) => v.id));
  if (skipped.length) note('skipped', skipped);

  let first = null;
  try {
    const list = await call('library_list');
    first = Array.isArray(list) && list.length ? list[0] : null;
  } catch (e) {
    console.error('zorvane: library_list failed', e);
  }
  state.mod = first;

  state.shown = byId('library') ? 'library' : null;
  setMode('online');
  if (state.shown && !state.mounted.has(state.shown)) show(state.shown);
  setMod(first);

  try {
    const started = await call('app_started');
    if (started?.updated) state.appJustUpdated = started.updated;
  } catch (e) {
    console.error('zorvane: app_started failed', e);
  }

  checkAppVersion();

  let tour = false;
  try {
    tour = (await call('window_tour')) === true;
  } catch (e) {
    console.error('zorvane: window_tour failed', e);
  }
  if (tour) await windowTour();
}

listen('ruel-progress', (event) => report(event?.payload)).catch((e) => {
  console.error('zorvane: no progress events', e);
});
wireLogBox();
for (const el of document.querySelectorAll('[data-url]')) {
  el.addEventListener('click', () => {
    openLink(el.dataset.url).catch((e) => tell("That link didn't open", errorText(e)));
  });
}
window.zorvane = app;
start().catch((e) => console.error('zorvane: start-up stopped', e));
